/*
 * Holds the box's text as code points, with a caret and an anchor that bound the selection, and
 * carries out editing, movement and selection on it. Typed, pasted and most deleted text passes
 * through replace, which applies the length limit, while eraseBackward can also write to the
 * content itself. An edit of the content has to be followed by changed, which rebuilds the UTF-8
 * copy and discards the cached caret positions of one line. Movement and deletion ask those
 * positions where a cluster begins, so that the caret does not stop inside one. The editing and
 * moving methods return false when they had nothing to do.
 */
#include "app/TextInputBuffer.h"

#include <algorithm>

#include <hb.h>

#include "core/TextEncoding.h"
#include "text/CaretPositions.h"

namespace kestrel {
namespace {

// Tab and line break count as controls too, so typed text loses them, and paste has to deal with
// line breaks before it asks here.
bool isControl(char32_t character) { return character < 0x20 || character == 0x7F; }

// Lengths are counted in UTF-16 units: U+1F600 takes two of the limit, a Latin letter one.
size_t unitsOf(char32_t character) { return character >= 0x10000 ? 2 : 1; }

size_t utf16Length(const char32_t* begin, const char32_t* end) {
    size_t units = 0;
    for (const char32_t* c = begin; c != end; ++c) units += unitsOf(*c);
    return units;
}

hb_unicode_general_category_t categoryOf(char32_t character) {
    return hb_unicode_general_category(hb_unicode_funcs_get_default(), character);
}

// The canonical decomposition (NFD) of the text.
std::u32string decomposed(const std::u32string& text) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::u32string out;
    std::u32string pending;
    for (const char32_t character : text) {
        pending.assign(1, character);
        // Works as a stack: the second part is pushed first, so the first part is taken apart
        // before it. U+1EBF splits into U+00EA and U+0301, then U+00EA into e and U+0302, which
        // gives e, U+0302, U+0301. A second part of 0 means the character maps to a single other
        // one.
        while (!pending.empty()) {
            const char32_t c = pending.back();
            pending.pop_back();
            hb_codepoint_t first = 0, second = 0;
            if (hb_unicode_decompose(unicode, c, &first, &second)) {
                if (second != 0) pending.push_back(char32_t(second));
                pending.push_back(char32_t(first));
            } else {
                out.push_back(c);
            }
        }
    }
    // Marks in canonical order: a stable sort of each run of non-zero classes.
    auto classOf = [&](char32_t c) { return hb_unicode_combining_class(unicode, c); };
    for (size_t i = 0; i < out.size();) {
        if (classOf(out[i]) == 0) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < out.size() && classOf(out[end]) != 0) ++end;
        // U+0307 (class 230) followed by U+0323 (class 220) changes places, while marks of equal
        // class keep their order, which matters for how they stack.
        std::stable_sort(out.begin() + std::ptrdiff_t(i), out.begin() + std::ptrdiff_t(end),
                         [&](char32_t a, char32_t b) { return classOf(a) < classOf(b); });
        i = end;
    }
    return out;
}

// moveByWord only tells word from the rest; selectWordAt selects a run of one kind, so there all
// four count.
enum class CharacterClass { word, space, lineBreak, other };

CharacterClass classOf(char32_t character) {
    // Tested first because the Unicode category of a line break is control, which would end up as
    // other.
    if (character == U'\n') return CharacterClass::lineBreak;
    switch (categoryOf(character)) {
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER:
    case HB_UNICODE_GENERAL_CATEGORY_LETTER_NUMBER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_NUMBER:
    case HB_UNICODE_GENERAL_CATEGORY_CONNECT_PUNCTUATION: return CharacterClass::word;
    case HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR: return CharacterClass::space;
    default:
        // Joiners belong to the word they join.
        return character == 0x200C || character == 0x200D ? CharacterClass::word : CharacterClass::other;
    }
}

} // namespace

// Returns an empty string for surrogates and for values above 0x10FFFF, and insertText and paste
// use that as their test for valid characters. U+20AC takes the three-byte branch and gives E2 82
// AC.
std::string utf8OfCodePoint(char32_t c) {
    std::string bytes;
    if (c < 0x80) {
        bytes += static_cast<char>(c);
    } else if (c < 0x800) {
        bytes += static_cast<char>(0xC0 | (c >> 6));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF) return {};
        bytes += static_cast<char>(0xE0 | (c >> 12));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        bytes += static_cast<char>(0xF0 | (c >> 18));
        bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
    return bytes;
}

