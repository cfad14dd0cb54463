/*
 * Makes image fixtures and reference pixels by running ImageMagick through the shell, for
 * comparison with the engine's own decode. Pixels from makePattern pass through convertRgba into a
 * file in a ScratchFolder; referencePixels has ImageMagick decode a file to raw samples, and
 * maxDifference sets them against a decoded buffer. Paths are put between single quotes in the
 * commands, so they must not contain one.
 */
#include "ImageTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace kestrel::testing {

ScratchFolder::ScratchFolder()
{
    // mkdtemp writes the final name into this array, so it must be writable. On failure root stays
    // empty, which keeps the destructor from running rm.
    char pattern[] = "/tmp/kestrel-image-XXXXXX";
    const char* made = mkdtemp(pattern);
    root = made ? made : "";
    EXPECT_FALSE(root.empty());
}

ScratchFolder::~ScratchFolder()
{
    if (!root.empty())
        std::system(("rm -rf '" + root + "'").c_str());
}

Bytes readBytes(const std::string& path)
{
    // A file that cannot be opened reads as empty bytes.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool fileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

Bytes runCommand(const std::string& command)
{
    Bytes output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    unsigned char chunk[65536];
    size_t count;
    // Reads to the end before pclose, so a command with much output is not cut off.
    while ((count = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.insert(output.end(), chunk, chunk + count);
    const int status = pclose(pipe);
    // Not fatal: the caller still gets the output read so far.
    EXPECT_EQ(status, 0) << command;
    return output;
}

Bytes makePattern(int32_t width, int32_t height)
{
    Bytes rgba(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            unsigned char* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / std::max(width - 1, 1));
            // The max keeps a side of one pixel from dividing by zero.
            p[1] = uint8_t(y * 255 / std::max(height - 1, 1));
            p[2] = uint8_t((x * 37 + y * 91) & 0xFF);
            // Every fifth diagonal is fully transparent; the others fall towards half. In 8 x 8, x
            // + y = 14 gives 255 - 255 / 2 = 128.
            p[3] = (x + y) % 5 == 0 ? 0 : uint8_t(255 - ((x + y) * 255 / std::max(width + height - 2, 1)) / 2);
        }
    }
    return rgba;
}

void convertRgba(const Bytes& rgba, int32_t width, int32_t height, const std::string& options,
                 const std::string& path, const ScratchFolder& scratch)
{
    const std::string raw = scratch.file("source.rgba");
    writeBytes(raw, rgba);
    runCommand("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " -depth 8 rgba:'" + raw
               + "' " + options + " '" + path + "'");
}

Bytes referencePixels(const std::string& path, const std::string& map)
{
    return runCommand("convert '" + path + "' -depth 8 " + map + ":-");
}

int maxDifference(const unsigned char* actual, size_t actualLength, const Bytes& expected)
{
    // A null buffer also gives -1, even against empty expected bytes.
    if (!actual || actualLength != expected.size())
        return -1;
    int worst = 0;
    for (size_t i = 0; i < actualLength; ++i)
        worst = std::max(worst, std::abs(int(actual[i]) - int(expected[i])));
    return worst;
}

bool decodes(const Bytes& bytes)
{
    ImageHandle image;
    return image->initWithEncodedData(bytes.data(), int32_t(bytes.size()));
}

} // namespace kestrel::testing
