/*
 * Drives parsed skeleton data through posing, bounds and clipping without an atlas. A target reads
 * its input through the loader and hands the pointer to exercise, which owns it and accepts null.
 * Bounds and clipping see the last pose the animations left.
 */
#pragma once
// What the Spine fuzz targets share: an attachment loader that needs no atlas,
// and a workout of data that loaded (every animation posed through the
// animation state, world transforms, bounds, clipping of every mesh).
#include <memory>
#include <vector>

#include "spine-runtime/spine.h"

namespace spine::fuzz {

class AnyAttachmentLoader : public AtlasAttachmentLoader {
public:
    AnyAttachmentLoader() : AtlasAttachmentLoader(nullptr) {}
    RegionAttachment* newRegionAttachment(Skin&, const String& name, const String&) override {
        auto* region = new RegionAttachment(name);
        // Nonzero, since the region's offsets are divided by the original size.
        region->setRegionWidth(4);
        region->setRegionHeight(4);
        region->setRegionOriginalWidth(4);
        region->setRegionOriginalHeight(4);
        return region;
    }
    MeshAttachment* newMeshAttachment(Skin&, const String& name, const String&) override {
        return new MeshAttachment(name);
    }
};

inline void exercise(SkeletonData* loaded) {
    // Declared first so that it is destroyed last, after the skeleton and animation state that
    // point into it.
    std::unique_ptr<SkeletonData> data(loaded);
    if (!data) return;
    Skeleton skeleton(data.get());
    for (Skin* skin : data->getSkins()) skeleton.setSkin(skin);
    AnimationStateData stateData(data.get());
    stateData.setDefaultMix(0.1f);
    AnimationState state(&stateData);
    std::vector<float> vertices;
    SkeletonClipping clipping;
    SkeletonBounds bounds;
    size_t track = 0;
    for (Animation* animation : data->getAnimations()) {
        // Tracks alternate, so a third animation replaces the first on track 0 and mixes over 0.1
        // s: step 0.05 lands halfway, 0.4 beyond it.
        state.setAnimation(track++ % 2, animation, true);
        for (float step : {0.0f, 0.05f, 0.4f}) {
            state.update(step);
            state.apply(skeleton);
            skeleton.updateWorldTransform();
        }
    }
    bounds.update(skeleton, true);
    bounds.containsPoint(1, 2);
    for (Slot* slot : skeleton.getDrawOrder()) {
        Attachment* attachment = slot->getAttachment();
        if (auto* clip = dynamic_cast<ClippingAttachment*>(attachment)) {
            clipping.clipStart(*slot, clip);
        } else if (auto* mesh = dynamic_cast<MeshAttachment*>(attachment)) {
            vertices.assign(mesh->getWorldVerticesLength(), 0.0f);
            mesh->computeWorldVertices(*slot, 0, vertices.size(), vertices.data(), 0, 2);
            // UVs are read with the vertices' indices, so both arrays must match in length.
            if (clipping.isClipping() && mesh->getUVs().size() == vertices.size())
                clipping.clipTriangles(vertices.data(), mesh->getTriangles().data(), mesh->getTriangles().size(),
                                       mesh->getUVs().data(), 2);
        }
        // Ends clipping only at the clip's own end slot; the call after the loop closes one still
        // open.
        clipping.clipEnd(*slot);
    }
    clipping.clipEnd();
}

} // namespace spine::fuzz
