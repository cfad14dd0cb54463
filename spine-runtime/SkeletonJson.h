#pragma once
// Reads skeleton data in the 3.8 JSON format. Everything in the file is checked
// as it is read (types, names, indices, vertex and key counts); a bad file gives
// null and getError says what was wrong. Lengths are multiplied by the scale.
#include <cstddef>

#include "spine-runtime/SkeletonReader.h"

namespace spine {

class SkeletonData;

class SkeletonJson : public SkeletonReader {
public:
    explicit SkeletonJson(Atlas* atlas) : SkeletonReader(atlas) {}
    explicit SkeletonJson(AttachmentLoader* attachmentLoader) : SkeletonReader(attachmentLoader) {}

    // The file is read through the extension's whole-file read.
    SkeletonData* readSkeletonDataFile(const String& path);
    // Zero-terminated JSON text.
    SkeletonData* readSkeletonData(const char* json);
    SkeletonData* readSkeletonData(const char* json, size_t length);
};

} // namespace spine