// Fills order so that order[place] is the logical index of the caret at that place counted from
// the left, with length + 1 places. For one Latin letter, three Hebrew letters and one Latin
// letter in a left-to-right line, the result is 0, 1, 3, 2, 4, 5: inside the Hebrew run the
// indices fall as the places rise.
void caretPositionsLeftToRight(const char32_t* line, size_t length, bool rightToLeft, TextRunSplitter& splitter,
                               std::vector<TextRun>& runs, std::vector<uint16_t>& faces, std::vector<size_t>& order) {
    order.assign(length + 1, 0);
    if (length == 0) return;
    faces.assign(length, 0);
    splitter.split(line, length, faces.data(), runs, rightToLeft);
    // Each run's positions in its own direction; where two runs meet, the
    // position shared by both goes to the run whose direction is the
    // paragraph's, or to both when they run the same way.
    order.front() = rightToLeft ? length : 0;
    bool previousRightToLeft = rightToLeft;
    size_t position = 0;
    for (const TextRun& run : runs) {
        const bool runRightToLeft = run.level % 2 == 1;
        const size_t start = run.start, count = run.length;
        if (!runRightToLeft) {
            if (!rightToLeft || previousRightToLeft == runRightToLeft) order[position] = start;
            for (size_t i = 1; i < count; ++i) order[position + i] = start + i;
            if (!rightToLeft) order[position + count] = start + count;
        } else {
            if (rightToLeft) order[position + count] = start;
            for (size_t i = 1; i < count; ++i) order[position + count - i] = start + i;
            if (rightToLeft || previousRightToLeft == runRightToLeft) order[position] = start + count;
        }
        position += count;
        previousRightToLeft = runRightToLeft;
    }
    order.back() = rightToLeft ? 0 : length;
}

// Takes the text as given; the limit and the control filter apply to later insertions. The caret
// ends up after the text with nothing selected.
void TextInputBuffer::reset(const std::string& text, int32_t limit, bool multiple, bool masked) {
    content.clear();
    appendUtf8CodePoints(text.data(), text.data() + text.size(), content);
    maxLength = limit;
    multiLine = multiple;
    password = masked;
    changed();
    caretIndex = anchorIndex = content.size();
}

// Code points without a UTF-8 form are left out of utf8. SIZE_MAX is no line's start, so the next
// lineCarets call computes afresh instead of returning flags that belong to the old text.
void TextInputBuffer::changed() {
    utf8.clear();
    for (const char32_t c : content) utf8 += utf8OfCodePoint(c);
    caretsLine = SIZE_MAX;
}

// Needs start <= end <= the content's size. Only the text outside the range counts as used, so a
// replaced selection frees its room: with a limit of 5 and "bc" selected in "abcd", three units
// fit.
bool TextInputBuffer::replace(size_t start, size_t end, const std::u32string& text) {
    size_t used = utf16Length(content.data(), content.data() + start) +
                  utf16Length(content.data() + end, content.data() + content.size());
    std::u32string kept;
    for (const char32_t character : text) {
        // Skips the character instead of stopping, so a narrower one behind it can still go in:
        // with one unit left, U+1F600 is passed over and a following "a" is kept.
        if (maxLength > 0 && used + unitsOf(character) > size_t(maxLength)) continue;
        used += unitsOf(character);
        kept.push_back(character);
    }
    // With a range to remove, an empty replacement is still a change: the range is deleted.
    if (start == end && kept.empty()) return false;
    content.replace(start, end - start, kept);
    changed();
    caretIndex = anchorIndex = start + kept.size();
    return true;
}

bool TextInputBuffer::insertCharacter(char32_t character) { return insertText(std::u32string(1, character)); }

bool TextInputBuffer::insertText(const std::u32string& text) {
    std::u32string typed;
    for (const char32_t character : text)
        if (!isControl(character) && !utf8OfCodePoint(character).empty()) typed.push_back(character);
    // Returns before replace, so a selection survives input that consists of nothing but filtered
    // characters.
    if (typed.empty()) return false;
    return replace(selectionStart(), selectionEnd(), typed);
}

bool TextInputBuffer::insertLineBreak() { return multiLine && replace(selectionStart(), selectionEnd(), U"\n"); }

