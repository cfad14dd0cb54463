/*
 * Rewrites shader text with three scanners that do not call one another: one drops precision
 * words, one puts values in place of names, one repeats loop bodies. Each reads the source from
 * left to right and builds a new string, copying what it does not recognise as it stands. They
 * share small helpers that work on an index into the text. The take helpers move that index only
 * when they succeed, so a loop header can be read as a chain of steps that stops at the first
 * mismatch.
 */
#include "render/scene/ShaderSource.h"

#include "core/AsciiText.h"
#include "render/gfx/RendererLog.h"

#include <limits>

namespace kestrel::renderer {
namespace {

bool isIdentifierStart(char c) { return isAsciiLetter(c) || c == '_'; }

bool isIdentifierChar(char c) { return isAsciiLetterOrDigit(c) || c == '_'; }

bool isBlank(char c) { return isAsciiSpace(c); }

// The end of the identifier or number that starts at i.
size_t wordEnd(const std::string& text, size_t i) {
    while (i < text.size() && isIdentifierChar(text[i])) ++i;
    return i;
}

bool isPrecisionQualifier(const std::string& word) {
    return word == "lowp" || word == "mediump" || word == "highp";
}

bool isDirectiveNamingADefine(const std::string& word) {
    return word == "ifdef" || word == "ifndef" || word == "define" || word == "undef";
}

// Decimal digits as a number, saturating instead of overflowing.
int64_t digitsValue(const std::string& text, size_t begin, size_t end) {
    int64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so value is at most 2147483647 before the next multiplication
        // and at most 21474836479 after it, far inside int64_t.
        if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    }
    return value;
}

void skipBlanks(const std::string& text, size_t& i) {
    while (i < text.size() && isBlank(text[i])) ++i;
}

// i must not exceed text.size(), or compare throws. At the very end of the text the literal simply
// does not match.
bool takeLiteral(const std::string& text, size_t& i, const char* literal) {
    const std::string expected = literal;
    if (text.compare(i, expected.size(), expected) != 0) return false;
    i += expected.size();
    return true;
}

bool takeDigits(const std::string& text, size_t& i, int64_t& value) {
    const size_t begin = i;
    while (i < text.size() && isAsciiDigit(text[i])) ++i;
    if (i == begin) return false;
    value = digitsValue(text, begin, i);
    return true;
}

// Complete only when readLoopHeader returned true; a failed read may leave some fields filled.
// bodyStart is the index just after the closing parenthesis.
struct LoopHeader {
    std::string name;
    int64_t begin = 0;
    int64_t end = 0;
    size_t bodyStart = 0;
};

// "#pragma for NAME in range( BEGIN , END )" starting at i.
bool readLoopHeader(const std::string& text, size_t i, LoopHeader& header) {
    if (!takeLiteral(text, i, "#pragma for ")) return false;
    const size_t nameEnd = wordEnd(text, i);
    if (nameEnd == i) return false;
    header.name = text.substr(i, nameEnd - i);
    i = nameEnd;
    if (!takeLiteral(text, i, " in range(")) return false;
    skipBlanks(text, i);
    if (!takeDigits(text, i, header.begin)) return false;
    skipBlanks(text, i);
    if (!takeLiteral(text, i, ",")) return false;
    skipBlanks(text, i);
    if (!takeDigits(text, i, header.end)) return false;
    skipBlanks(text, i);
    if (!takeLiteral(text, i, ")")) return false;
    header.bodyStart = i;
    return true;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement is never replaced again. from
    // must not be empty, since an empty string matches at every position and the loop would not
    // end; the caller passes a name in braces.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

} // namespace

std::string stripPrecision(const std::string& source) {
    std::string out;
    out.reserve(source.size());
    size_t i = 0;
    while (i < source.size()) {
        const char c = source[i];
        // A word counts only where no identifier character stands before it, so the letters in
        // 2lowp are copied one by one and never taken for a qualifier.
        if (!isIdentifierStart(c) || (i > 0 && isIdentifierChar(source[i - 1]))) {
            out += c;
            ++i;
            continue;
        }
        const size_t end = wordEnd(source, i);
        const std::string word = source.substr(i, end - i);
        if (word == "precision") {
            size_t next = end;
            skipBlanks(source, next);
            const size_t qualifierEnd = wordEnd(source, next);
            const size_t semicolon = source.find(';', qualifierEnd);
            const size_t lineEnd = source.find('\n', qualifierEnd);
            // In "precision highp float;" the qualifier spans 10 to 14 and the semicolon is at 21,
            // so scanning goes on at 22 and the line break stays. On a last line without a line
            // break lineEnd is npos, which is greater than any semicolon position. When the test
            // fails, the word itself is copied and scanning goes on right after it.
            if (next > end && isPrecisionQualifier(source.substr(next, qualifierEnd - next)) &&
                semicolon != std::string::npos && semicolon < lineEnd) {
                i = semicolon + 1;
                continue;
            }
        } else if (isPrecisionQualifier(word) && end < source.size() && isBlank(source[end])) {
            i = end + 1;
            continue;
        }
        out.append(word);
        i = end;
    }
    return out;
}

std::string substituteDefines(const std::string& source, const std::map<std::string, std::string>& values) {
    if (values.empty()) {
        return source;
    }
    std::string out;
    out.reserve(source.size());
    bool keepNextName = false;   // the name a directive or "defined" asks about
    bool directiveNext = false;  // the word after a '#' that starts a line
    bool lineStart = true;
    for (size_t i = 0; i < source.size();) {
        const char c = source[i];
        if (isIdentifierStart(c)) {
            const size_t end = wordEnd(source, i);
            const std::string word = source.substr(i, end - i);
            auto found = values.find(word);
            // The directive word is copied even if a value has the same name. With N as 2, "#if N
            // > 0" becomes "#if 2 > 0", while "#ifdef N" keeps its name.
            if (directiveNext) {
                keepNextName = isDirectiveNamingADefine(word);
                directiveNext = false;
                out += word;
            } else if (word == "defined") {
                keepNextName = true;
                out += word;
            } else if (keepNextName || found == values.end()) {
                // The flag covers one name only: in "#define SIZE N" SIZE stays and N is replaced.
                keepNextName = false;
                out += word;
            } else {
                // The inserted text is not scanned again, so a value that spells another define's
                // name stays as it is.
                out += found->second;
            }
            i = end;
            lineStart = false;
            continue;
        }
        if (isAsciiDigit(c)) {
            const size_t end = wordEnd(source, i);  // numbers such as 0x1F or 2u stay whole
            out.append(source, i, end - i);
            i = end;
            lineStart = false;
            continue;
        }
        if (c == '\n') {
            lineStart = true;
            keepNextName = false;
            directiveNext = false;
        } else if (c == '#' && lineStart) {
            // Blanks do not clear this flag, so "# ifdef" is read like "#ifdef".
            directiveNext = true;
        } else if (!isBlank(c) && c != '(') {
            // Blanks and '(' leave the flags alone: an indented '#' still starts its line, and the
            // name in "defined( N )" is still kept.
            lineStart = false;
            keepNextName = false;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string unrollLoops(const std::string& source) {
    static const std::string endMarker = "#pragma endFor";
    std::string out;
    size_t position = 0;
    // position marks the first source character not yet copied, search the place to look for the
    // next header. They differ only after a header that was passed over.
    size_t search = 0;
    while (true) {
        const size_t at = source.find("#pragma for ", search);
        if (at == std::string::npos) break;
        LoopHeader header;
        const size_t end = readLoopHeader(source, at, header) && header.bodyStart < source.size()
                               ? source.find(endMarker, header.bodyStart + 1)
                               : std::string::npos;
        if (end == std::string::npos) {
            // A header that does not parse or has no end marker stays in the text as written. Only
            // search moves, by one, so that the same header is not found again.
            search = at + 1;
            continue;
        }
        out.append(source, position, at - position);
        // The first end marker closes the loop, and the copies are not scanned for further loops,
        // so loops do not nest.
        const std::string body = source.substr(header.bodyStart, end - header.bodyStart);
        // range(0, 1024) is still unrolled and range(0, 1025) is not. A range whose end is not
        // above its beginning passes this test and gives no copies.
        if (header.end - header.begin > kMaxUnrolledCopies) {
            KESTREL_RENDER_LOG("E", "Unroll For Loops Error: range(%lld, %lld) would make more than %lld copies",
                               static_cast<long long>(header.begin), static_cast<long long>(header.end),
                               static_cast<long long>(kMaxUnrolledCopies));
        } else {
            const std::string placeholder = "{" + header.name + "}";
            // For "range(0, 2)" and the body " a{i};" this appends " a0; a1;".
            for (int64_t n = header.begin; n < header.end; ++n) {
                std::string copy = body;
                replaceAll(copy, placeholder, std::to_string(n));
                out += copy;
            }
        }
        position = search = end + endMarker.size();
    }
    out.append(source, position, std::string::npos);
    return out;
}

} // namespace kestrel::renderer
