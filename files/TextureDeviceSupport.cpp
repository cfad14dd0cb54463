/*
 * Keeps one shared record of what the graphics device accepts, copied whole under a mutex in both
 * directions so that no thread sees a half-written one, and picks upload formats from it.
 */
#include "files/TextureDeviceSupport.h"

#include <mutex>

namespace kestrel {
namespace {

std::mutex supportMutex;
TextureDeviceSupport recordedSupport;

} // namespace

void setTextureDeviceSupport(const TextureDeviceSupport& support)
{
    std::lock_guard<std::mutex> lock(supportMutex);
    recordedSupport = support;
}

TextureDeviceSupport getTextureDeviceSupport()
{
    std::lock_guard<std::mutex> lock(supportMutex);
    return recordedSupport;
}

Image::PixelFormat getDevicePixelFormat(Image::PixelFormat format)
{
    using PF = Image::PixelFormat;
    // Works on a copy, so the lock is already released during the switch.
    const TextureDeviceSupport support = getTextureDeviceSupport();
    switch (format) {
    case PF::PVRTC4:
    case PF::PVRTC4A:
    case PF::PVRTC2:
    case PF::PVRTC2A:
        return support.pvrtc ? format : PF::RGBA8888;
    case PF::ETC:
        return support.etc1 ? format : PF::RGB888;
    default:
        return format;
    }
}

} // namespace kestrel
