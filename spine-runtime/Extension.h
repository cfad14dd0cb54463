#pragma once
// The runtime's extension object: every allocation of a runtime object and every
// whole-file read goes through it, so the integration can route memory, learn of
// every freed object and read files through the engine. SpineObject is the base
// of every runtime object that the extension allocates and frees.
#include <cstddef>
#include <typeinfo>

namespace spine {

class String;

class SpineExtension {
public:
    virtual ~SpineExtension();

    virtual void* allocateMemory(size_t size, const char* file, int line) = 0;
    virtual void* reallocateMemory(void* memory, size_t size, const char* file, int line) = 0;
    virtual void freeMemory(void* memory, const char* file, int line) = 0;
    // Reads a whole file into memory from allocateMemory; null with *length 0 when it cannot.
    virtual char* readWholeFile(const String& path, int* length) = 0;

    // The extension in use, made on first use by the installed factory (or the default one).
    static SpineExtension* getInstance();
};

// malloc, realloc, free and stdio.
class DefaultSpineExtension : public SpineExtension {
public:
    void* allocateMemory(size_t size, const char* file, int line) override;
    void* reallocateMemory(void* memory, size_t size, const char* file, int line) override;
    void freeMemory(void* memory, const char* file, int line) override;
    char* readWholeFile(const String& path, int* length) override;
};

// Installs the function that makes the extension object on first use. It must be
// installed before the runtime allocates anything; later calls change nothing once
// the extension exists. Returns false when the extension already exists.
using ExtensionFactory = SpineExtension* (*)();
bool setExtensionFactory(ExtensionFactory factory);

// Base of every runtime object: allocated and freed through the extension.
// Its destruction is reported to the callback set by setObjectDestroyedCallback,
// for objects made with new and for those inside another object alike (an
// animation state's empty animation, a slot's colour), so a script layer can
// let go of the script objects of all of them. Builds with test hooks keep a
// registry of the objects alive, so a test can ask what lives at an address
// (liveObjectType).
class SpineObject {
public:
    SpineObject();
    SpineObject(const SpineObject&);
    SpineObject& operator=(const SpineObject&) = default;
    virtual ~SpineObject();
    static void* operator new(size_t size);
    static void* operator new(size_t size, const char* file, int line);
    static void operator delete(void* memory);
    static void operator delete(void* memory, const char* file, int line);
};

// Hears of every runtime object being destroyed (the object's own address, as
// its most derived class has it: SpineObject is every class's first base),
// after its derived parts are gone. Null: none. Called on the thread that
// destroys the object.
using ObjectDestroyedCallback = void (*)(SpineObject* object);
void setObjectDestroyedCallback(ObjectDestroyedCallback callback);

// The dynamic type of the runtime object constructed at `address` and not yet
// destroyed, or null when none lives there (always null in a build without
// test hooks). Never reads a freed block.
const std::type_info* liveObjectType(const void* address);

} // namespace spine
