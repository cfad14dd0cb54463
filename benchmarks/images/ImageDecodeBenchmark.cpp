// Decode throughput of PNG, JPEG and WebP through kestrel::Image, beside the
// same decode done directly with each library, on 1 and 3 workers. Bytes
// processed are decoded pixel bytes; the ratio of the two rows is the figure
// to watch.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include "core/ThreadPool.h"
#include "files/Image.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The values travel as plain integers through the benchmark's arguments and also index the label
// table in decodeThroughput, so the two must keep the same order.
enum Format { Png = 0, Jpeg = 1, Webp = 2 };

// Builds gradients with a little noise. The generator starts from 1 each time, so a given side
// gives the same bytes on every run.
Bytes makePicture(int side)
{
    Bytes rgb(size_t(side) * size_t(side) * 3);
    uint32_t noise = 1;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        const size_t x = (i / 3) % size_t(side);
        const size_t y = (i / 3) / size_t(side);
        noise = noise * 1664525u + 1013904223u;
        // The top three bits of the noise add 0 to 7 here, and the top two add 0 to 3 to blue. For
        // the first pixel noise becomes 1015568748, so red is 1 and blue 0. Sums wrap at 256: x =
        // 300 counts as 44.
        rgb[i] = uint8_t(x + (noise >> 29));
        rgb[i + 1] = uint8_t(y);
        rgb[i + 2] = uint8_t((x ^ y) + (noise >> 30));
    }
    return rgb;
}

// A file that can't be opened gives an empty result, the same as an empty file.
Bytes readFile(const std::string& path)
{
    Bytes bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        unsigned char chunk[65536];
        size_t count;
        while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + count);
        std::fclose(file);
    }
    return bytes;
}

// Goes through a temporary file, because the image is encoded to a path. PNG and JPEG calls differ
// only in the extension.
Bytes encodeWithImage(const Bytes& rgb, int side, const char* extension)
{
    Bytes rgba;
    rgba.reserve(rgb.size() / 3 * 4);
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    auto* image = new kestrel::Image;
    image->initWithRawPixels(rgba.data(), int64_t(rgba.size()), side, side, 8, false);
    // The process id keeps benchmarks running side by side from overwriting each other's file.
    const std::string path = "/tmp/kestrel-image-bench-" + std::to_string(getpid()) + extension;
    image->encodeToFile(path, true);
    image->dropReference();
    Bytes encoded = readFile(path);
    std::remove(path.c_str());
    return encoded;
}

// One encoded picture per format and side, made once.
const Bytes& encodedPicture(Format format, int side)
{
    static std::map<std::pair<int, int>, Bytes> cache;
    static std::mutex cacheMutex;
    std::lock_guard<std::mutex> lock(cacheMutex);
    // The returned reference outlives the lock: a std::map doesn't move its entries when others
    // are added, and none is erased. An entry left empty by a failed encode is tried again on the
    // next call.
    Bytes& entry = cache[{format, side}];
    if (entry.empty()) {
        const Bytes rgb = makePicture(side);
        if (format == Webp) {
            uint8_t* out = nullptr;
            const size_t size = WebPEncodeRGB(rgb.data(), side, side, side * 3, 80.0f, &out);
            entry.assign(out, out + size);
            WebPFree(out);
        } else {
            entry = encodeWithImage(rgb, side, format == Png ? ".png" : ".jpg");
        }
    }
    return entry;
}

bool decodeWithImage(const Bytes& file)
{
    auto* image = new kestrel::Image;
    const bool ok = image->initWithEncodedData(file.data(), int32_t(file.size()));
    // Makes the pixels count as used, and must come before the reference is dropped.
    benchmark::DoNotOptimize(image->getData());
    image->dropReference();
    return ok;
}

bool decodePngDirectly(const Bytes& file)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return false;
    // Set between the two read calls: PNG_IMAGE_SIZE depends on it. A side of 1024 needs 1024 *
    // 1024 * 3 = 3145728 bytes.
    image.format = PNG_FORMAT_RGB;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

struct JumpingErrors {
    // Must stay the first member, since jumpOnJpegError casts a pointer to it back to the whole
    // struct.
    jpeg_error_mgr manager;
    std::jmp_buf jumpBack;
};

// libjpeg requires error_exit not to return, and its default ends the process; the jump turns a
// bad file into a false result.
void jumpOnJpegError(j_common_ptr codec)
{
    std::longjmp(reinterpret_cast<JumpingErrors*>(codec->err)->jumpBack, 1);
}

