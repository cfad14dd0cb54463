/*
 * Settles who deletes the attachment loader, and borrows a file's bytes from the extension until
 * they are handed back to it.
 */
#include "spine-runtime/SkeletonReader.h"

#include "spine-runtime/AttachmentLoader.h"

namespace spine {

SkeletonReader::SkeletonReader(Atlas* atlas) : loader(new AtlasAttachmentLoader(atlas)), ownsLoader(true) {}

SkeletonReader::SkeletonReader(AttachmentLoader* attachmentLoader) : loader(attachmentLoader), ownsLoader(false) {}

SkeletonReader::~SkeletonReader() {
    if (ownsLoader) delete loader;
}

char* SkeletonReader::readFile(const String& path, int& length) {
    length = 0;
    char* bytes = SpineExtension::getInstance()->readWholeFile(path, &length);
    // A successful read leaves error as it was, so a message from an earlier read is not cleared
    // here.
    if (bytes == nullptr) error = "cannot read the skeleton file " + path.str();
    return bytes;
}

void SkeletonReader::freeFile(char* bytes) { SpineExtension::getInstance()->freeMemory(bytes, __FILE__, __LINE__); }

} // namespace spine
