/*
 * Creates libpng's structures for reading or writing and frees them with the matching call; check
 * isValid() before use.
 */
#include "files/ImagePngSession.h"

namespace kestrel {

void onPngError(png_structp png, png_const_charp message)
{
    // libpng forbids an error handler to return; the caller's setjmp yields 1.
    png_longjmp(png, 1);
}

void onPngWarning(png_structp png, png_const_charp message) {}

PngSession::PngSession(Mode sessionMode) : mode(sessionMode)
{
    png = mode == Mode::Read
        ? png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning)
        : png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (png)
        info = png_create_info_struct(png);
}

PngSession::~PngSession()
{
    if (!png)
        return;
    // When creating info failed, png still exists and must be freed alone.
    png_infopp infoPointer = info ? &info : nullptr;
    if (mode == Mode::Read)
        png_destroy_read_struct(&png, infoPointer, nullptr);
    else
        png_destroy_write_struct(&png, infoPointer);
}

} // namespace kestrel
