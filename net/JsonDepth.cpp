/*
 * One pass over the bytes keeps a running depth and stops at the first bracket that opens beyond
 * the limit.
 */
#include "net/JsonDepth.h"

namespace kestrel::network {

bool jsonWithinDepth(const char* text, size_t length, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (inString) {
            // The escaped character is skipped, so \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace kestrel::network
