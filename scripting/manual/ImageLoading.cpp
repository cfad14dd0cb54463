#include "scripting/manual/ImageLoading.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Data.h"
#include "core/Scheduler.h"
#include "core/ThreadPool.h"
#include "files/Base64.h"
#include "files/FileUtils.h"
#include "net/ImageDownloader.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/kit/Call.h"
#include "scripting/kit/Conversions.h"

namespace {

constexpr uint32_t glRgba = 0x1908;
constexpr uint32_t glRgb = 0x1907;
constexpr uint32_t glAlpha = 0x1906;
constexpr uint32_t glLuminance = 0x1909;
constexpr uint32_t glLuminanceAlpha = 0x190A;
constexpr uint32_t glUnsignedByte = 0x1401;

// Where a load that finished later reports that its file could not be read.
const kit::Site loadImageSite = KIT_SITE;

std::shared_ptr<kestrel::ThreadPool> imagePool;

// The script callbacks of the loads being decoded, by load number. Only the
// engine thread touches them; the image threads carry the number. Emptied
// before clean-up, so a load finishing after it calls nobody back.
std::unordered_map<uint64_t, se::Value> pendingCallbacks;
uint64_t nextLoadNumber = 0;

using kestrel::FreeDeleter;
using EncodedBytes = std::shared_ptr<unsigned char>;

// Where a load's bytes come from: a file, bytes in memory, or an error text.
struct ImageSource {
    std::string fullPath;
    EncodedBytes bytes;
    int32_t count = 0;
    std::string error;
};

struct DecodedImage {
    bool loaded = false;
    bool unknownFormat = false;
    ImageInfo info;
    std::shared_ptr<kestrel::Image> image;
};

int32_t channelsOfFormat(uint32_t glFormat) {
    switch (glFormat) {
    case glAlpha:
    case glLuminance: return 1;
    case glLuminanceAlpha: return 2;
    case glRgb: return 3;
    default: return 0;
    }
}

void expandToRgba(const unsigned char* source, int32_t channels, size_t pixels, unsigned char* out) {
    for (size_t i = 0; i < pixels; ++i, source += channels, out += 4) {
        switch (channels) {
        case 1: out[0] = out[1] = out[2] = source[0]; out[3] = 255; break;
        case 2: out[0] = out[1] = out[2] = source[0]; out[3] = source[1]; break;
        default: out[0] = source[0]; out[1] = source[1]; out[2] = source[2]; out[3] = 255; break;
        }
    }
}

DecodedImage decode(const ImageSource& source) {
    DecodedImage decoded;
    decoded.image = std::shared_ptr<kestrel::Image>(new kestrel::Image(), [](kestrel::Image* image) {
        image->dropReference();
    });
    if (!source.error.empty()) return decoded;
    const bool read = source.fullPath.empty()
                          ? decoded.image->initWithEncodedData(source.bytes.get(), source.count)
                          : decoded.image->initWithImageFile(source.fullPath);
    if (!read) return decoded;
    decoded.loaded = true;
    decoded.unknownFormat = !describeImage(*decoded.image, &decoded.info);
    return decoded;
}

// Hands the decoded pixels to the new object's typed array, which takes them.
se::Value imageObject(DecodedImage& decoded, std::vector<std::unique_ptr<se::RootedHandle>>& made) {
    ImageInfo& info = decoded.info;
    auto keep = [&made](se::Object* object) {
        made.push_back(std::make_unique<se::RootedHandle>(object));
        return object;
    };
    se::Object* object = keep(se::Object::createPlainObject());
    se::Value data;
    if (info.data && info.length > 0)
        data.setObject(keep(se::Object::createUint8TypedArrayTaking(info.data.release(), info.length)));
    else
        data.setNull();
    object->setProperty("data", data);
    object->setProperty("width", se::Value(info.width));
    object->setProperty("height", se::Value(info.height));
    object->setProperty("premultiplyAlpha", se::Value(info.premultiplyAlpha));
    object->setProperty("bpp", se::Value(info.bpp));
    object->setProperty("hasAlpha", se::Value(info.hasAlpha));
    object->setProperty("compressed", se::Value(info.compressed));
    object->setProperty("numberOfMipmaps", se::Value(info.numberOfMipmaps));
    if (info.numberOfMipmaps > 0) {
        se::Object* mipmaps = keep(se::Object::createArrayObject(info.numberOfMipmaps));
        const kestrel::Image::MipmapInfo* levels = decoded.image->getMipmaps();
        for (uint32_t i = 0; i < info.numberOfMipmaps; ++i) {
            se::Object* level = keep(se::Object::createPlainObject());
            level->setProperty("offset", se::Value(levels[i].offset));
            level->setProperty("length", se::Value(levels[i].length));
            mipmaps->setArrayElement(i, se::Value(level, false));
        }
        object->setProperty("mipmaps", se::Value(mipmaps, false));
    }
    object->setProperty("glFormat", se::Value(info.glFormat));
    object->setProperty("glInternalFormat", se::Value(info.glInternalFormat));
    object->setProperty("glType", se::Value(info.type));
    return se::Value(object, false);
}

// Engine thread: hands the result to the script callback.
void complete(DecodedImage& decoded, const std::string& requestedPath, const std::string& error,
              const se::Value& callback) {
    se::ScopedHandleScope scope;
    std::vector<std::unique_ptr<se::RootedHandle>> made;
    se::ValueList args;
    if (decoded.unknownFormat) se::logError("E/jswrapper (%d): unknown image format\n", __LINE__);
    if (decoded.loaded) {
        args.push_back(imageObject(decoded, made));
    } else {
        kit::reportAt(loadImageSite, ("initWithImageFile: " + requestedPath + " failed!").c_str());
    }
    if (!error.empty()) {
        se::Object* errorObject = se::Object::createPlainObject();
        made.push_back(std::make_unique<se::RootedHandle>(errorObject));
        errorObject->setProperty("errorMsg", se::Value(error));
        args.push_back(se::Value(errorObject, false));
    }
    callback.toObject()->call(args, nullptr);
}

// Keeps the script callback of a new load under its number.
uint64_t reserveLoad(const se::Value& callback) {
    const uint64_t load = nextLoadNumber++;
    pendingCallbacks.emplace(load, se::Value(callback.toObject(), true));
    return load;
}

// Decodes a reserved load on an image thread and posts the completion to the
// engine thread; a load whose callback went with a clean-up is dropped.
void decodeReserved(uint64_t load, const std::string& requestedPath, ImageSource source) {
    std::shared_ptr<kestrel::Scheduler> scheduler = kestrel::engineScheduler();
    if (!imagePool || !scheduler || pendingCallbacks.count(load) == 0) {
        pendingCallbacks.erase(load);
        return;
    }
    imagePool->enqueue(
        [scheduler, load, requestedPath, source = std::move(source)](int) mutable {
            auto decoded = std::make_shared<DecodedImage>(decode(source));
            source.bytes.reset();
            scheduler->postToEngineThread([load, requestedPath, error = std::move(source.error),
                                           decoded = std::move(decoded)]() {
                auto pending = pendingCallbacks.find(load);
                if (pending == pendingCallbacks.end()) return;
                const se::Value callback = std::move(pending->second);
                pendingCallbacks.erase(pending);
                complete(*decoded, requestedPath, error, callback);
            });
        },
        0);
}

// Without the image threads or the engine's scheduler (before the engine has
// started, or once its clean-up began) nothing could finish a load later, so
// it fails at once, in the form its kind of load fails in: logged, and the
// callback given the error object when there is an error text.
bool loadingAvailable(const std::string& requestedPath, const std::string& error, const se::Value& callback) {
    if (imagePool && kestrel::engineScheduler()) return true;
    se::logError("E/jswrapper (%d): loadImage: %s: the image threads are not running\n", __LINE__,
                 requestedPath.c_str());
    DecodedImage nothing;
    complete(nothing, requestedPath, error, callback);
    return false;
}

void decodeLater(const std::string& requestedPath, ImageSource source, const se::Value& callback) {
    if (!loadingAvailable(requestedPath, std::string(), callback)) return;
    decodeReserved(reserveLoad(callback), requestedPath, std::move(source));
}

// An http or https image: downloaded into memory, then decoded like any other
// bytes; a failed download reaches the callback with its error text.
void downloadLater(const std::string& url, const se::Value& callback) {
    if (!loadingAvailable(url, "Image loading is not running", callback)) return;
    const uint64_t load = reserveLoad(callback);
    kestrel::network::ImageDownloader::getInstance()->fetch(
        url, [load, url](std::vector<unsigned char>& bytes, const std::string& errorText) {
            ImageSource source;
            source.error = errorText;
            if (!bytes.empty()) {
                auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
                if (copy) {
                    std::copy(bytes.begin(), bytes.end(), copy);
                    source.bytes = EncodedBytes(copy, FreeDeleter());
                    source.count = static_cast<int32_t>(bytes.size());
                }
            }
            decodeReserved(load, url, std::move(source));
        });
}

bool startsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// A data URL's base64 payload; false (logged) when it decodes to nothing.
bool decodeDataUrl(kit::Call& call, const std::string& path, ImageSource* source) {
    const size_t marker = path.find("base64,");
    const std::string payload = path.substr(marker + 7);
    unsigned char* decoded = nullptr;
    const int length = kestrel::base64Decode(reinterpret_cast<const unsigned char*>(payload.data()),
                                             static_cast<unsigned int>(payload.size()), &decoded);
    source->bytes = EncodedBytes(decoded, FreeDeleter());
    if (length <= 0 || !decoded) {
        call.reportAt("Decode base64 image data failed!");
        return false;
    }
    source->count = length;
    return true;
}

bool resolveFile(kit::Call& call, const std::string& path, ImageSource* source) {
    kestrel::FileUtils* files = kestrel::FileUtils::getInstance();
    const std::string relative = startsWith(path, "file://") ? path.substr(7) : path;
    source->fullPath = files ? files->fullPathForFilename(relative) : std::string();
    if (source->fullPath.empty()) {
        call.reportAt(("File (" + path + ") doesn't exist!").c_str());
        return false;
    }
    return true;
}

} // namespace