bool TextInputBuffer::paste(const std::u32string& text) {
    std::u32string kept;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t character = text[i];
        if (character == U'\r') {
            // A CR LF pair becomes one line break, and so does a lone CR. "a", CR, LF, "b" pastes
            // as two lines into a multi-line box, and as "a" alone into a single-line one, which
            // stops at the first break.
            if (i + 1 < text.size() && text[i + 1] == U'\n') ++i;
            character = U'\n';
        }
        if (character == U'\n') {
            if (!multiLine) break;
            kept.push_back(character);
            continue;
        }
        if (!isControl(character) && !utf8OfCodePoint(character).empty()) kept.push_back(character);
    }
    return replace(selectionStart(), selectionEnd(), kept);
}

bool TextInputBuffer::eraseSelection() {
    if (!hasSelection()) return false;
    return replace(selectionStart(), selectionEnd(), {});
}

// The range is measured from the selection's start and cut to the text. A part reaching before the
// text uses up count: at point 1, offset -3 and count 3 delete just the one character before the
// point.
bool TextInputBuffer::eraseAroundInsertionPoint(int64_t offset, size_t count) {
    const int64_t point = int64_t(selectionStart());
    const int64_t size = int64_t(content.size());
    const int64_t from = std::clamp<int64_t>(point + offset, 0, size);
    // A count past 2^62 is cut there (past any text), so the sum stays in range.
    const int64_t to = std::clamp<int64_t>(point + offset + int64_t(std::min<size_t>(count, SIZE_MAX >> 2)), from, size);
    if (from == to) return false;
    // Where the insertion point lies after the deletion. With the point at 3, offset -3 and count
    // 2 remove characters 0 and 1, and the one left before the point gives 1. It is set after
    // replace, which puts the caret at the start of the range.
    const size_t kept = size_t(from < point ? from + std::max<int64_t>(0, point - to) : point);
    replace(size_t(from), size_t(to), {});
    caretIndex = anchorIndex = kept;
    return true;
}

bool TextInputBuffer::eraseBackward() {
    if (hasSelection()) return eraseSelection();
    if (caretIndex == 0) return false;
    const size_t start = previousCaretPosition(caretIndex);
    const size_t line = lineStart(caretIndex);
    // The flag is looked up relative to the line. Where it is not set, and for masked text, the
    // whole cluster before the caret goes.
    if (password || !lineCarets(line).backSpaceTakesCharacter[caretIndex - line])
        return replace(start, caretIndex, {});
    const std::u32string cluster = content.substr(start, caretIndex - start);
    // The cluster goes, and comes back decomposed without its last character.
    std::u32string rest = decomposed(cluster);
    // If the cluster is the single character U+00E9, it decomposes into e and U+0301, and e stays.
    // The cluster holds at least one character, as previousCaretPosition returns less than a
    // non-zero index, so there is something to pop.
    rest.pop_back();
    // Written directly because replace's limit filter could drop characters that have to stay.
    content.replace(start, caretIndex - start, rest);
    changed();
    caretIndex = anchorIndex = start + rest.size();
    return true;
}

bool TextInputBuffer::eraseForward() {
    if (hasSelection()) return eraseSelection();
    if (caretIndex >= content.size()) return false;
    return replace(caretIndex, nextCaretPosition(caretIndex), {});
}

// Extending keeps the anchor, otherwise it follows the caret and the selection collapses. The
// index is cut to the text but not moved to a cluster boundary; that is left to the callers.
bool TextInputBuffer::setCaret(size_t index, bool extend) {
    index = std::min(index, content.size());
    const size_t anchor = extend ? anchorIndex : index;
    if (index == caretIndex && anchor == anchorIndex) return false;
    caretIndex = index;
    anchorIndex = anchor;
    return true;
}

