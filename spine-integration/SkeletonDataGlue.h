#pragma once
// Connects the Spine runtime to the engine: the extension that reads files
// through the engine's file utilities and reports every freed runtime object,
// the texture loader that takes atlas page textures from a callback, the
// attachment loader that gives region and mesh attachments their vertex
// templates, and the manager that shares skeleton data by uuid.
#include "core/Ref.h"
#include "middleware/MiddlewareTexture.h"
#include "spine-runtime/spine.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace spine {

// One vertex of a template: position, texture coordinates and a colour.
struct V2F_T2F_C4B {
    float x = 0, y = 0, u = 0, v = 0;
    uint8_t r = 0, g = 0, b = 0, a = 0;
};
static_assert(sizeof(V2F_T2F_C4B) == 20, "template vertices are 20 bytes");

struct Triangles {
    V2F_T2F_C4B* verts = nullptr;      // owned
    unsigned short* indices = nullptr;  // the template's own copy
    int32_t vertCount = 0;
    int32_t indexCount = 0;
};

// The texture and triangle template of one region or mesh attachment. The
// attachment it was made for holds it; a copy of that attachment shares it
// (counted) until the copy is drawn and gets a template of its own.
class AttachmentVertices {
public:
    AttachmentVertices(kestrel::middleware::Texture2D* texture, int32_t vertexCount, const unsigned short* indices,
                       int32_t indexCount);
    virtual ~AttachmentVertices();
    AttachmentVertices(const AttachmentVertices&) = delete;
    AttachmentVertices& operator=(const AttachmentVertices&) = delete;

    kestrel::middleware::Texture2D* texture = nullptr;  // retained
    Triangles triangles;
    const Attachment* owner = nullptr;  // compared only, never read through
    int32_t shares = 1;

private:
    std::vector<unsigned short> indexStorage;
};

using FreeCallback = void (*)(void* pointer);
using TextureLoaderCallback = kestrel::middleware::Texture2D* (*)(const char* path);
void setFreeCallback(FreeCallback callback);
void setTextureLoaderCallback(TextureLoaderCallback callback);

// Installs the extension factory; called before the runtime's first allocation
// (the integration's objects call it themselves).
void installEngineExtension();

uint32_t atlasFilterToGL(uint32_t filter);
uint32_t atlasWrapToGL(uint32_t wrap);

class EngineExtension : public DefaultSpineExtension {
public:
    void freeMemory(void* memory, const char* file, int line) override;
    char* readWholeFile(const String& path, int* length) override;
};

class EngineTextureLoader : public TextureLoader {
public:
    // The one loader every atlas of the engine uses.
    static EngineTextureLoader* shared();
    void load(AtlasPage& page, const String& path) override;
    void unload(void* texture) override;
};

class EngineAtlasAttachmentLoader : public AtlasAttachmentLoader {
public:
    explicit EngineAtlasAttachmentLoader(Atlas* atlas) : AtlasAttachmentLoader(atlas) {}
    void configureAttachment(Attachment* attachment) override;
    // Gives a region or mesh attachment its vertex template; false (logged)
    // when the attachment's geometry cannot make one.
    static bool attachRenderData(Attachment* attachment);
};

// The template of a drawn attachment, or null for any other kind (or one that
// cannot make one). A template made for another attachment (the original of a
// copy) or that no longer matches the mesh's triangles is made anew first.
AttachmentVertices* attachmentVerticesOf(Attachment* attachment);

// A stored skeleton data with what it was read with. Skeletons of other data
// that show its attachments or skins hold it like renderers do, so the data
// outlives the scripts' disposal until they show something else or go.
class SkeletonDataInfo : public kestrel::Ref, public SkeletonDataKeeper {
public:
    SkeletonDataInfo();
    // Renderers drawing a skeleton over the data let go of it before it goes.
    ~SkeletonDataInfo() override;
    // Whether a live entry (stored, or replaced but still held) holds the data.
    static bool holdsData(const SkeletonData* data);
    SkeletonData* data = nullptr;
    Atlas* atlas = nullptr;
    EngineAtlasAttachmentLoader* attachmentLoader = nullptr;
    std::vector<int32_t> texturesIndex;
    std::string uuid;  // the key it was stored under
    // How many of the references belong to renderers and to skeletons showing
    // its attachments (the rest are the map's and the scripts', given up when
    // the manager goes).
    int32_t rendererReferences = 0;

    void keepData() override;
    void releaseData() override;
};

class SkeletonDataMgr {
public:
    using DestroyCallback = std::function<void(int32_t)>;
    static SkeletonDataMgr* getInstance();
    static void destroyInstance();

    SkeletonDataMgr() = default;
    virtual ~SkeletonDataMgr();
    SkeletonDataMgr(const SkeletonDataMgr&) = delete;
    SkeletonDataMgr& operator=(const SkeletonDataMgr&) = delete;

    void setDestroyCallback(DestroyCallback callback) { destroyCallback = std::move(callback); }
    bool hasSkeletonData(const std::string& uuid) const { return entries.count(uuid) != 0; }
    void storeSkeletonData(const std::string& uuid, SkeletonData* data, Atlas* atlas,
                           EngineAtlasAttachmentLoader* loader, const std::vector<int32_t>& texturesIndex);
    SkeletonData* retainSkeletonData(const std::string& uuid);
    void releaseSkeletonData(const std::string& uuid);
    // A renderer's reference to the entry, null when absent. The renderer gives
    // it back through releaseRendererReference, which works also after the
    // manager that handed it out is gone or has replaced the entry.
    SkeletonDataInfo* retainForRenderer(const std::string& uuid);
    static void releaseRendererReference(const std::string& uuid, SkeletonDataInfo* entry);
    // The entry's reference count, 0 when absent (for checks and tools).
    int32_t referenceCount(const std::string& uuid) const;

private:
    DestroyCallback destroyCallback;
    std::map<std::string, SkeletonDataInfo*> entries;
};

} // namespace spine
