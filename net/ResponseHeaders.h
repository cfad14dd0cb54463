#pragma once
// What the HTTP clients read out of a response's raw header text themselves
// (the lines the transfer library hands over, every header block of a
// transfer one after another): a header's value, the byte range of a partial
// answer, and whether a block's Content-Length headers agree. The text comes
// from a server, so nothing here relies on its shape.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::network {

// Where the last header block of the text starts: its status line (a line
// that begins with "HTTP/"), or 0 when there is none.
size_t lastHeaderBlockStart(std::string_view headers);

// The value of a header in the last header block (the final response after
// redirects and interim answers), its name compared without regard to case,
// spaces and tabs around the value dropped; the last such line counts.
// Empty when the block has none.
std::string headerValue(std::string_view headers, std::string_view name);

// Whether the last block says "Accept-Ranges: bytes" (in any case).
bool acceptsByteRanges(std::string_view headers);

// What a request for the rest of a file can send as If-Range: the last
// block's strong entity tag, else its modification date; empty for neither.
std::string rangeValidator(std::string_view headers);

// A "Content-Range: bytes first-last/total" value; total is -1 for "*"
// (unknown). Valid only when it has that form, first <= last, and last is
// below a known total.
struct ContentRange {
    bool valid = false;
    int64_t first = -1;
    int64_t last = -1;
    int64_t total = -1;
};
ContentRange parseContentRange(std::string_view value);

// Whether the Content-Length headers of the last block agree: there is none,
// or every value they give (a header may list several, separated by commas)
// is the same number. A response whose lengths disagree has no trustworthy
// end, and is refused as malformed.
bool contentLengthsAgree(std::string_view headers);
// The error text of a transfer ended for that.
inline constexpr char conflictingLengthsText[] = "The response's Content-Length headers disagree.";

// Whether a header line handed over by the transfer library is the blank
// line that ends a block.
bool endsHeaderBlock(std::string_view line);

} // namespace kestrel::network
