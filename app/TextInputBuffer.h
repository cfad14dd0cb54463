#pragma once
// The text of the input box while it is edited, with its caret and selection,
// as the platform's text field edits it: the caret stands between grapheme
// clusters and Left and Right move it in visual order (right-to-left text and
// runs are ordered by the bidirectional algorithm, each line's direction that
// of its first strong character); text goes in at the caret in place of the
// selection; BackSpace and Delete take what the platform's field takes. The
// length limit counts UTF-16 units, as script strings count them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/CanvasTextRuns.h"
#include "text/CaretPositions.h"

namespace kestrel {

class TextInputBuffer {
public:
    // Starts over with `text`, the caret at its end; a limit of 0 or less
    // means no limit. The text is kept whole even when it is longer.
    void reset(const std::string& text, int32_t maxLength, bool multiLine, bool password);

    // Edits: each returns true when the text changed. What is typed, committed
    // or pasted goes in at the caret in place of the selection, as many of its
    // characters as fit, and the caret follows it.
    bool insertCharacter(char32_t character);
    // Typed or committed text; control characters are left out.
    bool insertText(const std::u32string& text);
    bool insertLineBreak();
    // Text from the clipboard: line breaks of any convention become the box's
    // own in a multi-line box, while a single-line box takes the first line;
    // other control characters are left out.
    bool paste(const std::u32string& text);
    // BackSpace: the selection, or what is before the caret: the cluster, or
    // its last character, as CaretPositions.h tells.
    bool eraseBackward();
    // Delete: the selection, or the cluster after the caret.
    bool eraseForward();
    bool eraseSelection();
    // `count` characters from `offset` characters after the point where
    // typing goes in (the selection's start; negative: before it), as far as
    // the text reaches: what an input method that read the text before that
    // point asks to delete. The point stays before what follows it.
    bool eraseAroundInsertionPoint(int64_t offset, size_t count);

    // Caret moves: each returns true when the caret or the selection changed.
    // With `extend` the selection's other end stays where it was; without it
    // a move ends the selection.
    // Left (-1) or Right (+1) on the screen, one cluster; past the end of a
    // line of a multi-line box to the next or previous line. Without `extend`
    // a selection collapses instead: to its end drawn on that side in a
    // single-line box, to its start (Left) or end (Right) in a multi-line one.
    bool moveVisually(int direction, bool extend);
    // To the start of the word before the caret (-1) or the end of the one after it (+1).
    bool moveByWord(int direction, bool extend);
    bool moveToLineStart(bool extend);
    bool moveToLineEnd(bool extend);
    bool moveToTextStart(bool extend);
    bool moveToTextEnd(bool extend);
    // Puts the caret at a code point index (moved to the cluster boundary at or before it).
    bool moveTo(size_t index, bool extend);
    bool selectAll();
    // The word (or run of spaces, or of other characters) the code point at the index belongs to.
    bool selectWordAt(size_t index);

    size_t caret() const { return caretIndex; }
    size_t anchor() const { return anchorIndex; }
    bool hasSelection() const { return caretIndex != anchorIndex; }
    size_t selectionStart() const { return caretIndex < anchorIndex ? caretIndex : anchorIndex; }
    size_t selectionEnd() const { return caretIndex < anchorIndex ? anchorIndex : caretIndex; }
    std::u32string selectedCharacters() const;

    // The UTF-16 units text put in place of the selection may have; SIZE_MAX without a limit.
    size_t room() const;

    const std::string& text() const { return utf8; }
    const std::u32string& characters() const { return content; }
    // What the box shows: the text, or one '*' per character for a password.
    std::u32string displayedCharacters() const;
    std::string displayedText() const;
    bool isMultiLine() const { return multiLine; }
    bool isPassword() const { return password; }

    // The line of a multi-line box the index lies in (a single-line box is one line).
    size_t lineStart(size_t index) const;
    size_t lineEnd(size_t index) const;
    // Whether a caret may stand at the index: a cluster boundary.
    bool isCaretPosition(size_t index) const;
    // The line's paragraph direction, as the box draws it: right to left when
    // its first strong character is.
    bool lineRunsRightToLeft(size_t index) const;

private:
    // Replaces [start, end) with the text, cut to what the limit leaves room
    // for; true when the text changed.
    bool replace(size_t start, size_t end, const std::u32string& text);
    bool setCaret(size_t index, bool extend);
    size_t previousCaretPosition(size_t index) const;
    size_t nextCaretPosition(size_t index) const;
    // Where a caret may stand in the line that starts there, kept until the text changes.
    const CaretPositions& lineCarets(size_t lineStart) const;
    void changed();

    std::u32string content;
    std::string utf8;
    size_t caretIndex = 0;
    size_t anchorIndex = 0;
    int32_t maxLength = 0;
    bool multiLine = false;
    bool password = false;
    mutable size_t caretsLine = SIZE_MAX;
    mutable CaretPositions carets;
    mutable TextRunSplitter splitter;
    mutable std::vector<TextRun> runs;
    mutable std::vector<uint16_t> noFaces;
    mutable std::vector<size_t> visualOrder;
};

// The UTF-8 bytes of one code point; empty for surrogates and values above U+10FFFF.
std::string utf8OfCodePoint(char32_t character);

// The caret positions of a line (0 to its length) in the order they lie on
// the screen from left to right, as the platform's text layout places its
// strong caret: by the visual order of the line laid out by the bidirectional
// algorithm in the paragraph direction given, each position at the edge of
// the character before it when that runs in the paragraph's direction, else
// at the edge of the character after it.
void caretPositionsLeftToRight(const char32_t* line, size_t length, bool rightToLeft, TextRunSplitter& splitter,
                               std::vector<TextRun>& runs, std::vector<uint16_t>& faces, std::vector<size_t>& order);

} // namespace kestrel
