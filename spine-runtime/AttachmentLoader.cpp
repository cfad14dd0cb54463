/*
 * Builds attachments for the skeleton readers. The textured kinds, region and mesh, first resolve
 * their path in the atlas and then take over the packed region's geometry; a failed lookup stores
 * a message in the inherited error string and returns null. The other kinds use no texture, so
 * they are built from the name alone. New objects are handed out as raw pointers that the loader
 * does not keep.
 */
#include "spine-runtime/AttachmentLoader.h"

#include "spine-runtime/Atlas.h"
#include "spine-runtime/MeshAttachment.h"
#include "spine-runtime/OtherAttachments.h"
#include "spine-runtime/RegionAttachment.h"

namespace spine {

void AttachmentLoader::configureAttachment(Attachment*) {}

AtlasRegion* AtlasAttachmentLoader::findRegion(const String& name) {
    // Without an atlas every lookup fails, so region and mesh attachments end in the same error as
    // for an unknown path.
    return atlas != nullptr ? atlas->findRegion(name) : nullptr;
}

namespace {

// The packed region's geometry, the same setters on both textured kinds.
template <typename T>
void setRegionGeometry(T& attachment, AtlasRegion& region) {
    // Passes the address of the atlas's region, not a copy, so it is usable only while that region
    // exists.
    attachment.setRendererObject(&region);
    attachment.setRegionOffsetX(region.offsetX);
    attachment.setRegionOffsetY(region.offsetY);
    attachment.setRegionWidth(static_cast<float>(region.width));
    attachment.setRegionHeight(static_cast<float>(region.height));
    attachment.setRegionOriginalWidth(static_cast<float>(region.originalWidth));
    attachment.setRegionOriginalHeight(static_cast<float>(region.originalHeight));
}

} // namespace

AtlasRegion* AtlasAttachmentLoader::regionFor(const String& path, const char* kind, const String& name) {
    AtlasRegion* region = findRegion(path);
    // Names both the path searched and the attachment, since the two can differ. A later success
    // does not clear the message, so read it only after a null result.
    if (region == nullptr) error = "region not found in atlas: " + path.str() + " (" + kind + " attachment " + name.str() + ")";
    return region;
}

RegionAttachment* AtlasAttachmentLoader::newRegionAttachment(Skin&, const String& name, const String& path) {
    AtlasRegion* region = regionFor(path, "region", name);
    // Leaves before anything is allocated, so a failure has nothing to free.
    if (region == nullptr) return nullptr;
    auto* attachment = new RegionAttachment(name);
    setRegionGeometry(*attachment, *region);
    attachment->setUVs(region->u, region->v, region->u2, region->v2, region->rotate);
    return attachment;
}

MeshAttachment* AtlasAttachmentLoader::newMeshAttachment(Skin&, const String& name, const String& path) {
    AtlasRegion* region = regionFor(path, "mesh", name);
    if (region == nullptr) return nullptr;
    auto* attachment = new MeshAttachment(name);
    setRegionGeometry(*attachment, *region);
    attachment->setRegionU(region->u);
    attachment->setRegionV(region->v);
    attachment->setRegionU2(region->u2);
    attachment->setRegionV2(region->v2);
    attachment->setRegionRotate(region->rotate);
    // The mesh gets the rotation in degrees besides the flag; the region attachment gets only the
    // flag.
    attachment->setRegionDegrees(region->degrees);
    return attachment;
}

BoundingBoxAttachment* AtlasAttachmentLoader::newBoundingBoxAttachment(Skin&, const String& name) {
    return new BoundingBoxAttachment(name);
}

PathAttachment* AtlasAttachmentLoader::newPathAttachment(Skin&, const String& name) { return new PathAttachment(name); }

PointAttachment* AtlasAttachmentLoader::newPointAttachment(Skin&, const String& name) { return new PointAttachment(name); }

ClippingAttachment* AtlasAttachmentLoader::newClippingAttachment(Skin&, const String& name) {
    return new ClippingAttachment(name);
}

} // namespace spine
