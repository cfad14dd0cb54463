#pragma once
// Reads skeleton data in the 3.8 binary format (.skel): a header, a string table,
// then bones, slots, constraints, skins, events and animations. Every count,
// index and length is checked against what was read and what is left of the
// data; a bad file gives null and getError says where it went wrong.
#include <cstddef>

#include "spine-runtime/SkeletonReader.h"

namespace spine {

class SkeletonData;

class SkeletonBinary : public SkeletonReader {
public:
    explicit SkeletonBinary(Atlas* atlas) : SkeletonReader(atlas) {}
    explicit SkeletonBinary(AttachmentLoader* attachmentLoader) : SkeletonReader(attachmentLoader) {}

    // The file is read through the extension's whole-file read.
    SkeletonData* readSkeletonDataFile(const String& path);
    SkeletonData* readSkeletonData(const unsigned char* binary, int length);
};

} // namespace spine