bool describeImage(kestrel::Image& image, ImageInfo* info) {
    const kestrel::Image::PixelFormatInfo& format = image.getPixelFormatInfo();
    info->length = static_cast<uint32_t>(image.getDataLength());
    info->width = static_cast<uint32_t>(image.getWidth());
    info->height = static_cast<uint32_t>(image.getHeight());
    info->data.reset();
    info->glInternalFormat = format.internalFormat;
    info->glFormat = format.format;
    info->type = format.type;
    info->bpp = static_cast<uint8_t>(image.getBitsPerPixel());
    info->numberOfMipmaps = static_cast<uint8_t>(image.getMipmapCount());
    info->premultiplyAlpha = image.isPremultipliedAlpha();
    info->hasAlpha = image.hasAlphaChannel();
    info->compressed = image.isCompressedFormat();
    // Compressed data, RGBA pixels and packed 16-bit pixels (which have no byte
    // channels to expand) are handed over as they are.
    if (info->compressed || info->glFormat == glRgba || (info->glFormat == glRgb && info->type != glUnsignedByte)) {
        info->data.reset(image.takePixels());
        return true;
    }

    const int32_t channels = channelsOfFormat(info->glFormat);
    const size_t pixels = static_cast<size_t>(info->width) * info->height;
    bool expandable = channels != 0 && info->type == glUnsignedByte && image.getData() &&
                      static_cast<uint64_t>(image.getDataLength()) >= static_cast<uint64_t>(pixels) * channels;
    if (expandable) {
        info->data.reset(static_cast<unsigned char*>(std::malloc(pixels * 4)));
        expandable = info->data != nullptr;
    }
    if (expandable) {
        expandToRgba(image.getData(), channels, pixels, info->data.get());
        std::free(image.takePixels());
    }
    // Expanded or not, the record describes RGBA; without an expansion it has no data.
    info->length = static_cast<uint32_t>(pixels * 4);
    info->hasAlpha = true;
    info->bpp = 32;
    info->glFormat = info->glInternalFormat = glRgba;
    return expandable;
}

