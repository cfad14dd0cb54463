#pragma once
// Distance fields made on worker threads. A label's new glyphs whose fields
// would hold the main thread (a large size, or a damaged face whose glyphs
// are huge) have them made here, spread over a few cores, and handed back to
// the main thread through the engine's scheduler once a whole batch is made.
// Each field is the same bytes makeDistanceMap gives on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "text/GlyphBitmap.h"

namespace kestrel {

// One field to make: the one-byte coverage it is made of and the padding on
// every side; `field` holds the map once it is made.
struct DistanceFieldJob {
    std::shared_ptr<const GlyphBitmap> coverage;
    int32_t padding = 0;
    std::vector<uint8_t> field;
};

// Main thread. Takes the jobs, makes their fields on the workers and then
// runs `done` with them on the main thread, from the engine's scheduler.
// False, with the jobs left as they were, when nothing could bring them back (no engine scheduler: a tool
// or a test without a running engine) or the workers have ended: the caller
// then makes them itself.
bool makeDistanceFieldsLater(std::vector<DistanceFieldJob>& jobs,
                             std::function<void(std::vector<DistanceFieldJob>& made)> done);

// The main thread at the program's end: the fields under way are finished,
// the queued ones dropped with their batches, and the workers joined. Later
// batches are made by their callers.
void endDistanceFieldWorkers();

} // namespace kestrel
