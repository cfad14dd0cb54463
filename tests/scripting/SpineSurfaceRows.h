#pragma once
// The surface check of the "spine" namespace tests: a script expression that
// names an object and the member functions it must answer, turned into a
// script that lists the members it lacks (empty when all are there).
#include <string>

namespace kestrel::test {

struct SurfaceRow {
    const char* expression;
    const char* members;
};

inline std::string missingMembersScript(const SurfaceRow& row) {
    return "(function(){ var o = " + std::string(row.expression) + "; return '" + row.members +
           "'.split(' ').filter(function(n){ return typeof o[n] !== 'function'; }).join(' '); })()";
}

} // namespace kestrel::test
