#pragma once
// What the JSON and binary skeleton readers share as objects: the attachment
// loader they make attachments with (their own atlas loader, or the caller's),
// the scale for lengths, the error of the last read, and reading a whole file.
#include "spine-runtime/Extension.h"
#include "spine-runtime/String.h"

namespace spine {

class Atlas;
class AttachmentLoader;
class SkeletonData;

class SkeletonReader : public SpineObject {
public:
    ~SkeletonReader() override;
    SkeletonReader(const SkeletonReader&) = delete;
    SkeletonReader& operator=(const SkeletonReader&) = delete;

    void setScale(float value) { scale = value; }
    float getScale() const { return scale; }
    // Why the last read gave null; empty after a read that succeeded.
    const String& getError() const { return error; }

protected:
    // Makes attachments with an atlas attachment loader of its own over the atlas.
    explicit SkeletonReader(Atlas* atlas);
    // Makes attachments with the given loader, which stays the caller's.
    explicit SkeletonReader(AttachmentLoader* attachmentLoader);

    // The file's bytes through the extension, to be given back with freeFile;
    // null (with the error set) when it cannot be read.
    char* readFile(const String& path, int& length);
    static void freeFile(char* bytes);
    // Reads the file and hands its bytes and length to read.
    template <typename Read>
    SkeletonData* readFileWith(const String& path, Read read) {
        int length = 0;
        char* bytes = readFile(path, length);
        if (bytes == nullptr) return nullptr;
        SkeletonData* data = read(bytes, length);
        freeFile(bytes);
        return data;
    }

    AttachmentLoader* loader;
    float scale = 1;
    String error;

private:
    bool ownsLoader;
};

} // namespace spine
