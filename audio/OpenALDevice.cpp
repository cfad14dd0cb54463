/*
 * Counts the users of one shared device and context under a mutex: the first acquire opens both,
 * later ones only raise the count.
 */
#include "audio/OpenALDevice.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <mutex>

#include "audio/AudioLog.h"

namespace kestrel {
namespace {

std::mutex deviceMutex;
ALCdevice* device = nullptr;
ALCcontext* context = nullptr;
// Under the mutex, device and context are non-null exactly while this is above zero.
int holders = 0;

} // namespace

bool OpenALDevice::acquire() {
    std::lock_guard<std::mutex> lock(deviceMutex);
    if (holders > 0) {
        ++holders;
        return true;
    }
    device = alcOpenDevice(nullptr);
    if (device == nullptr) {
        audioLog("E/AudioEngine-Win32: no OpenAL output device could be opened");
        return false;
    }
    alGetError();
    context = alcCreateContext(device, nullptr);
    if (context == nullptr || alcMakeContextCurrent(context) != ALC_TRUE) {
        audioLog("E/AudioEngine-Win32: no OpenAL context could be made current");
        // Creation may succeed and only making it current fail, so a context can exist here.
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        context = nullptr;
        device = nullptr;
        return false;
    }
    holders = 1;
    return true;
}

void OpenALDevice::release() {
    std::lock_guard<std::mutex> lock(deviceMutex);
    // With two holders, the first release leaves 1 and returns; a release at 0 changes nothing.
    if (holders == 0 || --holders > 0) return;
    // OpenAL does not destroy a current context or close a device that still has one, hence this
    // order.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    context = nullptr;
    device = nullptr;
}

bool OpenALDevice::isOpen() {
    std::lock_guard<std::mutex> lock(deviceMutex);
    return holders > 0;
}

} // namespace kestrel