bool TextInputBuffer::moveVisually(int direction, bool extend) {
    const size_t start = lineStart(caretIndex), end = lineEnd(caretIndex);
    const bool rightToLeft = lineRunsRightToLeft(caretIndex);
    if (password) {
        // Masked text is shown left to right whatever it holds, so places and indices are the
        // same.
        visualOrder.resize(end - start + 1);
        for (size_t i = 0; i < visualOrder.size(); ++i) visualOrder[i] = i;
    } else {
        caretPositionsLeftToRight(content.data() + start, end - start, rightToLeft, splitter, runs, noFaces,
                                  visualOrder);
    }
    auto placeOf = [&](size_t index) {
        return size_t(std::find(visualOrder.begin(), visualOrder.end(), index - start) - visualOrder.begin());
    };
    if (hasSelection() && !extend) {
        // In a multi-line box the anchor may lie on another line, where placeOf cannot find it, so
        // the selection collapses to its logical start or end.
        if (multiLine) return setCaret(direction < 0 ? selectionStart() : selectionEnd(), false);
        // Collapses to the end that is drawn further in the direction of the key. In the order 0,
        // 1, 3, 2, 4, 5 with anchor 2 and caret 3, the caret is the left one, so moving left lands
        // on 3.
        const bool caretLeftOfAnchor = placeOf(caretIndex) < placeOf(anchorIndex);
        const bool toCaret = direction < 0 ? caretLeftOfAnchor : !caretLeftOfAnchor;
        return setCaret(toCaret ? caretIndex : anchorIndex, false);
    }
    const size_t last = visualOrder.size() - 1;
    size_t place = placeOf(caretIndex);
    const bool offLeft = place == 0 && direction < 0, offRight = place == last && direction > 0;
    if (offLeft || offRight) {
        // Past the line's logical start or end: on to the line before or after it.
        const bool pastEnd = offRight != rightToLeft;
        if (pastEnd) return end < content.size() ? setCaret(end + 1, extend) : setCaret(caretIndex, extend);
        return start > 0 ? setCaret(start - 1, extend) : setCaret(caretIndex, extend);
    }
    const std::vector<bool>& clusters = lineCarets(start).allowed;
    // Takes at least one step, then passes over places inside a cluster. The line's two edges stop
    // it whatever their flags say.
    do {
        place = direction < 0 ? place - 1 : place + 1;
    } while (place > 0 && place < last && !clusters[visualOrder[place]]);
    return setCaret(start + visualOrder[place], extend);
}

bool TextInputBuffer::moveByWord(int direction, bool extend) {
    size_t index = caretIndex;
    const auto isWord = [&](size_t i) { return classOf(content[i]) == CharacterClass::word; };
    // Jumps to the ends of masked text, so the movement does not show where its words lie.
    if (password) return setCaret(direction < 0 ? 0 : content.size(), extend);
    // Forward movement ends after a word, backward movement at the start of one: in "ab, cd" the
    // caret goes from 0 to 2 and then to 6, and back from 6 to 4. The last loop of each branch
    // leaves a cluster in the direction of travel.
    if (direction > 0) {
        while (index < content.size() && !isWord(index)) ++index;
        while (index < content.size() && isWord(index)) ++index;
        while (index < content.size() && !isCaretPosition(index)) ++index;
    } else {
        while (index > 0 && !isWord(index - 1)) --index;
        while (index > 0 && isWord(index - 1)) --index;
        while (index > 0 && !isCaretPosition(index)) --index;
    }
    return setCaret(index, extend);
}

bool TextInputBuffer::moveToLineStart(bool extend) { return setCaret(lineStart(caretIndex), extend); }

bool TextInputBuffer::moveToLineEnd(bool extend) { return setCaret(lineEnd(caretIndex), extend); }

bool TextInputBuffer::moveToTextStart(bool extend) { return setCaret(0, extend); }

bool TextInputBuffer::moveToTextEnd(bool extend) { return setCaret(content.size(), extend); }

bool TextInputBuffer::moveTo(size_t index, bool extend) {
    index = std::min(index, content.size());
    while (index > 0 && !isCaretPosition(index)) --index;
    return setCaret(index, extend);
}

bool TextInputBuffer::selectAll() {
    // The direction counts: a selection of everything made from the end to the start still changes
    // here, as its caret moves to the end.
    if (caretIndex == content.size() && anchorIndex == 0) return false;
    anchorIndex = 0;
    caretIndex = content.size();
    return true;
}

