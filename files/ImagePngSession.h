#pragma once
// libpng glue shared by the PNG reader and writer: silent error and warning
// handlers (errors jump back to the caller's setjmp point) and the owner of a
// read or write structure pair, destroyed on every road out.
#include <png.h>

namespace kestrel {

void onPngError(png_structp png, png_const_charp message);
void onPngWarning(png_structp png, png_const_charp message);

class PngSession {
public:
    enum class Mode { Read, Write };
    explicit PngSession(Mode mode);
    PngSession(const PngSession&) = delete;
    PngSession& operator=(const PngSession&) = delete;
    ~PngSession();

    bool isValid() const { return png && info; }
    png_structp png = nullptr;
    png_infop info = nullptr;

private:
    Mode mode;
};

} // namespace kestrel
