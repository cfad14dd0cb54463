#pragma once
// Makes the attachments the skeleton readers find. The atlas loader looks the
// texture region up in an atlas and gives region and mesh attachments its
// geometry (the region becomes the attachment's renderer object until a renderer
// replaces it). configureAttachment is called once an attachment is complete,
// for loaders that hang render data on attachments.
#include "spine-runtime/Extension.h"
#include "spine-runtime/String.h"

namespace spine {

class Atlas;
class AtlasRegion;
class Attachment;
class BoundingBoxAttachment;
class ClippingAttachment;
class MeshAttachment;
class PathAttachment;
class PointAttachment;
class RegionAttachment;
class Skin;

class AttachmentLoader : public SpineObject {
public:
    // Each may return null, which makes the reader fail with the loader's error.
    virtual RegionAttachment* newRegionAttachment(Skin& skin, const String& name, const String& path) = 0;
    virtual MeshAttachment* newMeshAttachment(Skin& skin, const String& name, const String& path) = 0;
    virtual BoundingBoxAttachment* newBoundingBoxAttachment(Skin& skin, const String& name) = 0;
    virtual PathAttachment* newPathAttachment(Skin& skin, const String& name) = 0;
    virtual PointAttachment* newPointAttachment(Skin& skin, const String& name) = 0;
    virtual ClippingAttachment* newClippingAttachment(Skin& skin, const String& name) = 0;
    virtual void configureAttachment(Attachment* attachment);

    // Why the last attachment could not be made.
    const String& getError() const { return error; }

protected:
    String error;
};

class AtlasAttachmentLoader : public AttachmentLoader {
public:
    explicit AtlasAttachmentLoader(Atlas* atlas) : atlas(atlas) {}

    RegionAttachment* newRegionAttachment(Skin& skin, const String& name, const String& path) override;
    MeshAttachment* newMeshAttachment(Skin& skin, const String& name, const String& path) override;
    BoundingBoxAttachment* newBoundingBoxAttachment(Skin& skin, const String& name) override;
    PathAttachment* newPathAttachment(Skin& skin, const String& name) override;
    PointAttachment* newPointAttachment(Skin& skin, const String& name) override;
    ClippingAttachment* newClippingAttachment(Skin& skin, const String& name) override;

    AtlasRegion* findRegion(const String& name);
    Atlas* getAtlas() { return atlas; }

private:
    // The region, or null with the error set.
    AtlasRegion* regionFor(const String& path, const char* kind, const String& name);

    Atlas* atlas;
};

} // namespace spine
