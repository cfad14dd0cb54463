#pragma once
// Reads skeleton data in the 3.8 JSON format. Everything in the file is checked
// as it is read (types, names, indices, vertex and key counts); a bad file gives
// null and getError says what was wrong. Lengths are multiplied by the scale.
#include <cstddef>

#include "spine-runtime/Extension.h"
#include "spine-runtime/String.h"

namespace spine {

class Atlas;
class AttachmentLoader;
class SkeletonData;

class SkeletonJson : public SpineObject {
public:
    // Makes attachments with an atlas attachment loader of its own over the atlas.
    explicit SkeletonJson(Atlas* atlas);
    // Makes attachments with the given loader, which stays the caller's.
    explicit SkeletonJson(AttachmentLoader* attachmentLoader);
    ~SkeletonJson() override;
    SkeletonJson(const SkeletonJson&) = delete;
    SkeletonJson& operator=(const SkeletonJson&) = delete;

    // The file is read through the extension's whole-file read.
    SkeletonData* readSkeletonDataFile(const String& path);
    // Zero-terminated JSON text.
    SkeletonData* readSkeletonData(const char* json);
    SkeletonData* readSkeletonData(const char* json, size_t length);

    void setScale(float value) { scale = value; }
    float getScale() const { return scale; }
    // Why the last read gave null; empty after a read that succeeded.
    const String& getError() const { return error; }

private:
    AttachmentLoader* loader;
    bool ownsLoader;
    float scale = 1;
    String error;
};

} // namespace spine
