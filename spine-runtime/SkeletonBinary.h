#pragma once
// Reads skeleton data in the 3.8 binary format (.skel): a header, a string table,
// then bones, slots, constraints, skins, events and animations. Every count,
// index and length is checked against what was read and what is left of the
// data; a bad file gives null and getError says where it went wrong.
#include <cstddef>

#include "spine-runtime/Extension.h"
#include "spine-runtime/String.h"

namespace spine {

class Atlas;
class AttachmentLoader;
class SkeletonData;

class SkeletonBinary : public SpineObject {
public:
    explicit SkeletonBinary(Atlas* atlas);
    explicit SkeletonBinary(AttachmentLoader* attachmentLoader);
    ~SkeletonBinary() override;
    SkeletonBinary(const SkeletonBinary&) = delete;
    SkeletonBinary& operator=(const SkeletonBinary&) = delete;

    SkeletonData* readSkeletonDataFile(const String& path);
    SkeletonData* readSkeletonData(const unsigned char* binary, int length);

    void setScale(float value) { scale = value; }
    float getScale() const { return scale; }
    const String& getError() const { return error; }

private:
    AttachmentLoader* loader;
    bool ownsLoader;
    float scale = 1;
    String error;
};

} // namespace spine
