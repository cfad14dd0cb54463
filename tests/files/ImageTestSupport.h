#pragma once
// Helpers for the image tests: a scratch folder, file bytes, fixtures made with
// ImageMagick, and ImageMagick's own decode of a file as the reference.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Ref.h"
#include "files/Image.h"

namespace kestrel::testing {

using Bytes = std::vector<unsigned char>;

// A fresh folder under the system's temporary folder, removed with its files.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    std::string file(const std::string& name) const { return root + "/" + name; }

private:
    std::string root;
};

Bytes readBytes(const std::string& path);
void writeBytes(const std::string& path, const Bytes& bytes);
bool fileExists(const std::string& path);

// Runs a shell command made only of test-chosen words; returns its standard
// output, or fails the test when it exits non-zero.
Bytes runCommand(const std::string& command);

// A width × height RGBA pattern with varied colours and alpha.
Bytes makePattern(int32_t width, int32_t height);

// Writes the RGBA pixels through ImageMagick: `convert <raw> <options> <path>`.
void convertRgba(const Bytes& rgba, int32_t width, int32_t height, const std::string& options,
                 const std::string& path, const ScratchFolder& scratch);

// ImageMagick's decode of a file as 8-bit samples of the map ("rgba", "rgb", "gray").
Bytes referencePixels(const std::string& path, const std::string& map);

// The largest difference between two equally long buffers, or -1 for a length mismatch.
int maxDifference(const unsigned char* actual, size_t actualLength, const Bytes& expected);

// Owns one reference of an image.
struct ImageHandle {
    ImageHandle() : image(new Image) {}
    ~ImageHandle() { image->dropReference(); }
    Image* operator->() const { return image; }
    Image* image;
};

bool decodes(const Bytes& bytes);

} // namespace kestrel::testing
