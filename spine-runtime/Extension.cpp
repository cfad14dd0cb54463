/*
 * Supplies the memory, file reading and destruction reports behind every runtime object. Operators
 * new and delete of SpineObject go to one process-wide extension, created on first demand by the
 * installed factory or, failing that, as the malloc-based default. A factory therefore has to be
 * set before the first allocation. Destruction runs the other way: the base destructor calls the
 * registered callback, and only afterwards does operator delete return the memory. With test hooks
 * on, constructors and destructor also maintain a locked registry of live addresses.
 */
#include "spine-runtime/Extension.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_set>

#include "spine-runtime/String.h"

namespace spine {

namespace {

std::mutex extensionMutex;
ExtensionFactory installedFactory = nullptr;
std::atomic<SpineExtension*> extensionInstance{nullptr};

SpineExtension* makeDefaultExtension() { return new DefaultSpineExtension(); }

} // namespace

SpineExtension::~SpineExtension() = default;

// Once the instance exists, the acquire load returns it without locking. Otherwise the second
// check under the mutex ensures that two threads arriving together still create only one
// extension.
SpineExtension* SpineExtension::getInstance() {
    SpineExtension* instance = extensionInstance.load(std::memory_order_acquire);
    if (instance != nullptr) return instance;
    std::lock_guard<std::mutex> lock(extensionMutex);
    instance = extensionInstance.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        // The factory runs with extensionMutex held, and that mutex is not recursive, so it must
        // not call getInstance or setExtensionFactory, nor create a SpineObject with new. A
        // factory that returns null falls back to the default extension.
        instance = installedFactory != nullptr ? installedFactory() : nullptr;
        if (instance == nullptr) instance = makeDefaultExtension();
        extensionInstance.store(instance, std::memory_order_release);
    }
    return instance;
}

bool setExtensionFactory(ExtensionFactory factory) {
    std::lock_guard<std::mutex> lock(extensionMutex);
    if (extensionInstance.load(std::memory_order_relaxed) != nullptr) return false;
    installedFactory = factory;
    return true;
}

// A request for zero bytes becomes one byte, because malloc(0) may return null and callers read
// null as failure.
void* DefaultSpineExtension::allocateMemory(size_t size, const char*, int) { return std::malloc(size == 0 ? 1 : size); }

void* DefaultSpineExtension::reallocateMemory(void* memory, size_t size, const char*, int) {
    return std::realloc(memory, size == 0 ? 1 : size);
}

void DefaultSpineExtension::freeMemory(void* memory, const char*, int) { std::free(memory); }

char* DefaultSpineExtension::readWholeFile(const String& path, int* length) {
    if (length != nullptr) *length = 0;
    if (path.buffer() == nullptr) return nullptr;
    FILE* file = std::fopen(path.buffer(), "rb");
    if (file == nullptr) return nullptr;
    char* data = nullptr;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    // Size is still -1 if seeking or ftell failed. An empty file ends here too, giving null and
    // length 0 just like an unreadable one; the upper bound keeps the size within the int that
    // reports it.
    if (size > 0 && size < std::numeric_limits<int>::max() && std::fseek(file, 0, SEEK_SET) == 0) {
        data = static_cast<char*>(allocateMemory(static_cast<size_t>(size), __FILE__, __LINE__));
        if (data != nullptr && std::fread(data, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size)) {
            freeMemory(data, __FILE__, __LINE__);
            data = nullptr;
        }
    }
    std::fclose(file);
    if (data != nullptr && length != nullptr) *length = static_cast<int>(size);
    return data;
}

namespace {
std::atomic<ObjectDestroyedCallback> destroyedCallback{nullptr};

void reportDestroyed(SpineObject* object) {
    if (ObjectDestroyedCallback callback = destroyedCallback.load(std::memory_order_acquire)) callback(object);
}
} // namespace

void setObjectDestroyedCallback(ObjectDestroyedCallback callback) {
    destroyedCallback.store(callback, std::memory_order_release);
}

#if KESTREL_TEST_HOOKS
namespace {
std::mutex liveMutex;
std::unordered_set<const SpineObject*>& liveObjects() {
    static auto* live = new std::unordered_set<const SpineObject*>();  // outlives static destructors
    return *live;
}
void noteLive(const SpineObject* object) {
    std::lock_guard<std::mutex> lock(liveMutex);
    liveObjects().insert(object);
}
} // namespace

SpineObject::SpineObject() { noteLive(this); }

SpineObject::SpineObject(const SpineObject&) { noteLive(this); }

SpineObject::~SpineObject() {
    {
        std::lock_guard<std::mutex> lock(liveMutex);
        // Leaves the registry before the callback runs, so liveObjectType already answers null for
        // this address during the report.
        liveObjects().erase(this);
    }
    reportDestroyed(this);
}

const std::type_info* liveObjectType(const void* address) {
    std::lock_guard<std::mutex> lock(liveMutex);
    auto found = liveObjects().find(static_cast<const SpineObject*>(address));
    // typeid reads the object itself, so the lock stays held: a destructor on another thread
    // cannot get past its erase meanwhile.
    return found == liveObjects().end() ? nullptr : &typeid(**found);
}
#else
SpineObject::SpineObject() = default;

SpineObject::SpineObject(const SpineObject&) {}

SpineObject::~SpineObject() { reportDestroyed(this); }

const std::type_info* liveObjectType(const void*) { return nullptr; }
#endif

void* SpineObject::operator new(size_t size) { return operator new(size, __FILE__, __LINE__); }

void* SpineObject::operator new(size_t size, const char* file, int line) {
    void* memory = SpineExtension::getInstance()->allocateMemory(size, file, line);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

void SpineObject::operator delete(void* memory) { operator delete(memory, __FILE__, __LINE__); }

void SpineObject::operator delete(void* memory, const char* file, int line) {
    if (memory != nullptr) SpineExtension::getInstance()->freeMemory(memory, file, line);
}

} // namespace spine