// An index at or past the end means the last character. In "ab, cd" index 4 selects 4 to 6 and
// index 2 just the comma; a line break is selected alone. Both ends are then widened to cluster
// boundaries.
bool TextInputBuffer::selectWordAt(size_t index) {
    if (content.empty()) return false;
    if (password) return selectAll();
    index = std::min(index, content.size() - 1);
    const CharacterClass kind = classOf(content[index]);
    size_t start = index, end = index + 1;
    if (kind != CharacterClass::lineBreak) {
        while (start > 0 && classOf(content[start - 1]) == kind) --start;
        while (end < content.size() && classOf(content[end]) == kind) ++end;
    }
    while (start > 0 && !isCaretPosition(start)) --start;
    while (end < content.size() && !isCaretPosition(end)) ++end;
    if (anchorIndex == start && caretIndex == end) return false;
    anchorIndex = start;
    caretIndex = end;
    return true;
}

size_t TextInputBuffer::room() const {
    if (maxLength <= 0) return SIZE_MAX;
    const size_t used = utf16Length(content.data(), content.data() + selectionStart()) +
                        utf16Length(content.data() + selectionEnd(), content.data() + content.size());
    // reset may have stored more than the limit allows, and the subtraction would wrap then, so
    // the answer is 0.
    return used >= size_t(maxLength) ? 0 : size_t(maxLength) - used;
}

std::u32string TextInputBuffer::selectedCharacters() const {
    return content.substr(selectionStart(), selectionEnd() - selectionStart());
}

// One star stands for each code point and line breaks stay, so an index into the shown text is
// also an index into the content.
std::u32string TextInputBuffer::displayedCharacters() const {
    if (!password) return content;
    std::u32string masked = content;
    for (char32_t& c : masked)
        if (c != U'\n') c = U'*';
    return masked;
}

std::string TextInputBuffer::displayedText() const {
    if (!password) return utf8;
    std::string masked;
    for (const char32_t c : content) masked += c == U'\n' ? '\n' : '*';
    return masked;
}

size_t TextInputBuffer::lineStart(size_t index) const {
    if (!multiLine) return 0;
    index = std::min(index, content.size());
    // Searches from before the index, so a caret standing on a line break belongs to the line
    // which that break ends. In "ab", break, "cd", index 2 gives 0 and index 3 gives 3. Index 0 is
    // set apart because index - 1 would wrap.
    const size_t lineBreak = index == 0 ? std::u32string::npos : content.rfind(U'\n', index - 1);
    return lineBreak == std::u32string::npos ? 0 : lineBreak + 1;
}

size_t TextInputBuffer::lineEnd(size_t index) const {
    if (!multiLine) return content.size();
    const size_t lineBreak = content.find(U'\n', std::min(index, content.size()));
    return lineBreak == std::u32string::npos ? content.size() : lineBreak;
}

// start has to be a line's start, as it is also the cache's key. Just one line is kept, so a call
// for another line overwrites what an earlier reference shows. The flags count from the line's
// start and include the place after its last character.
const CaretPositions& TextInputBuffer::lineCarets(size_t start) const {
    if (caretsLine != start) {
        const size_t end = lineEnd(start);
        if (password) {
            // Each masked character is one cluster.
            carets.allowed.assign(end - start + 1, true);
            carets.backSpaceTakesCharacter.assign(end - start + 1, false);
        } else {
            markCaretPositions(content.data() + start, end - start, carets);
        }
        caretsLine = start;
    }
    return carets;
}

bool TextInputBuffer::isCaretPosition(size_t index) const {
    if (index == 0 || index >= content.size()) return true;
    const size_t start = lineStart(index);
    // A line's two ends hold as caret positions without working out the flags.
    if (index == start || content[index] == U'\n') return true;
    return lineCarets(start).allowed[index - start];
}

size_t TextInputBuffer::previousCaretPosition(size_t index) const {
    if (index == 0) return 0;
    // Steps before testing, so the result lies before the index even if that is a caret position
    // itself. Index 0 ends the search.
    --index;
    while (index > 0 && !isCaretPosition(index)) --index;
    return index;
}

size_t TextInputBuffer::nextCaretPosition(size_t index) const {
    if (index >= content.size()) return content.size();
    ++index;
    while (index < content.size() && !isCaretPosition(index)) ++index;
    return index;
}

bool TextInputBuffer::lineRunsRightToLeft(size_t index) const {
    // Matches the left-to-right order that moveVisually gives masked text; otherwise the hidden
    // characters would decide the direction.
    if (password) return false;
    const size_t start = lineStart(index);
    return startsRightToLeft(content.data() + start, lineEnd(index) - start);
}

} // namespace kestrel