bool decodeJpegDirectly(const Bytes& file)
{
    jpeg_decompress_struct codec{};
    JumpingErrors errors{};
    codec.err = jpeg_std_error(&errors.manager);
    // Comes after jpeg_std_error, which fills in the default handler.
    errors.manager.error_exit = jumpOnJpegError;
    std::vector<unsigned char> pixels;
    // Set before the first call that can fail, so that the handler has a place to jump to.
    if (setjmp(errors.jumpBack)) {
        jpeg_destroy_decompress(&codec);
        return false;
    }
    jpeg_create_decompress(&codec);
    jpeg_mem_src(&codec, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&codec, TRUE);
    // jpeg_read_header picks a default colour space, and jpeg_start_decompress fixes the output
    // size, so this belongs between them.
    codec.out_color_space = JCS_RGB;
    jpeg_start_decompress(&codec);
    const size_t rowBytes = size_t(codec.output_width) * 3;
    pixels.resize(rowBytes * codec.output_height);
    while (codec.output_scanline < codec.output_height) {
        // jpeg_read_scanlines advances output_scanline, which moves the next row's address on and
        // ends the loop.
        JSAMPROW row = pixels.data() + size_t(codec.output_scanline) * rowBytes;
        jpeg_read_scanlines(&codec, &row, 1);
    }
    jpeg_destroy_decompress(&codec);
    return true;
}

bool decodeWebpDirectly(const Bytes& file)
{
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(file.data(), file.size(), &width, &height))
        return false;
    Bytes pixels(size_t(width) * size_t(height) * 3);
    return WebPDecodeRGBInto(file.data(), file.size(), pixels.data(), pixels.size(), width * 3) != nullptr;
}

bool decodeDirectly(Format format, const Bytes& file)
{
    switch (format) {
    case Png: return decodePngDirectly(file);
    case Jpeg: return decodeJpegDirectly(file);
    default: return decodeWebpDirectly(file);
    }
}

// Runs `decodes` decodes spread over the pool and waits for all of them.
bool runBatch(kestrel::ThreadPool& pool, int decodes, const std::function<bool()>& decode)
{
    std::mutex doneMutex;
    std::condition_variable allDone;
    int remaining = decodes;
    std::atomic<bool> ok{true};
    for (int i = 0; i < decodes; ++i) {
        pool.enqueue([&](int) {
            if (!decode())
                ok = false;
            std::lock_guard<std::mutex> lock(doneMutex);
            // Notifying under the lock keeps runBatch from returning, and destroying allDone,
            // while a worker is still using it.
            if (--remaining == 0)
                allDone.notify_one();
        });
    }
    std::unique_lock<std::mutex> lock(doneMutex);
    // The predicate also covers a batch that finished before the wait began.
    allDone.wait(lock, [&] { return remaining == 0; });
    return ok;
}

// Arguments: format, side, workers, and 1 for kestrel::Image or 0 for the library alone.
void decodeThroughput(benchmark::State& state)
{
    const auto format = Format(state.range(0));
    const int side = int(state.range(1));
    const int workers = int(state.range(2));
    const bool throughImage = state.range(3) != 0;
    // Encoding happens here, outside the timed loop.
    const Bytes& file = encodedPicture(format, side);
    std::unique_ptr<kestrel::ThreadPool> pool(kestrel::ThreadPool::createFixed(workers));
    // Six divides evenly by both worker counts, 1 and 3.
    const int decodesPerBatch = 6;
    const std::function<bool()> decode = throughImage ? std::function<bool()>([&] { return decodeWithImage(file); })
                                                      : std::function<bool()>([&] { return decodeDirectly(format, file); });
    for (auto _ : state) {
        if (!runBatch(*pool, decodesPerBatch, decode)) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    // Counts three bytes a pixel for both paths, so their rows compare directly. At side 2048 an
    // iteration adds 6 * 2048 * 2048 * 3 = 75497472 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * decodesPerBatch * side * side * 3);
    static const char* names[] = {"png", "jpeg", "webp"};
    state.SetLabel(std::string(names[format]) + (throughImage ? " Image" : " library"));
}

// Registers 3 * 2 * 2 * 2 = 24 runs; the innermost loop puts each Image row next to its library
// row.
void decodeArguments(benchmark::internal::Benchmark* benchmark)
{
    for (int format : {Png, Jpeg, Webp})
        for (int side : {1024, 2048})
            for (int workers : {1, 3})
                for (int throughImage : {1, 0})
                    benchmark->Args({format, side, workers, throughImage});
}

// Real time is needed because the decoding runs on pool threads while the measuring thread mostly
// waits.
BENCHMARK(decodeThroughput)->Apply(decodeArguments)->ArgNames({"format", "side", "workers", "image"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
