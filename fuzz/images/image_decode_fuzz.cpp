// Decodes arbitrary bytes as an image file. A successful decode must describe
// its own buffer: every mip level inside the pixel data.
#include <cstdint>
#include <cstdlib>

#include "files/Image.h"
#include "files/TextureDeviceSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const bool deviceReady = [] {
        kestrel::TextureDeviceSupport support;
        support.bgra8888 = true;
        kestrel::setTextureDeviceSupport(support);
        return true;
    }();
    (void)deviceReady;
    if (size > size_t(INT32_MAX))
        return 0;
    auto* image = new kestrel::Image;
    if (image->initWithEncodedData(bytes, int32_t(size))) {
        for (int32_t i = 0; i < image->getMipmapCount(); ++i) {
            const kestrel::Image::MipmapInfo& level = image->getMipmaps()[i];
            if (level.offset < 0 || level.length <= 0 || level.offset + int64_t(level.length) > image->getDataLength())
                std::abort();
        }
    }
    image->dropReference();
    return 0;
}
