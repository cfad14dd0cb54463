/*
 * Splits text into one string per character, so that edits go by character index rather than byte
 * offset, and joins the pieces to get the text back. Text to be inserted is split the same way
 * first, then its characters are spliced in.
 */
#include "core/Utf8CharVector.h"

#include <cstring>

#include "core/TextEncoding.h"

namespace kestrel {

Utf8CharVector::Utf8CharVector(const std::string& text) { replaceAll(text); }

void Utf8CharVector::replaceAll(const std::string& text) {
    characters_.clear();
    // The old content is already gone here, so a count of 0 leaves an empty vector and the loop
    // below needs no legality check of its own.
    if (utf8CharacterCount(text.c_str()) == 0) return;
    const char* cursor = text.c_str();
    const char* end = cursor + std::strlen(cursor);
    while (cursor < end) {
        const auto length = static_cast<size_t>(utf8SequenceLength(static_cast<uint8_t>(*cursor)));
        characters_.emplace_back(cursor, length);
        // The lead byte alone gives the step: a two-byte character advances the cursor by 2.
        cursor += length;
    }
}

size_t Utf8CharVector::count() const { return characters_.size(); }

const std::vector<Utf8Char>& Utf8CharVector::characters() const { return characters_; }

std::string Utf8CharVector::joined() const {
    std::string text;
    for (const Utf8Char& character : characters_) text += character;
    return text;
}

bool Utf8CharVector::eraseAt(size_t index) {
    if (index >= characters_.size()) return false;
    characters_.erase(characters_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool Utf8CharVector::insertAt(size_t index, const Utf8CharVector& other) {
    if (index > characters_.size()) return false;
    characters_.insert(characters_.begin() + static_cast<std::ptrdiff_t>(index), other.characters_.begin(),
                       other.characters_.end());
    return true;
}

bool Utf8CharVector::insertTextAt(size_t index, const std::string& text) {
    return insertAt(index, Utf8CharVector(text));
}

} // namespace kestrel
