// Canvas text from any bytes: the first picks the font and its size and the
// alignment, the rest is the text, measured and drawn on a small canvas.
#include <cstddef>
#include <cstdint>
#include <string>

#include <sanitizer/lsan_interface.h>

#include "text/CanvasRenderingContext2D.h"

namespace {

// Fonts of the writing systems whose shaping differs most; a family that is
// not installed falls back to the default one.
const char* const families[] = {"NotoSans", "NotoSansArabic", "NotoSansDevanagari", "NotoSansThai",
                                "NotoSansKhmer", "NotoSansMyanmar", "NotoSansHebrew", "DejaVuSans"};
const char* const alignments[] = {"left", "center", "right"};

} // namespace

// Fontconfig keeps, and loses, a little of its configuration as it reads it
// at its first use: that happens here, where the leak check does not look.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __lsan_disable();
    for (const char* family : families) {
        kestrel::CanvasRenderingContext2D canvas(16, 16);
        canvas.set_font(std::string("10px ") + family);
        canvas.fillText("a", 0, 10);
    }
    __lsan_enable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const std::string font = std::to_string(8 + (choice >> 3) % 24 * 2) + "px " + families[choice & 7];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    kestrel::CanvasRenderingContext2D canvas(256, 64);
    canvas.set_font(font);
    canvas.set_textAlign(alignments[(choice >> 6) % 3]);
    canvas.measureText(text);
    canvas.fillText(text, 128, 40);
    canvas.fillText(text + "\n" + text, 0, 20);
    return 0;
}
