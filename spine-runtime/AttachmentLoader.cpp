#include "spine-runtime/AttachmentLoader.h"

#include "spine-runtime/Atlas.h"
#include "spine-runtime/MeshAttachment.h"
#include "spine-runtime/OtherAttachments.h"
#include "spine-runtime/RegionAttachment.h"

namespace spine {

void AttachmentLoader::configureAttachment(Attachment*) {}

AtlasRegion* AtlasAttachmentLoader::findRegion(const String& name) {
    return atlas != nullptr ? atlas->findRegion(name) : nullptr;
}

RegionAttachment* AtlasAttachmentLoader::newRegionAttachment(Skin&, const String& name, const String& path) {
    AtlasRegion* region = findRegion(path);
    if (region == nullptr) {
        error = "region not found in atlas: " + path.str() + " (region attachment " + name.str() + ")";
        return nullptr;
    }
    auto* attachment = new RegionAttachment(name);
    attachment->setRendererObject(region);
    attachment->setUVs(region->u, region->v, region->u2, region->v2, region->rotate);
    attachment->setRegionOffsetX(region->offsetX);
    attachment->setRegionOffsetY(region->offsetY);
    attachment->setRegionWidth(static_cast<float>(region->width));
    attachment->setRegionHeight(static_cast<float>(region->height));
    attachment->setRegionOriginalWidth(static_cast<float>(region->originalWidth));
    attachment->setRegionOriginalHeight(static_cast<float>(region->originalHeight));
    return attachment;
}

MeshAttachment* AtlasAttachmentLoader::newMeshAttachment(Skin&, const String& name, const String& path) {
    AtlasRegion* region = findRegion(path);
    if (region == nullptr) {
        error = "region not found in atlas: " + path.str() + " (mesh attachment " + name.str() + ")";
        return nullptr;
    }
    auto* attachment = new MeshAttachment(name);
    attachment->setRendererObject(region);
    attachment->setRegionU(region->u);
    attachment->setRegionV(region->v);
    attachment->setRegionU2(region->u2);
    attachment->setRegionV2(region->v2);
    attachment->setRegionRotate(region->rotate);
    attachment->setRegionDegrees(region->degrees);
    attachment->setRegionOffsetX(region->offsetX);
    attachment->setRegionOffsetY(region->offsetY);
    attachment->setRegionWidth(static_cast<float>(region->width));
    attachment->setRegionHeight(static_cast<float>(region->height));
    attachment->setRegionOriginalWidth(static_cast<float>(region->originalWidth));
    attachment->setRegionOriginalHeight(static_cast<float>(region->originalHeight));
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
