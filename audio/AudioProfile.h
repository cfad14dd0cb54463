#pragma once
// An audio profile limits how often a group of sounds may play (at most so
// many live instances, no new one sooner than a minimum delay after the last),
// and the engine's usage record of one profile name.
#include <cstdint>
#include <list>
#include <string>

namespace kestrel {

struct AudioProfile {
    std::string name;
    uint32_t maxInstances = 0;  // 0: no limit
    double minDelay = 0.0;      // seconds; up to 0.0001 means no minimum
};

struct ProfileUsage {
    // First, so that the address of a record's profile is the address the
    // engine hands out for it.
    AudioProfile profile;
    std::list<int> audioIds;
    double lastPlayTime = 0.0;
};

} // namespace kestrel
