// "jsb"."loadImage" and "jsb"."saveImageData": files, data URLs and texture
// containers decoded on the image threads and described on a later frame,
// compared with ImageMagick's decode of the same file; RGBA expansion of
// one-byte-per-channel formats; failures and clean-up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "tests/support/LocalPorts.h"
#include "tests/support/StripImageFiles.h"
#include "core/Scheduler.h"
#include "files/FileUtils.h"
#include "files/TextureDeviceSupport.h"
#include "scripting/manual/GlobalBindings.h"
#include "scripting/manual/ImageLoading.h"

namespace kestrel::test {
namespace {

using Bytes = std::vector<unsigned char>;

// Runs a shell command and collects its standard output to the end. The bytes are appended with
// their length, so zero bytes in binary output survive. The exit status is not passed on: a
// command that fails shows as empty or short output, and a pipe that cannot be opened gives an
// empty string.
std::string commandOutput(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return output;
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, read);
    return output;
}

// A file that cannot be opened gives an empty vector and no error. The tests of refused saves use
// this to find that nothing was written.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before another process or an image thread opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// ImageMagick's own decode of a file, as 8-bit RGBA.
Bytes magickRgba(const std::string& path) {
    // Messages of the tool are dropped, so a failed decode comes back empty; a caller comparing
    // pixels has to check the size first.
    const std::string text = commandOutput("convert '" + path + "' -depth 8 rgba:- 2>/dev/null");
    return Bytes(text.begin(), text.end());
}

// Raw pixels of `channels` bytes each, turned into a file by ImageMagick.
std::string magickEncode(const std::string& path, const char* rawKind, int width, int height, const Bytes& pixels,
                         const std::string& options = "") {
    // Raw pixels carry no header, so the size, depth and channel order have to be given on the
    // command line. The options stand after the input because they steer the encoding of the
    // output, such as its colour type or quality.
    const std::string raw = path + ".raw";
    writeFile(raw, pixels);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::system(("convert -size " + size + " -depth 8 " + rawKind + ":'" + raw + "' " + options + " '" + path +
                 "' 2>/dev/null")
                    .c_str());
    return path;
}

Bytes patternPixels(int count, int channels) {
    Bytes pixels(static_cast<size_t>(count) * channels);
    // Gives 11, 48, 85, 122 and so on, wrapping at 256: byte 7 is 270, stored as 14. The step is
    // odd, so the sequence repeats only after 256 bytes, and swapped channels or shifted rows show
    // up. With four channels the alpha varies too; the first pixel has 122.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i * 37 + 11) & 0xFF);
    return pixels;
}

void putLittle32(Bytes& bytes, size_t at, uint32_t value) {
    // Writes the lowest byte first on any host: 0x83F1 becomes F1 83 00 00. The vector must
    // already reach at + 4, as nothing grows here; both callers size their header beforehand.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// A version 3 PVR of one level with the given channel names and bits.
Bytes pvr3(const char (&channels)[4], const unsigned char (&bits)[4], uint32_t width, uint32_t height,
           const Bytes& pixels) {
    // The header takes 52 bytes and the pixels follow at once. Fields not written below stay zero.
    // Mind the order: the height comes before the width.
    Bytes file(52, 0);
    std::memcpy(file.data(), "PVR\x03", 4);
    std::memcpy(file.data() + 8, channels, 4);
    std::memcpy(file.data() + 12, bits, 4);
    putLittle32(file, 24, height);
    putLittle32(file, 28, width);
    putLittle32(file, 32, 1);
    putLittle32(file, 36, 1);
    putLittle32(file, 40, 1);
    putLittle32(file, 44, 1);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// A DXT1 DDS of 4 × 4 pixels with two levels of one block each.
Bytes dxt1WithTwoLevels() {
    Bytes file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    putLittle32(file, 4, 124);
    putLittle32(file, 12, 4);
    putLittle32(file, 16, 4);
    putLittle32(file, 28, 2);
    std::memcpy(file.data() + 84, "DXT1", 4);
    // A DXT1 block takes 8 bytes, and the 2 × 2 second level still needs a whole block, so the two
    // levels make 16 bytes. The mipmap offsets 0 and 8 expected later rest on this.
    const Bytes blocks = patternPixels(16, 1);
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

class ImageLoadingTest : public EngineTest {
protected:
    void SetUp() override {
        // Created once and then kept for the tests that follow. The fixture holds its own
        // reference, so a test can take the scheduler away from the engine and later give back the
        // same one.
        if (!engineScheduler()) setEngineScheduler(std::make_shared<Scheduler>());
        scheduler = engineScheduler();
        folder = ::testing::TempDir() + "image_loading/";
        std::system(("mkdir -p '" + folder + "'").c_str());
        se::ScriptEngine::getInstance()->addRegisterCallback(registerGlobalBindings);
        EngineTest::SetUp();
    }

    // Starts a load whose callback records its arguments; the callback must
    // not run before a later frame.
    void startLoad(const std::string& path) {
        // The counter is read at the end of the same script, so a callback made inside loadImage
        // would already give 1. The path is pasted into a single-quoted literal and must hold no
        // quote or backslash. The done flag is set last, after the arguments are stored.
        const se::Value calls = eval("globalThis.calls = 0; globalThis.done = false; jsb.loadImage('" + path +
                                     "', function() { calls++; globalThis.args = Array.from(arguments);"
                                     " globalThis.done = true; }); calls");
        EXPECT_EQ(calls.toInt32(), 0) << path;
    }

    // Runs frames of about 2 ms until the callback ran (timers, such as the
    // downloader's polling, see the time pass); false when it never did.
    bool runFramesUntilCalledBack(int frames = 2000) {
        // With the default of 2000 frames the wait is at least four seconds. Both clocks have to
        // move: the scheduler's for timers, and real time for the image threads, which run beside
        // this one.
        for (int frame = 0; frame < frames; ++frame) {
            scheduler->advance(0.002f);
            if (eval("globalThis.done").toBoolean()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Loads the path and returns the number of callback arguments.
    int loadAndWait(const std::string& path, int frames = 2000) {
        // The recorded args are a script global that startLoad does not reset. The count returned
        // belongs to this load only if the callback ran, hence the expectation before it.
        startLoad(path);
        EXPECT_TRUE(runFramesUntilCalledBack(frames)) << path;
        return eval("args.length").toInt32();
    }

    // Reads from the latest recorded callback, so a load that called back with at least one
    // argument must come first.
    uint32_t imageField(const char* name) { return eval(std::string("args[0].") + name).toUint32(); }

    Bytes imageData() {
        se::ScopedHandleScope scope;
        se::Value data = eval("args[0].data");
        if (!data.isObject()) return {};
        uint8_t* bytes = nullptr;
        size_t length = 0;
        if (!data.toObject()->getTypedArrayData(&bytes, &length)) return {};
        // Copies the pixels out, because the pointer refers to memory owned by the script's array.
        // Data that is null or no typed array gives an empty vector.
        return Bytes(bytes, bytes + length);
    }

    std::shared_ptr<Scheduler> scheduler;
    std::string folder;
};

int largestDifference(const Bytes& a, const Bytes& b) {
    int largest = 0;
    // Compares the common length and ignores the rest, so the sizes have to be checked separately.
    // The bytes are widened to int before the subtraction: 3 and 250 differ by 247, with no
    // wrap-around.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

TEST_F(ImageLoadingTest, DecodedImagesMatchAnIndependentDecode) {
    struct Case {
        const char* name;
        const char* rawKind;
        int channels;
        const char* options;
        int tolerance;
        bool alphaInSource;
    };
    // PNG is lossless and must match exactly. JPEG decoders may round differently, so those rows
    // allow a difference of 2 per byte.
    const Case cases[] = {
        {"rgba.png", "rgba", 4, "", 0, true},
        {"rgb.png", "rgb", 3, "-define png:color-type=2", 0, false},
        {"gray.png", "gray", 1, "-define png:color-type=0", 0, false},
        {"photo.jpg", "rgb", 3, "-quality 90", 2, false},
        {"gray.jpg", "gray", 1, "-quality 90", 2, false},
    };
    // Neither side is a multiple of 8, so the JPEG rows also cover blocks that the image fills in
    // part.
    const int width = 9;
    const int height = 5;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string path = magickEncode(folder + each.name, each.rawKind, width, height,
                                              patternPixels(width * height, each.channels), each.options);
        const Bytes expected = magickRgba(path);
        // 9 × 5 pixels of four bytes make 180. An empty result would mean the reference decode
        // failed, and comparing against it would prove nothing.
        ASSERT_EQ(expected.size(), size_t(width * height * 4));

        ASSERT_EQ(loadAndWait(path), 1);
        EXPECT_EQ(imageField("width"), uint32_t(width));
        EXPECT_EQ(imageField("height"), uint32_t(height));
        EXPECT_EQ(imageField("glFormat"), 0x1908u);
        EXPECT_EQ(imageField("glInternalFormat"), 0x1908u);
        EXPECT_EQ(imageField("glType"), 0x1401u);
        EXPECT_EQ(imageField("bpp"), 32u);
        // Describes the pixels handed to script, not the file: RGB and gray sources also arrive as
        // four channels, with the same formats and 32 bits as the RGBA one.
        EXPECT_TRUE(eval("args[0].hasAlpha").toBoolean());
        EXPECT_FALSE(eval("args[0].compressed").toBoolean());
        EXPECT_FALSE(eval("'mipmaps' in args[0]").toBoolean());
        const Bytes pixels = imageData();
        ASSERT_EQ(pixels.size(), expected.size());
        EXPECT_LE(largestDifference(pixels, expected), each.tolerance);
    }
}

TEST_F(ImageLoadingTest, DataUrlAndFileUrlReachTheSameImage) {
    const std::string path = magickEncode(folder + "small.png", "rgba", 4, 3, patternPixels(12, 4));
    const Bytes expected = magickRgba(path);
    // Line wrapping is switched off with -w0, since a line break would end the script literal the
    // text is pasted into.
    const std::string base64 = commandOutput("base64 -w0 '" + path + "'");

    ASSERT_EQ(loadAndWait("data:image/png;base64," + base64), 1);
    EXPECT_EQ(imageField("width"), 4u);
    EXPECT_EQ(imageData(), expected);

    FileUtils::getInstance()->addSearchPath(folder, true);
    ASSERT_EQ(loadAndWait("file://small.png"), 1);
    EXPECT_EQ(imageData(), expected);
}

TEST_F(ImageLoadingTest, EmptyPathCallsBackAtOnceWithoutArguments) {
    // Done without startLoad, which expects no callback before a later frame. Starting from -1
    // tells a callback without arguments (0) from none at all.
    EXPECT_EQ(eval("var n = -1; jsb.loadImage('', function() { n = arguments.length; }); n").toInt32(), 0);
}

TEST_F(ImageLoadingTest, RefusedRequestsNeverCallBack) {
    struct Case {
        std::string path;
        std::string line;
    };
    // These requests are refused within the call, and an empty base64 payload counts as a failed
    // decode. The missing file is a relative path; an absolute path to a missing file gets past
    // this point and calls back without arguments, as the next test has it.
    const Case cases[] = {
        {"data:image/png;base64,***", "Decode base64 image data failed!"},
        {"data:image/png;base64,", "Decode base64 image data failed!"},
        {"no_such_folder/missing.png", "File (no_such_folder/missing.png) doesn't exist!"},
    };
    for (const Case& each : cases) {
        log.clear();
        startLoad(each.path);
        EXPECT_NE(log.errorText.find("): " + each.line + "\n"), std::string::npos) << each.path << "\n" << log.errorText;
        EXPECT_NE(log.errorText.find("[ERROR] Failed to invoke js_loadImage"), std::string::npos);
        // Twenty frames give a wrongly queued callback the chance to run before its absence is
        // checked.
        for (int frame = 0; frame < 20; ++frame) scheduler->advance(0.0f);
        EXPECT_FALSE(eval("globalThis.done").toBoolean()) << each.path;
    }
    log.clear();
    eval("jsb.loadImage('a.png', 5)");
    EXPECT_NE(log.errorText.find("js_loadImage : Error processing arguments"), std::string::npos);
}

TEST_F(ImageLoadingTest, UnreadableImagesCallBackWithoutArguments) {
    const std::string notAnImage = folder + "text.png";
    writeFile(notAnImage, Bytes{'h', 'e', 'l', 'l', 'o'});
    std::string truncated = magickEncode(folder + "cut.png", "rgba", 16, 16, patternPixels(256, 4));
    Bytes head = readFile(truncated);
    // Half of a valid PNG still begins with the right signature, so the decoder recognises it and
    // fails later than with the plain text file.
    head.resize(head.size() / 2);
    truncated = folder + "half.png";
    writeFile(truncated, head);
    for (const std::string& path : {notAnImage, truncated, folder + "absent.png"}) {
        log.clear();
        EXPECT_EQ(loadAndWait(path), 0) << path;
        EXPECT_NE(log.errorText.find("): initWithImageFile: " + path + " failed!\n"), std::string::npos)
            << log.errorText;
    }
}

// A download that cannot connect (a local port nobody listens on) calls back
// with only the error object.
TEST_F(ImageLoadingTest, RemoteImagesCallBackWithAnErrorMessage) {
    const ClosedPort closed;
    for (const char* scheme : {"http", "https"}) {
        const std::string url = closed.url(scheme) + "a.png";
        log.clear();
        // One argument, the error object, is what separates a failed download from an unreadable
        // file, which passes none. The log line is the same for both.
        ASSERT_EQ(loadAndWait(url), 1) << url;
        EXPECT_FALSE(eval("'width' in args[0]").toBoolean());
        EXPECT_NE(eval("args[0].errorMsg").toString(), "");
        EXPECT_NE(log.errorText.find("initWithImageFile: " + url + " failed!"), std::string::npos) << log.errorText;
    }
}

// Without the image threads or the engine's scheduler nothing could finish a
// load later: it calls back at once, a remote image with the error object
// like a failed download, a file with no arguments like an unreadable one,
// and loading works again once both are back.
TEST_F(ImageLoadingTest, LoadsThatCannotRunCallBackAtOnceWithAnError) {
    const std::string png = magickEncode(folder + "waiting.png", "rgba", 2, 2, patternPixels(4, 4));
    const ClosedPort closed;
    const std::string urls[] = {closed.url("http") + "a.png", closed.url("https") + "b.png"};
    // Each entry names what is removed and how to remove and restore it. The functions take the
    // scheduler as a parameter because plain function pointers cannot hold a captured one.
    struct Missing {
        const char* what;
        void (*take)(std::shared_ptr<Scheduler>);
        void (*restore)(std::shared_ptr<Scheduler>);
    };
    const Missing cases[] = {
        {"scheduler", [](std::shared_ptr<Scheduler>) { setEngineScheduler(nullptr); },
         [](std::shared_ptr<Scheduler> kept) { setEngineScheduler(kept); }},
        {"image threads", [](std::shared_ptr<Scheduler>) { dropImagePool(); },
         [](std::shared_ptr<Scheduler>) { startImagePool(); }},
    };
    for (const Missing& missing : cases) {
        SCOPED_TRACE(missing.what);
        missing.take(scheduler);
        for (const std::string& path : {urls[0], urls[1], png}) {
            log.clear();
            // Loading and counting happen in one script, with args set to null first: -1 means the
            // callback did not come at once, otherwise the result is its number of arguments.
            const se::Value count = eval("globalThis.args = null; jsb.loadImage('" + path +
                                         "', function() { globalThis.args = Array.from(arguments); });"
                                         " args === null ? -1 : args.length");
            const bool remote = path != png;
            EXPECT_EQ(count.toInt32(), remote ? 1 : 0) << path;
            // The error object exists only when one argument came; without this test a wrong count
            // would lead to a script error on top of the failed expectation.
            if (remote && count.toInt32() == 1) {
                EXPECT_NE(eval("String(args[0].errorMsg)").toString(), "") << path;
                EXPECT_FALSE(eval("'width' in args[0]").toBoolean()) << path;
            }
            EXPECT_NE(log.errorText.find("): initWithImageFile: " + path + " failed!\n"), std::string::npos)
                << log.errorText;
        }
        missing.restore(scheduler);
        // This load needs frames again, so it passes only when the restored part really works; its
        // width of 2 also replaces the args left by the failures.
        ASSERT_EQ(loadAndWait(png), 1);
        EXPECT_EQ(imageField("width"), 2u);
    }
}

TEST_F(ImageLoadingTest, ByteChannelFormatsExpandToRgba) {
    struct Case {
        const char* name;
        char channels[4];
        unsigned char bits[4];
        Bytes source;
        Bytes rgba;
    };
    // A single channel is copied into all three colours with alpha 255, and that includes the
    // alpha-only format: 7 becomes 7, 7, 7, 255. With luminance and alpha the second byte is kept
    // as alpha: 1, 2 becomes 1, 1, 1, 2.
    const Case cases[] = {
        {"luminance", {'l', 0, 0, 0}, {8, 0, 0, 0}, {10, 200}, {10, 10, 10, 255, 200, 200, 200, 255}},
        {"alpha", {'a', 0, 0, 0}, {8, 0, 0, 0}, {7, 9}, {7, 7, 7, 255, 9, 9, 9, 255}},
        {"luminance alpha", {'l', 'a', 0, 0}, {8, 8, 0, 0}, {1, 2, 3, 4}, {1, 1, 1, 2, 3, 3, 3, 4}},
        {"rgb", {'r', 'g', 'b', 0}, {8, 8, 8, 0}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Levels are stored at least 2 × 2, so a 2 × 1 image has room for four pixels.
        Bytes source = each.source;
        // Doubling adds zero bytes for the second row. They must not reach the result, which
        // covers the 2 × 1 image: two pixels, 8 bytes.
        source.resize(source.size() * 2);
        Image* image = new Image();
        const Bytes file = pvr3(each.channels, each.bits, 2, 1, source);
        ASSERT_TRUE(image->initWithEncodedData(file.data(), int32_t(file.size())));
        ImageInfo info;
        ASSERT_TRUE(describeImage(*image, &info));
        EXPECT_EQ(info.glFormat, 0x1908u);
        EXPECT_EQ(info.glInternalFormat, 0x1908u);
        EXPECT_EQ(info.bpp, 32);
        EXPECT_TRUE(info.hasAlpha);
        // Asserted before the next line, which reads that many bytes from the pointer.
        ASSERT_EQ(info.length, 8u);
        EXPECT_EQ(Bytes(info.data.get(), info.data.get() + info.length), each.rgba);
        image->dropReference();
    }
}

// The script receives gray files as RGBA, so the budget judges them as such:
// one row past it fails like an unreadable file, the budget itself arrives
// whole. Its pixels are the image's own, taken over: the image keeps none.
TEST_F(ImageLoadingTest, GrayFilesAreLoadedWithinTheBudgetOfTheirRgba) {
    const std::string over = folder + "over.png";
    // As RGBA, 8192 × 8192 pixels take 268435456 bytes, and this image needs 32768 more for its
    // extra row. Judged by its one gray byte per pixel it would be a quarter of that size and
    // would pass.
    writeFile(over, stripPng(8192, 8193));
    log.clear();
    EXPECT_EQ(loadAndWait(over), 0);
    EXPECT_NE(log.errorText.find("): initWithImageFile: " + over + " failed!\n"), std::string::npos) << log.errorText;

    const std::string within = folder + "within.png";
    writeFile(within, stripPng(8192, 8192));
    // A large decode: guarded by a minute of frames on a loaded machine.
    ASSERT_EQ(loadAndWait(within, 30000), 1);
    EXPECT_EQ(imageField("width"), 8192u);
    EXPECT_EQ(imageField("height"), 8192u);
    // Checked in script, because imageData() would copy the whole 256 MiB into a vector.
    EXPECT_EQ(eval("args[0].data.length").toUint32(), 8192u * 8192u * 4u);
    // Row 300 holds 300 % 251 = 49 in each colour, alpha 255; the last row 8191 % 251 = 159.
    EXPECT_EQ(eval("Array.from(args[0].data.subarray(300 * 8192 * 4, 300 * 8192 * 4 + 4)).join()").toString(),
              "49,49,49,255");
    EXPECT_EQ(eval("Array.from(args[0].data.subarray(-4)).join()").toString(), "159,159,159,255");
    // Drops the script's reference to the large array so that it can be collected.
    eval("args = null");

    Image* image = new Image();
    const Bytes small = stripPng(3, 2);
    ASSERT_TRUE(image->initWithEncodedData(small.data(), int32_t(small.size())));
    ImageInfo info;
    ASSERT_TRUE(describeImage(*image, &info));
    // After the description the pixels belong to info and the image has none left. Code that still
    // needs them from the image has to read them before calling describeImage.
    EXPECT_EQ(image->getData(), nullptr);
    // Row 0 of the strip image holds 0 and row 1 holds 1, three pixels each, with alpha 255 added.
    EXPECT_EQ(Bytes(info.data.get(), info.data.get() + info.length),
              Bytes({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 1, 1, 255, 1, 1, 1, 255, 1, 1, 1, 255}));
    image->dropReference();
}

TEST_F(ImageLoadingTest, ImagesThatCannotBeExpandedCallBackWithoutData) {
    // BGRA has no RGBA expansion; a luminance image whose data is shorter
    // than its size must not be read past its end.
    setTextureDeviceSupport({false, false, true, true});
    const Bytes bgra = pvr3({'b', 'g', 'r', 'a'}, {8, 8, 8, 8}, 2, 2, patternPixels(4, 4));
    // A 4 × 4 luminance image needs 16 bytes, but 3 are supplied. Its header is accepted, so the
    // shortage has to be noticed during the expansion.
    const Bytes shortLuminance = pvr3({'l', 0, 0, 0}, {8, 0, 0, 0}, 4, 4, Bytes{1, 2, 3});
    struct Case {
        const char* name;
        const Bytes* file;
        uint32_t side;
    };
    for (const Case& each : {Case{"bgra.pvr", &bgra, 2}, Case{"short.pvr", &shortLuminance, 4}}) {
        SCOPED_TRACE(each.name);
        Image* image = new Image();
        ASSERT_TRUE(image->initWithEncodedData(each.file->data(), int32_t(each.file->size())));
        ImageInfo info;
        // The description fails yet still fills in the format fields, as if the expansion had
        // worked; the null data is what tells the two apart.
        EXPECT_FALSE(describeImage(*image, &info));
        EXPECT_EQ(info.data.get(), nullptr);
        EXPECT_EQ(info.glFormat, 0x1908u);
        EXPECT_EQ(info.bpp, 32);
        image->dropReference();

        writeFile(folder + each.name, *each.file);
        log.clear();
        // Unlike an unreadable file, this one calls back with an object: the size and formats are
        // there and data is null. Script therefore has to look at data, not just at the number of
        // arguments.
        ASSERT_EQ(loadAndWait(folder + each.name), 1);
        EXPECT_TRUE(eval("args[0].data === null").toBoolean());
        EXPECT_EQ(imageField("width"), each.side);
        EXPECT_EQ(imageField("height"), each.side);
        EXPECT_EQ(imageField("glFormat"), 0x1908u);
        EXPECT_EQ(imageField("glInternalFormat"), 0x1908u);
        EXPECT_EQ(imageField("bpp"), 32u);
        EXPECT_TRUE(eval("args[0].hasAlpha === true").toBoolean());
        EXPECT_NE(log.errorText.find("): unknown image format\n"), std::string::npos) << log.errorText;
        // Decoding itself succeeded, so the message for files that cannot be read must not appear
        // beside the one about the format.
        EXPECT_EQ(log.errorText.find("failed!"), std::string::npos) << log.errorText;
    }
    // The support flags are shared state that outlives the test, so they go back to their
    // defaults.
    setTextureDeviceSupport({});
}

TEST_F(ImageLoadingTest, PackedAndCompressedTexturesKeepTheirFormats) {
    // Four pixels of 5 + 6 + 5 bits take 8 bytes. Such packed pixels are passed on byte for byte,
    // with 16 bits reported, and are not expanded to RGBA.
    writeFile(folder + "packed.pvr", pvr3({'r', 'g', 'b', 0}, {5, 6, 5, 0}, 2, 2, patternPixels(4, 2)));
    ASSERT_EQ(loadAndWait(folder + "packed.pvr"), 1);
    EXPECT_EQ(imageField("glFormat"), 0x1907u);
    EXPECT_EQ(imageField("glType"), 0x8363u);
    EXPECT_EQ(imageField("bpp"), 16u);
    EXPECT_EQ(imageData(), patternPixels(4, 2));

    const Bytes dds = dxt1WithTwoLevels();
    writeFile(folder + "levels.dds", dds);
    ASSERT_EQ(loadAndWait(folder + "levels.dds"), 1);
    EXPECT_TRUE(eval("args[0].compressed").toBoolean());
    EXPECT_EQ(imageField("glInternalFormat"), 0x83F1u);
    EXPECT_EQ(imageField("numberOfMipmaps"), 2u);
    EXPECT_EQ(eval("JSON.stringify(args[0].mipmaps)").toString(),
              "[{\"offset\":0,\"length\":8},{\"offset\":8,\"length\":8}]");
    // Both levels arrive in one array without the 128 header bytes, and the mipmap offsets count
    // from the start of that array.
    EXPECT_EQ(imageData(), Bytes(dds.begin() + 128, dds.end()));
}

TEST_F(ImageLoadingTest, LoadsPendingAtCleanUpAreDropped) {
    const std::string path = magickEncode(folder + "pending.png", "rgba", 64, 64, patternPixels(64 * 64, 4));
    startLoad(path);
    // Cleaned up before a frame has run, so the load is either still on an image thread or
    // finished but not yet delivered. In both cases its callback belongs to the engine that is
    // ending.
    engine->cleanup();
    engine->addRegisterCallback(registerGlobalBindings);
    ASSERT_TRUE(engine->start());
    // The restarted engine has a fresh global object, so the flag has to be created before it can
    // be read.
    eval("globalThis.done = false;");
    for (int frame = 0; frame < 50; ++frame) {
        scheduler->advance(0.0f);
        // Real time has to pass as well, so that the image thread can finish and a late delivery
        // would be noticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(eval("globalThis.done").toBoolean());
    ASSERT_EQ(loadAndWait(path), 1);
}

TEST_F(ImageLoadingTest, SaveImageDataWritesFilesOthersRead) {
    const Bytes pixels = patternPixels(6, 4);
    std::string list;
    // The trailing comma is harmless: a script array literal ignores it, and the array keeps its
    // 24 elements.
    for (unsigned char byte : pixels) list += std::to_string(byte) + ",";
    const std::string png = folder + "saved.png";
    // The folder outlasts a test run; a file left from an earlier one could otherwise pass for the
    // result.
    std::remove(png.c_str());
    EXPECT_TRUE(eval("jsb.saveImageData(new Uint8Array([" + list + "]), 3, 2, '" + png + "')").toBoolean());
    EXPECT_EQ(magickRgba(png), pixels);

    const std::string jpg = folder + "saved.jpg";
    std::remove(jpg.c_str());
    EXPECT_TRUE(eval("jsb.saveImageData(new Uint8Array([" + list + "]), 3, 2, '" + jpg + "')").toBoolean());
    // JPEG is lossy and has no alpha channel, so the type and size are compared here instead of
    // the pixels.
    EXPECT_EQ(commandOutput("identify -format '%m %wx%h' '" + jpg + "'"), "JPEG 3x2");
}

TEST_F(ImageLoadingTest, SaveImageDataRefusesShortDataAndBadArguments) {
    const std::string png = folder + "short.png";
    std::remove(png.c_str());
    struct Case {
        std::string script;
        const char* line;
    };
    // A 3 × 2 image needs 24 bytes. The first row has 23, one too few; the last has enough, so the
    // width 'w' is the only thing wrong with it.
    const Case cases[] = {
        {"jsb.saveImageData(new Uint8Array(23), 3, 2, '" + png + "')", "[ERROR] Failed to invoke js_saveImageData"},
        {"jsb.saveImageData('pixels', 3, 2, '" + png + "')", "js_saveImageData : Error processing arguments"},
        {"jsb.saveImageData(new Uint8Array(24), 'w', 2, '" + png + "')",
         "js_saveImageData : Error processing arguments"},
    };
    for (const Case& each : cases) {
        log.clear();
        const se::Value result = eval(each.script);
        EXPECT_FALSE(result.toBoolean()) << each.script;
        EXPECT_NE(log.errorText.find(each.line), std::string::npos) << each.script << "\n" << log.errorText;
        // Empty also stands for a missing file. The old one was removed above, so a refused call
        // that had begun writing would be found here.
        EXPECT_TRUE(readFile(png).empty()) << each.script;
    }
}

} // namespace
} // namespace kestrel::test
