/*
 * Turns the shown text into lines with per-code-point pixel edges, and answers caret, hit and
 * range questions from those edges. setArea picks the font and setText splits the text and lays
 * out the lines it cannot reuse; the queries then read the stored lines. Edges are kept in the
 * line's own pixels, and lineLeft and lineTop add padding, alignment and scroll on demand, so
 * scrolling never needs a new layout. Scroll state changes only in scrollToShow, which has to run
 * after the text, the area or the caret changes.
 */
#include "app/TextInputLayout.h"

#include <algorithm>

#include "text/CanvasTextRuns.h"
#include "text/FontMatcher.h"
#include "text/CaretPositions.h"

namespace kestrel {
namespace {

// The box draws in the platform's interface face, as the canvas's "sans-serif".
constexpr const char* boxFamily = "sans-serif";

// The font lookup runs once per process, and whatever it returns is kept, so a font installed
// later is not noticed.
const std::string& boxFontFile() {
    static const std::string file = findInstalledFontFile(boxFamily, false);
    return file;
}

} // namespace

void TextInputLayout::setArea(int32_t areaWidthWithPadding, int32_t areaHeightWithPadding) {
    width = std::max(areaWidthWithPadding, 0);
    height = std::max(areaHeightWithPadding, 0);
    // The line height follows the box between 8 and 24 pixels: an inner height of 28 gives 28 - 8
    // = 20 and a font size of 16, while a tall multi-line box stops at 24 and 19.
    lineSpacing = std::clamp(height - 2 * padding(), 8, 24);
    const int32_t size = int32_t(float(lineSpacing) * 0.8f);
    // A change of width alone needs no new layout, because right alignment is worked out in
    // lineLeft. The null check matters on the first call, when the computed size may equal the
    // initial pixelSize, and it tries again after a failed open.
    if (!canvasFont || size != pixelSize) {
        pixelSize = size;
        canvasFont = CanvasFont::open(boxFontFile(), pixelSize, FallbackFamily{boxFamily, false});
        for (Line& line : laidOut) layOutLine(line);
    }
}

void TextInputLayout::layOutLine(Line& line) {
    const size_t length = line.text.size();
    line.rightToLeft = startsRightToLeft(line.text.data(), length);
    line.left.assign(length, 0);
    line.right.assign(length, 0);
    line.runsRightToLeft.assign(length, line.rightToLeft);
    CaretPositions carets;
    markCaretPositions(line.text.data(), length, carets);
    line.boundaries = std::move(carets.allowed);
    line.width = 0;
    line.glyphs = CanvasTextLayout{};
    // Without a font the edge arrays stay at full length and filled with zeros, so the caret and
    // hit code can still index them.
    if (!canvasFont || length == 0) return;
    std::vector<CharacterPlace> places;
    line.glyphs = canvasFont->layOutLine(line.text, line.rightToLeft, places);
    line.width = line.glyphs.extent.width;
    // A cluster (what the shaper draws as one) is shared out between the
    // grapheme clusters it holds, from its leading edge; a grapheme cluster
    // over several shaper clusters spans them all.
    size_t graphemeStart = 0;
    // Each pass takes one run of code points that share a shaper cluster, as a ligature does, and
    // divides its width among the pieces in it.
    for (size_t start = 0; start < length;) {
        size_t end = start + 1;
        while (end < length && places[end].cluster == places[start].cluster) ++end;
        const CharacterPlace& place = places[start];
        const bool rightToLeft = place.level % 2 == 1;
        size_t pieces = 0;
        // The first code point counts as a piece even when no caret may stand there, so pieces is
        // at least 1 and the division in share is valid.
        for (size_t i = start; i < end; ++i) pieces += i == start || line.boundaries[i] ? 1 : 0;
        size_t piece = 0;
        for (size_t i = start; i < end; ++i) {
            if (i != start && line.boundaries[i]) ++piece;
            const int64_t span = int64_t(place.right) - place.left;
            // Shares are cumulative, so rounding leaves no gap or overlap: 10 pixels over 3 pieces
            // give edges 0, 3, 6 and 10.
            const auto share = [&](size_t k) { return int32_t(span * int64_t(k) / int64_t(pieces)); };
            const int32_t left = rightToLeft ? place.right - share(piece + 1) : place.left + share(piece);
            const int32_t right = rightToLeft ? place.right - share(piece) : place.left + share(piece + 1);
            // graphemeStart outlives the shaper cluster, so a grapheme cluster that continues into
            // the next one widens its first code point's edges.
            if (line.boundaries[i]) graphemeStart = i;
            line.runsRightToLeft[i] = rightToLeft;
            if (graphemeStart == i) {
                line.left[i] = left;
                line.right[i] = right;
            } else {
                // Widen the grapheme cluster this code point continues.
                line.left[graphemeStart] = std::min(line.left[graphemeStart], left);
                line.right[graphemeStart] = std::max(line.right[graphemeStart], right);
            }
        }
        start = end;
    }
    // Every code point has the edges of its grapheme cluster.
    for (size_t i = 0; i < length; ++i) {
        if (line.boundaries[i]) {
            graphemeStart = i;
            continue;
        }
        line.left[i] = line.left[graphemeStart];
        line.right[i] = line.right[graphemeStart];
    }
}

void TextInputLayout::setText(const std::u32string& shown, bool multiLine) {
    // The lines laid out before are taken over whole where their text is the
    // same (the lines an edit did not touch), not laid out or copied again.
    std::vector<Line> before = std::move(laidOut);
    std::vector<size_t> takenAs(before.size(), SIZE_MAX);  // where a line went in the new lines
    laidOut.clear();
    for (size_t start = 0;;) {
        const size_t lineBreak = multiLine ? shown.find(U'\n', start) : std::u32string::npos;
        const size_t end = lineBreak == std::u32string::npos ? shown.size() : lineBreak;
        Line line;
        line.text = shown.substr(start, end - start);
        // The hash only finds a candidate; the text comparisons below decide, so two texts with
        // the same hash cannot be mixed up.
        const auto known = lineByText.find(std::hash<std::u32string>()(line.text));
        const size_t index = known == lineByText.end() ? SIZE_MAX : known->second;
        const bool takenBefore = index != SIZE_MAX && takenAs[index] != SIZE_MAX;
        // Once taken, before[index] has been moved from and its text can no longer be compared, so
        // a repeated line is copied from its new place instead.
        if (takenBefore && laidOut[takenAs[index]].text == line.text) {
            line = laidOut[takenAs[index]];  // the same text twice
        } else if (index != SIZE_MAX && !takenBefore && before[index].text == line.text) {
            takenAs[index] = laidOut.size();
            line = std::move(before[index]);
        } else {
            layOutLine(line);
        }
        // Set after the reuse, since a line taken over still carries its old start.
        line.start = start;
        laidOut.push_back(std::move(line));
        // Testing after the push means empty text still gives one line, and text ending in a break
        // gives an empty last one: "ab\n" has lines starting at 0 and 3.
        if (lineBreak == std::u32string::npos) break;
        start = end + 1;
    }
    // Indices shift when lines are added or removed, so the map is rebuilt. Of lines with equal
    // hashes, emplace keeps the first.
    lineByText.clear();
    for (size_t i = 0; i < laidOut.size(); ++i) lineByText.emplace(std::hash<std::u32string>()(laidOut[i].text), i);
}

size_t TextInputLayout::lineOf(size_t position) const {
    size_t line = 0;
    while (line + 1 < laidOut.size() && laidOut[line + 1].start <= position) ++line;
    return line;
}

int32_t TextInputLayout::areaWidth() const { return std::max(width - 2 * padding(), 1); }

int32_t TextInputLayout::visibleLines() const {
    return std::max((height - 2 * padding()) / std::max(lineSpacing, 1), 1);
}

int32_t TextInputLayout::lineTop(size_t line) const {
    return padding() + int32_t((int64_t(line) - int64_t(firstLine)) * lineSpacing);
}

int32_t TextInputLayout::lineLeft(size_t line) const {
    const Line& laid = laidOut[line];
    // A right-to-left line wider than the area starts left of it: width 250 in an area of 200
    // gives -50 before padding and scroll.
    return padding() - scrollX + (laid.rightToLeft ? areaWidth() - laid.width : 0);
}

int32_t TextInputLayout::caretInLine(const Line& line, size_t index) const {
    // The strong caret: at the trailing edge of the code point before it when
    // that runs in the line's direction, else at the leading edge of the one after it.
    const size_t length = line.text.size();
    const bool paragraph = line.rightToLeft;
    // Position 0 has no code point before it and counts as following one in the line's direction.
    // Example, left to right with 10-pixel characters: two Latin letters, then two Hebrew ones
    // drawn at 30-40 and 20-30. Caret 2 is at 20, caret 3 at 30 (right edge of the last letter)
    // and caret 4 at the line's width, 40.
    const bool beforeRuns = index == 0 ? paragraph : bool(line.runsRightToLeft[index - 1]);
    if (beforeRuns == paragraph) {
        if (index == 0) return paragraph ? line.width : 0;
        return beforeRuns ? line.left[index - 1] : line.right[index - 1];
    }
    if (index >= length) return paragraph ? 0 : line.width;
    return line.runsRightToLeft[index] ? line.right[index] : line.left[index];
}

int32_t TextInputLayout::caretLeft(size_t position) const {
    if (laidOut.empty()) return padding();
    const size_t line = lineOf(position);
    const size_t index = std::min(position - laidOut[line].start, laidOut[line].text.size());
    return lineLeft(line) + caretInLine(laidOut[line], index);
}

TextInputLayout::Hit TextInputLayout::hit(int32_t x, int32_t y) const {
    // Division truncates toward zero, so points above the padding are shifted to round down: with
    // a line height of 24, y = 3 gives (3 - 4 - 23) / 24 = -1, the line above the first visible
    // one.
    const int64_t row = (int64_t(y) - padding() - (y < padding() ? lineSpacing - 1 : 0)) / std::max(lineSpacing, 1) +
                        int64_t(firstLine);
    // The lines must not be empty, or the clamp's upper bound would be below its lower one; both
    // callers return early in that case.
    Hit found{size_t(std::clamp<int64_t>(row, 0, int64_t(laidOut.size()) - 1)), SIZE_MAX, 0};
    const Line& line = laidOut[found.line];
    found.x = x - lineLeft(found.line);
    int64_t bestDistance = INT64_MAX;
    for (size_t i = 0; i < line.text.size(); ++i) {
        if (!line.boundaries[i]) continue;
        // The right edge is exclusive, hence the + 1: at x = 10 a cluster at 0-10 is 1 away and
        // its neighbour at 10-20 is 0 away.
        const int64_t distance = found.x < line.left[i]    ? int64_t(line.left[i]) - found.x
                                 : found.x >= line.right[i] ? int64_t(found.x) - line.right[i] + 1
                                                            : 0;
        if (distance < bestDistance) {
            bestDistance = distance;
            found.cluster = i;
        }
    }
    return found;
}

size_t TextInputLayout::clusterAt(int32_t x, int32_t y) const {
    if (laidOut.empty()) return 0;
    const Hit found = hit(x, y);
    const Line& line = laidOut[found.line];
    return line.start + (found.cluster == SIZE_MAX ? 0 : found.cluster);
}

size_t TextInputLayout::positionAt(int32_t x, int32_t y) const {
    if (laidOut.empty()) return 0;
    const Hit found = hit(x, y);
    const Line& line = laidOut[found.line];
    if (found.cluster == SIZE_MAX) return line.start;
    const size_t cluster = found.cluster;
    size_t end = cluster + 1;
    while (end < line.text.size() && !line.boundaries[end]) ++end;
    // Its leading half puts the caret before it, its trailing half after it.
    const bool leftHalf = int64_t(found.x) * 2 < int64_t(line.left[cluster]) + line.right[cluster];
    // In a right-to-left cluster the leading half is the right one, so the test is turned round.
    const bool before = line.runsRightToLeft[cluster] ? !leftHalf : leftHalf;
    return line.start + (before ? cluster : end);
}

std::vector<TextInputLayout::Span> TextInputLayout::spansOf(size_t from, size_t to) const {
    std::vector<Span> spans;
    for (size_t lineIndex = 0; lineIndex < laidOut.size(); ++lineIndex) {
        const Line& line = laidOut[lineIndex];
        const size_t lineEnd = line.start + line.text.size();
        if (to <= line.start || from >= lineEnd + 1) continue;
        std::vector<std::pair<int32_t, int32_t>> pieces;
        // Only the first code point of a grapheme cluster adds a piece, as the others repeat its
        // edges; a range that starts inside a cluster leaves that cluster out.
        for (size_t i = std::max(from, line.start) - line.start; i < std::min(to, lineEnd) - line.start; ++i)
            if (line.boundaries[i]) pieces.emplace_back(line.left[i], line.right[i]);
        // Pieces come in text order, which differs from screen order in mixed-direction lines.
        // Sorting puts neighbours side by side so touching ones merge; one range may still give
        // several spans on a line.
        std::sort(pieces.begin(), pieces.end());
        const int32_t left = lineLeft(lineIndex);
        for (const auto& [pieceLeft, pieceRight] : pieces) {
            if (!spans.empty() && spans.back().line == lineIndex && spans.back().right >= left + pieceLeft)
                spans.back().right = std::max(spans.back().right, left + pieceRight);
            else
                spans.push_back(Span{left + pieceLeft, left + pieceRight, lineIndex});
        }
    }
    return spans;
}

// Zero or negative: the scroll that brings the far left end of the widest right-to-left line into
// view.
int32_t TextInputLayout::contentLeft() const {
    int32_t most = 0;
    for (const Line& line : laidOut)
        if (line.rightToLeft) most = std::min(most, areaWidth() - line.width);
    return most;
}

int32_t TextInputLayout::contentRight() const {
    int32_t most = areaWidth();
    for (const Line& line : laidOut)
        if (!line.rightToLeft) most = std::max(most, line.width);
    return most;
}

bool TextInputLayout::isScrolledOrOverflowing() const {
    return scrollX != 0 || firstLine != 0 || contentLeft() < 0 || contentRight() > areaWidth() ||
           int64_t(laidOut.size()) > visibleLines();
}

void TextInputLayout::scrollToShow(size_t position) {
    if (laidOut.empty()) return;
    const size_t line = lineOf(position);
    const size_t index = std::min(position - laidOut[line].start, laidOut[line].text.size());
    // The caret's place without scroll or padding, so that it can be compared with scrollX
    // directly.
    const int32_t caret = (laidOut[line].rightToLeft ? areaWidth() - laidOut[line].width : 0) +
                          caretInLine(laidOut[line], index);
    // contentLeft is at most 0 and contentRight at least areaWidth, so the bounds are in order.
    // Clamping first pulls the view back when the text has become shorter.
    scrollX = std::clamp(scrollX, contentLeft(), contentRight() - areaWidth());
    if (caret < scrollX) scrollX = caret;
    else if (caret > scrollX + areaWidth()) scrollX = caret - areaWidth();

    const size_t visible = size_t(visibleLines());
    const size_t lastFirst = laidOut.size() > visible ? laidOut.size() - visible : 0;
    firstLine = std::min(firstLine, lastFirst);
    if (line < firstLine) firstLine = line;
    else if (line >= firstLine + visible) firstLine = line - visible + 1;
}

} // namespace kestrel