void startImagePool() { imagePool.reset(kestrel::ThreadPool::createFixed(3, kestrel::ThreadRole::imageLoad)); }

// The decodes under way finish; the queued ones are dropped with the
// callbacks that would have heard of them.
void dropImagePool() {
    if (imagePool) imagePool->stop();
    imagePool.reset();
    pendingCallbacks.clear();
}

bool js_loadImage(kit::Call& call) {
    const se::ValueList& args = call.args();
    if (!call.hasArgumentCount(2)) return false;
    std::string path;
    if (!seval_to_std_string(args[0], &path) || !args[1].isObject() || !args[1].toObject()->isFunction()) {
        call.reportArgumentError();
        return false;
    }
    const se::Value& callback = args[1];
    if (path.empty()) {
        callback.toObject()->call({}, nullptr);
        return true;
    }
    if (startsWith(path, "http://") || startsWith(path, "https://")) {
        downloadLater(path, callback);
        return true;
    }
    ImageSource source;
    if (startsWith(path, "data:") && path.find("base64,") != std::string::npos) {
        if (!decodeDataUrl(call, path, &source)) return false;
    } else if (!resolveFile(call, path, &source)) {
        return false;
    }
    decodeLater(path, std::move(source), callback);
    return true;
}

bool js_saveImageData(kit::Call& call) {
    const se::ValueList& args = call.args();
    if (!call.hasArgumentCount(4)) return false;
    kestrel::Data data;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string path;
    bool converted = seval_to_Data(args[0], &data);
    converted = seval_to_uint32(args[1], &width) && converted;
    converted = seval_to_uint32(args[2], &height) && converted;
    converted = seval_to_std_string(args[3], &path) && converted;
    if (!converted || width > INT32_MAX || height > INT32_MAX) {
        call.reportArgumentError();
        return false;
    }
    kestrel::Image* image = new kestrel::Image();
    // Data shorter than width × height × 4 is refused here, so nothing is written.
    const bool saved = image->initWithRawPixels(data.bytes(), data.length(), static_cast<int32_t>(width),
                                                static_cast<int32_t>(height), 8, false) &&
                       image->encodeToFile(path, false);
    image->dropReference();
    call.rval().setBoolean(saved);
    return saved;
}
