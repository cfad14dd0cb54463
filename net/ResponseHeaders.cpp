/*
 * Reads header text through string views into the caller's buffer, so nothing is copied until a
 * value is returned as a string. Header lookups and the length check share one walk over the lines
 * of the last block, which starts where lastHeaderBlockStart points. parseContentRange works on a
 * value that has already been extracted. No function keeps state between calls, and malformed
 * input ends in an empty, false or invalid result.
 */
#include "net/ResponseHeaders.h"

#include "core/AsciiText.h"

namespace kestrel::network {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Lines are cut at '\n' alone, so the '\r' of a CRLF ending is still attached and has to go along
// with the blanks.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Calls `visit(name, value)` for each "name: value" line of the last block.
template <typename Visit>
void forEachHeaderOfLastBlock(std::string_view headers, Visit visit) {
    size_t lineStart = lastHeaderBlockStart(headers);
    while (lineStart < headers.size()) {
        size_t lineEnd = headers.find('\n', lineStart);
        // A last line without a newline is still read; lineStart then passes the end and stops the
        // loop.
        if (lineEnd == std::string_view::npos) lineEnd = headers.size();
        const std::string_view line = headers.substr(lineStart, lineEnd - lineStart);
        const size_t colon = line.find(':');
        // Only the value is trimmed. A name with a blank before its colon, such as "ETag : x", is
        // visited as "ETag " and matches no lookup.
        if (colon != std::string_view::npos) visit(line.substr(0, colon), trimmed(line.substr(colon + 1)));
        lineStart = lineEnd + 1;
    }
}

// A number of decimal digits only, below 2^63; -1 otherwise.
int64_t parseCount(std::string_view digits) {
    if (digits.empty()) return -1;
    int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        const int digit = c - '0';
        // Tests before multiplying, so value never overflows. At 922337203685477580 a further 7
        // gives exactly INT64_MAX and passes, while an 8 lowers the limit to 922337203685477579
        // and is refused.
        if (value > (INT64_MAX - digit) / 10) return -1;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

size_t lastHeaderBlockStart(std::string_view headers) {
    // Looked for from the end: a transfer's earlier blocks (interim answers,
    // redirects) are never read again, however many of them a server sends.
    const size_t found = headers.rfind("\nHTTP/");
    return found == std::string_view::npos ? 0 : found + 1;
}

std::string headerValue(std::string_view headers, std::string_view name) {
    std::string_view found;
    forEachHeaderOfLastBlock(headers, [&](std::string_view lineName, std::string_view value) {
        if (equalsIgnoringAsciiCase(lineName, name)) found = value;
    });
    return std::string(found);
}

bool acceptsByteRanges(std::string_view headers) {
    return equalsIgnoringAsciiCase(headerValue(headers, "Accept-Ranges"), "bytes");
}

std::string rangeValidator(std::string_view headers) {
    const std::string tag = headerValue(headers, "ETag");
    // A weak tag, marked by "W/", is passed over in favour of the modification date.
    if (!tag.empty() && tag.compare(0, 2, "W/") != 0) return tag;
    return headerValue(headers, "Last-Modified");
}

ContentRange parseContentRange(std::string_view value) {
    ContentRange range;
    value = trimmed(value);
    if (value.size() < 6 || !equalsIgnoringAsciiCase(value.substr(0, 5), "bytes") || !isBlank(value[5])) return range;
    value.remove_prefix(6);
    while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
    const size_t dash = value.find('-');
    const size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return range;
    const int64_t first = parseCount(value.substr(0, dash));
    const int64_t last = parseCount(value.substr(dash + 1, slash - dash - 1));
    const std::string_view totalText = value.substr(slash + 1);
    const int64_t total = totalText == "*" ? -1 : parseCount(totalText);
    // "bytes 0-499/1234" passes with last 499 below 1234; "bytes 0-1234/1234" fails because
    // positions count from 0. A last that did not parse is -1 and so falls below first.
    if (first < 0 || last < first || (totalText != "*" && (total < 0 || last >= total))) return range;
    range.valid = true;
    range.first = first;
    range.last = last;
    range.total = total;
    return range;
}

bool contentLengthsAgree(std::string_view headers) {
    bool agree = true;
    bool seen = false;
    int64_t length = -1;
    std::string_view text;  // a value that is no number, compared as it stands
    forEachHeaderOfLastBlock(headers, [&](std::string_view name, std::string_view value) {
        if (!agree || !equalsIgnoringAsciiCase(name, "Content-Length")) return;
        for (;;) {
            const size_t comma = value.find(',');
            const std::string_view item = trimmed(value.substr(0, comma));
            const int64_t parsed = parseCount(item);
            if (!seen) {
                seen = true;
                length = parsed;
                text = item;
            } else if (parsed != length || (parsed < 0 && item != text)) {
                agree = false;
                return;
            }
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
    });
    return agree;
}

bool endsHeaderBlock(std::string_view line) { return line == "\r\n" || line == "\n"; }

} // namespace kestrel::network
