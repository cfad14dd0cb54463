#pragma once
// libjpeg error handling shared by the JPEG reader and writer: errors jump
// back to the caller's setjmp point; warnings
// are not printed, but the reader learns whether the data ended early.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace kestrel {

struct JpegErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jumpBack;
    bool dataEndedEarly = false;
};

// Installs the handlers on a codec before it is created.
jpeg_error_mgr* installJpegErrorManager(JpegErrorManager& errors);

} // namespace kestrel
