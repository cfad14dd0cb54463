#pragma once
// A UTF-8 text held one character per element, for editing by character index.
#include <cstddef>
#include <string>
#include <vector>

namespace kestrel {

// The bytes of one UTF-8 character.
using Utf8Char = std::string;

class Utf8CharVector {
public:
    Utf8CharVector() = default;
    explicit Utf8CharVector(const std::string& text);

    // Replaces the content with the characters of text (up to a NUL); a text
    // that is not legal UTF-8 leaves the vector empty.
    void replaceAll(const std::string& text);
    size_t count() const;
    const std::vector<Utf8Char>& characters() const;
    std::string joined() const;
    // False when index >= count.
    bool eraseAt(size_t index);
    // Inserts before index (count appends); false when index > count.
    bool insertAt(size_t index, const Utf8CharVector& other);
    bool insertTextAt(size_t index, const std::string& text);

private:
    std::vector<Utf8Char> characters_;
};

} // namespace kestrel
