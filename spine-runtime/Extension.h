#pragma once
// The runtime's extension object: every allocation of a runtime object and every
// whole-file read goes through it, so the integration can route memory, learn of
// every freed object and read files through the engine. SpineObject is the base
// of every runtime object that the extension allocates and frees.
#include <cstddef>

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
class SpineObject {
public:
    virtual ~SpineObject();
    static void* operator new(size_t size);
    static void* operator new(size_t size, const char* file, int line);
    static void operator delete(void* memory);
    static void operator delete(void* memory, const char* file, int line);
};

} // namespace spine
