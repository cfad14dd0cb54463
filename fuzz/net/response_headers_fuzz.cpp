// A server's raw header text, as the HTTP client and the downloader read it:
// line by line with the lengths of each block checked as the block ends,
// then the values a resumed download looks at. A range read as valid must
// lie within its total, or the run aborts.
#include "net/ResponseHeaders.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrel::network;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Line by line, as the transfer library hands the lines over: what came
    // so far is read at the end of each block, up to the first whose lengths
    // disagree, where a transfer ends.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        if (endsHeaderBlock(text.substr(start, end - start)) && !contentLengthsAgree(text.substr(0, end))) break;
        start = end;
    }

    const size_t block = lastHeaderBlockStart(text);
    if (block > text.size()) abort();
    (void)acceptsByteRanges(text);
    (void)rangeValidator(text);
    const std::string named = headerValue(text, "Content-Range");
    for (const std::string_view value : {std::string_view(named), text}) {
        const ContentRange range = parseContentRange(value);
        if (!range.valid) continue;
        if (range.first < 0 || range.last < range.first || (range.total >= 0 && range.last >= range.total) ||
            range.total < -1) {
            abort();
        }
    }
    return 0;
}
