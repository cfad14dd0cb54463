/*
 * Turns atlas pages and attachments into what the renderers draw, and keeps skeleton data alive
 * while something still uses it. Loading a page asks the registered callback for a texture;
 * configuring an attachment then builds a counted vertex template from that texture, the texture
 * coordinates and the triangles, and drawing asks for the template again, which renews it for
 * copies and changed meshes. Stored data sits in counted entries under a uuid, with the renderers'
 * share of the references counted separately. The texture callback has to be set before an atlas
 * loads, or its pages get no texture.
 */
#include "spine-integration/SkeletonDataGlue.h"

#include "core/Data.h"
#include "core/Log.h"
#include "files/FileUtils.h"
#include "spine-integration/SkeletonRenderer.h"

#include <GL/glew.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <unordered_set>

namespace spine {
namespace {

FreeCallback freeCallback = nullptr;
TextureLoaderCallback textureLoaderCallback = nullptr;
unsigned short quadIndices[] = {0, 1, 2, 2, 3, 0};
SkeletonDataMgr* managerInstance = nullptr;

SpineExtension* makeEngineExtension() {
    return new EngineExtension();
}

// Gives up one share and deletes the template with the last one: an attachment and one copy make 2
// shares, so the second call deletes. The address of this function also marks a renderer object as
// a template, see templateOf.
void releaseAttachmentVertices(void* object) {
    auto* vertices = static_cast<AttachmentVertices*>(object);
    if (--vertices->shares == 0) delete vertices;
}

void shareAttachmentVertices(void* object) {
    ++static_cast<AttachmentVertices*>(object)->shares;
}

// A renderer object is either a template or the atlas region set by the loader. The disposer tells
// them apart, so an attachment set up with another disposer yields null instead of a wrong cast.
template <typename T>
AttachmentVertices* templateOf(T& attachment) {
    return attachment.getRendererObjectDisposer() == &releaseAttachmentVertices
               ? static_cast<AttachmentVertices*>(attachment.getRendererObject())
               : nullptr;
}

// The page texture behind an attachment: from its template when it has one
// (its own or its original's), else from the atlas region the loader set.
template <typename T>
kestrel::middleware::Texture2D* textureOf(T& attachment) {
    if (AttachmentVertices* vertices = templateOf(attachment)) return vertices->texture;
    auto* region = static_cast<AtlasRegion*>(attachment.getRendererObject());
    return region && region->page ? static_cast<kestrel::middleware::Texture2D*>(region->page->getRendererObject())
                                  : nullptr;
}

// The mesh whose triangles a mesh draws: a linked mesh draws its parent's.
MeshAttachment& shapeOf(MeshAttachment& mesh) {
    MeshAttachment* shape = &mesh;
    // A mesh with triangles of its own ends the walk at once. The limit of 64 steps ends it even
    // if the parent links form a circle.
    for (int depth = 0; depth < 64 && shape->getTriangles().empty() && shape->getParentMesh(); ++depth)
        shape = shape->getParentMesh();
    return *shape;
}

bool templateMatches(const AttachmentVertices& vertices, MeshAttachment& mesh) {
    const Vector<unsigned short>& triangles = shapeOf(mesh).getTriangles();
    // The vertex count is compared in floats, so 4 vertices match a length of 8. The index counts
    // are compared before the bytes, which keeps memcmp within both arrays.
    return size_t(vertices.triangles.vertCount) * 2 == mesh.getWorldVerticesLength() &&
           size_t(vertices.triangles.indexCount) == triangles.size() &&
           std::memcmp(vertices.triangles.indices, triangles.data(), triangles.size() * sizeof(unsigned short)) == 0;
}

} // namespace

// The indices are copied, so later edits to the mesh's triangles do not reach the template;
// templateMatches relies on that to notice them. triangles.indices points into indexStorage, which
// therefore must not be resized afterwards.
AttachmentVertices::AttachmentVertices(kestrel::middleware::Texture2D* texture, int32_t vertexCount,
                                       const unsigned short* indices, int32_t indexCount)
    : texture(texture), indexStorage(indices, indices + indexCount) {
    if (texture) texture->addReference();
    triangles.verts = new V2F_T2F_C4B[size_t(vertexCount)];
    triangles.vertCount = vertexCount;
    triangles.indices = indexStorage.data();
    triangles.indexCount = indexCount;
}

AttachmentVertices::~AttachmentVertices() {
    delete[] triangles.verts;
    if (texture) texture->dropReference();
}

void setFreeCallback(FreeCallback callback) {
    freeCallback = callback;
}

void setTextureLoaderCallback(TextureLoaderCallback callback) {
    textureLoaderCallback = callback;
}

void installEngineExtension() {
    setExtensionFactory(&makeEngineExtension);
}

// A plain MipMap filter is taken as linear in both steps, and a value without a case of its own
// falls back to GL_LINEAR.
uint32_t atlasFilterToGL(uint32_t filter) {
    switch (filter) {
    case TextureFilter_Nearest: return GL_NEAREST;
    case TextureFilter_MipMap:
    case TextureFilter_MipMapLinearLinear: return GL_LINEAR_MIPMAP_LINEAR;
    case TextureFilter_MipMapNearestNearest: return GL_NEAREST_MIPMAP_NEAREST;
    case TextureFilter_MipMapLinearNearest: return GL_LINEAR_MIPMAP_NEAREST;
    case TextureFilter_MipMapNearestLinear: return GL_NEAREST_MIPMAP_LINEAR;
    default: return GL_LINEAR;
    }
}

// Two results only: whatever is not clamped to the edge repeats.
uint32_t atlasWrapToGL(uint32_t wrap) {
    return wrap == TextureWrap_ClampToEdge ? GL_CLAMP_TO_EDGE : GL_REPEAT;
}

void EngineExtension::freeMemory(void* memory, const char* file, int line) {
    // The callback runs before the memory is given back, while the address cannot yet belong to a
    // new object. Null is not reported.
    if (freeCallback && memory) freeCallback(memory);
    DefaultSpineExtension::freeMemory(memory, file, line);
}

// The length is zeroed first, so each failure returns null together with length 0. On success the
// caller owns a malloc'ed copy of exactly that many bytes, with no terminating zero.
char* EngineExtension::readWholeFile(const String& path, int* length) {
    *length = 0;
    if (path.isNull()) return nullptr;
    auto* files = kestrel::FileUtils::getInstance();
    kestrel::Data data = files->getDataFromFile(files->fullPathForFilename(path.str()));
    if (data.isEmpty()) return nullptr;
    auto* bytes = static_cast<char*>(std::malloc(size_t(data.length())));
    if (!bytes) return nullptr;
    std::memcpy(bytes, data.bytes(), size_t(data.length()));
    *length = data.length();
    return bytes;
}

EngineTextureLoader* EngineTextureLoader::shared() {
    installEngineExtension();
    // The loader is made once and not deleted here, so atlases freed late can still unload through
    // it.
    static EngineTextureLoader* loader = new EngineTextureLoader();
    return loader;
}

// Without a callback or a texture the page is left as it was. Otherwise the page holds one
// reference to the texture, which unload gives back, and takes its width and height from the
// texture itself.
void EngineTextureLoader::load(AtlasPage& page, const String& path) {
    if (!textureLoaderCallback) return;
    kestrel::middleware::Texture2D* texture = textureLoaderCallback(path.buffer() ? path.buffer() : "");
    if (!texture) return;
    texture->addReference();
    kestrel::middleware::Texture2D::TexParams params;
    params.minFilter = atlasFilterToGL(page.minFilter);
    params.magFilter = atlasFilterToGL(page.magFilter);
    params.wrapS = atlasWrapToGL(page.uWrap);
    params.wrapT = atlasWrapToGL(page.vWrap);
    texture->setTexParameters(params);
    page.setRendererObject(texture);
    page.width = texture->getPixelsWide();
    page.height = texture->getPixelsHigh();
}

void EngineTextureLoader::unload(void* texture) {
    if (texture) static_cast<kestrel::middleware::Texture2D*>(texture)->dropReference();
}

void EngineAtlasAttachmentLoader::configureAttachment(Attachment* attachment) {
    attachRenderData(attachment);
}

// Builds the template and makes it the attachment's renderer object. The types are compared
// exactly, so classes derived from region or mesh attachments get none.
bool EngineAtlasAttachmentLoader::attachRenderData(Attachment* attachment) {
    if (!attachment) return false;
    if (typeid(*attachment) == typeid(RegionAttachment)) {
        auto* region = static_cast<RegionAttachment*>(attachment);
        Vector<float>& uvs = region->getUVs();
        if (uvs.size() < 8) {
            kestrel::writeLog("Spine: region attachment %s has no texture coordinates", region->getName().str().c_str());
            return false;
        }
        // textureOf has to run before setRendererObject below, because it reads the renderer
        // object that is replaced there. The new template holds its own texture reference, so the
        // texture survives if the old template goes.
        auto* vertices = new AttachmentVertices(textureOf(*region), 4, quadIndices, 6);
        vertices->owner = region;
        for (int i = 0; i < 4; ++i) {
            vertices->triangles.verts[i].u = uvs[size_t(i) * 2];
            vertices->triangles.verts[i].v = uvs[size_t(i) * 2 + 1];
        }
        region->setRendererObject(vertices, &releaseAttachmentVertices, &shareAttachmentVertices);
        return true;
    }
    if (typeid(*attachment) == typeid(MeshAttachment)) {
        auto* mesh = static_cast<MeshAttachment*>(attachment);
        // A linked mesh takes its triangles from the parent but its vertex count and texture
        // coordinates from itself, so the two are checked against each other.
        Vector<unsigned short>& triangles = shapeOf(*mesh).getTriangles();
        const size_t length = mesh->getWorldVerticesLength();
        const size_t vertexCount = length / 2;
        Vector<float>& uvs = mesh->getUVs();
        // The indices are 16 bits wide, hence the limit on vertices. A length of 8 floats means 4
        // vertices, needs at least 8 texture coordinates and allows indices 0 to 3.
        bool valid = length % 2 == 0 && vertexCount <= 65535 && uvs.size() >= length && triangles.size() % 3 == 0 &&
                     triangles.size() <= size_t(INT32_MAX);
        for (size_t i = 0; valid && i < triangles.size(); ++i) valid = triangles[i] < vertexCount;
        if (!valid) {
            kestrel::writeLog("Spine: mesh attachment %s has inconsistent vertices or triangles",
                              mesh->getName().str().c_str());
            // What it showed before no longer fits it: it draws nothing.
            if (templateOf(*mesh)) mesh->setRendererObject(nullptr);
            return false;
        }
        auto* vertices = new AttachmentVertices(textureOf(*mesh), int32_t(vertexCount), triangles.data(),
                                                int32_t(triangles.size()));
        vertices->owner = mesh;
        for (size_t i = 0; i < vertexCount; ++i) {
            vertices->triangles.verts[i].u = uvs[i * 2];
            vertices->triangles.verts[i].v = uvs[i * 2 + 1];
        }
        mesh->setRendererObject(vertices, &releaseAttachmentVertices, &shareAttachmentVertices);
        return true;
    }
    return false;
}

// A renewed template is fetched again, since the old pointer may be gone by then. If renewal
// fails, a region keeps the shared template, while a mesh loses its own and yields null.
AttachmentVertices* attachmentVerticesOf(Attachment* attachment) {
    if (!attachment) return nullptr;
    if (typeid(*attachment) == typeid(RegionAttachment)) {
        auto& region = static_cast<RegionAttachment&>(*attachment);
        AttachmentVertices* vertices = templateOf(region);
        if (vertices && vertices->owner != &region && EngineAtlasAttachmentLoader::attachRenderData(&region))
            vertices = templateOf(region);
        return vertices;
    }
    if (typeid(*attachment) == typeid(MeshAttachment)) {
        auto& mesh = static_cast<MeshAttachment&>(*attachment);
        AttachmentVertices* vertices = templateOf(mesh);
        if (vertices && (vertices->owner != &mesh || !templateMatches(*vertices, mesh))) {
            EngineAtlasAttachmentLoader::attachRenderData(&mesh);
            vertices = templateOf(mesh);
        }
        return vertices;
    }
    return nullptr;
}

namespace {

// Allocated once and not destroyed, so entries that go during program exit can still take
// themselves out.
std::unordered_set<const SkeletonDataInfo*>& liveEntries() {
    static auto* entries = new std::unordered_set<const SkeletonDataInfo*>();
    return *entries;
}

} // namespace

SkeletonDataInfo::SkeletonDataInfo() {
    liveEntries().insert(this);
}

SkeletonDataInfo::~SkeletonDataInfo() {
    // The order matters: the entry leaves the live set, the data forgets its keeper, and the
    // renderers let go while the data can still be read. Only then is the data deleted, followed
    // by the atlas and loader it was read with.
    liveEntries().erase(this);
    if (data) data->setKeeper(nullptr);
    SkeletonRenderer::letGoOfData(data);
    delete data;
    delete atlas;
    delete attachmentLoader;
}

void SkeletonDataInfo::keepData() {
    addReference();
    ++rendererReferences;
}

// The uuid passed is this entry's own string and the call may delete the entry, so the callee must
// not read it after dropping the reference.
void SkeletonDataInfo::releaseData() { SkeletonDataMgr::releaseRendererReference(uuid, this); }

bool SkeletonDataInfo::holdsData(const SkeletonData* value) {
    if (!value) return false;
    for (const SkeletonDataInfo* entry : liveEntries())
        if (entry->data == value) return true;
    return false;
}

SkeletonDataMgr* SkeletonDataMgr::getInstance() {
    if (!managerInstance) managerInstance = new SkeletonDataMgr();
    return managerInstance;
}

void SkeletonDataMgr::destroyInstance() {
    delete managerInstance;
    managerInstance = nullptr;
}

SkeletonDataMgr::~SkeletonDataMgr() {
    destroyCallback = nullptr;
    // The references of the map and of the scripts end with the manager; an
    // entry a renderer still holds lives on until the renderer lets it go.
    std::map<std::string, SkeletonDataInfo*> owned;
    // With the map emptied first, a renderer that lets go during the loop finds no entry and drops
    // its reference directly.
    owned.swap(entries);
    for (auto& entry : owned) {
        SkeletonDataInfo* info = entry.second;
        // The number of drops is fixed before the loop, because the last one may delete the entry.
        // With 3 references, 1 of them a renderer's, two drops leave the renderer's.
        for (int32_t drops = info->referenceCount() - info->rendererReferences; drops > 0; --drops)
            info->dropReference();
    }
}

void SkeletonDataMgr::storeSkeletonData(const std::string& uuid, SkeletonData* data, Atlas* atlas,
                                        EngineAtlasAttachmentLoader* loader,
                                        const std::vector<int32_t>& texturesIndex) {
    if (hasSkeletonData(uuid)) releaseSkeletonData(uuid);
    auto* info = new SkeletonDataInfo();
    info->data = data;
    info->atlas = atlas;
    info->attachmentLoader = loader;
    info->texturesIndex = texturesIndex;
    info->uuid = uuid;
    // Lets skeletons made over other data hold this entry through keepData and releaseData while
    // they show its attachments.
    if (data) data->setKeeper(info);
    entries[uuid] = info;
}

// Each successful call adds a reference that the caller gives back with releaseSkeletonData; an
// unknown uuid adds none.
SkeletonData* SkeletonDataMgr::retainSkeletonData(const std::string& uuid) {
    auto found = entries.find(uuid);
    if (found == entries.end()) return nullptr;
    found->second->addReference();
    return found->second->data;
}

SkeletonDataInfo* SkeletonDataMgr::retainForRenderer(const std::string& uuid) {
    auto found = entries.find(uuid);
    if (found == entries.end()) return nullptr;
    found->second->addReference();
    ++found->second->rendererReferences;
    return found->second;
}

void SkeletonDataMgr::releaseRendererReference(const std::string& uuid, SkeletonDataInfo* entry) {
    if (!entry) return;
    // Lowered before the release below compares the counts. If the renderer holds the last
    // reference, 1 against 0 leads to the freeing path; 1 against 1 would only take the entry out
    // of the map and keep the reference.
    --entry->rendererReferences;
    if (managerInstance) {
        auto found = managerInstance->entries.find(uuid);
        if (found != managerInstance->entries.end() && found->second == entry) {
            managerInstance->releaseSkeletonData(uuid);
            return;
        }
    }
    // Out of every map: replaced by newer data or left behind by a deleted manager.
    entry->dropReference();
}

void SkeletonDataMgr::releaseSkeletonData(const std::string& uuid) {
    auto found = entries.find(uuid);
    if (found == entries.end()) return;
    SkeletonDataInfo* info = found->second;
    if (info->referenceCount() <= info->rendererReferences) {
        // Only renderers hold it (stored over, or disposed once too often): it
        // leaves the map, and the renderers free it when they let go.
        entries.erase(found);
        return;
    }
    // The last reference is about to go: the entry leaves the map before the callback gets its
    // texture indices, so a callback that asks the manager no longer finds it.
    if (info->referenceCount() == 1) {
        entries.erase(found);
        if (destroyCallback)
            for (int32_t index : info->texturesIndex) destroyCallback(index);
    }
    info->dropReference();
}

int32_t SkeletonDataMgr::referenceCount(const std::string& uuid) const {
    auto found = entries.find(uuid);
    return found == entries.end() ? 0 : found->second->referenceCount();
}

} // namespace spine
