#pragma once
// Expected event sequences of cached animation players, update by update:
// the events one play raises from its start to the end of each of its
// passes, for plays that follow each other or one play that loops. The
// Spine player ends a pass with "end" and "complete", the DragonBones
// display with "complete" and "loopComplete".
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kestrel::test {

// One event a listener heard, with the update (counted from 1) it came in.
struct Heard {
    int update;
    std::string event;
    bool operator==(const Heard& other) const { return update == other.update && event == other.event; }
};

inline std::ostream& operator<<(std::ostream& out, const Heard& heard) {
    return out << heard.update << ": " << heard.event;
}

// The expected events of one kind of player over a run of updates.
struct PlayTimeline {
    // The two events that end a pass, in their order.
    const char* firstEnd;
    const char* secondEnd;
    int updates;

    // Plays of one pass each that follow each other from update 1 (the list
    // is repeated), each lasting the given updates from its start to its
    // end: each starts in the update after the one before ended.
    std::vector<Heard> chained(const std::vector<std::pair<std::string, int>>& plays) const {
        std::vector<Heard> expected;
        int start = 1;
        for (size_t i = 0; start <= updates; ++i) {
            const auto& [name, length] = plays[i % plays.size()];
            expected.push_back({start, "start " + name});
            const int last = start + length - 1;
            if (last > updates) break;
            passEnds(last, name, expected);
            start = last + 1;
        }
        return expected;
    }

    // One play that loops from update 1, after what `before` holds: its
    // passes end every `length` updates.
    std::vector<Heard> looping(const std::string& name, int length, std::vector<Heard> before) const {
        for (int last = length; last <= updates; last += length) passEnds(last, name, before);
        return before;
    }

private:
    void passEnds(int update, const std::string& name, std::vector<Heard>& expected) const {
        expected.push_back({update, firstEnd + (" " + name)});
        expected.push_back({update, secondEnd + (" " + name)});
    }
};

} // namespace kestrel::test
