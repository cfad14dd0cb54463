#pragma once
// A canvas whose buffer reports are recorded, and pixel access.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text/CanvasRenderingContext2D.h"

namespace texttest {

using Pixel = std::array<int, 4>;

struct RecordedCanvas {
    RecordedCanvas(float width, float height) : canvas(width, height) {
        canvas.setCanvasBufferUpdatedCallback([this](const kestrel::Data& data) {
            reports.emplace_back(data.bytes(), data.bytes() + data.length());
        });
    }

    // The buffer as it is now (reported or not).
    std::vector<uint8_t> bytes() const {
        const kestrel::Data& data = canvas.getPixelBuffer();
        return std::vector<uint8_t>(data.bytes(), data.bytes() + data.length());
    }
    Pixel pixel(int x, int y) const {
        const kestrel::Data& data = canvas.getPixelBuffer();
        const uint8_t* p = data.bytes() + (size_t(y) * size_t(canvas.get__width()) + size_t(x)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    kestrel::CanvasRenderingContext2D canvas;
    std::vector<std::vector<uint8_t>> reports;
};

// The alpha channel of a canvas of the size with the text drawn in white at
// (x, y) in the font, straight alpha: the coverage of what was drawn.
inline std::vector<uint8_t> textAlpha(int width, int height, const std::string& font, const std::string& text,
                                      float x, float y) {
    RecordedCanvas canvas{float(width), float(height)};
    canvas.canvas.setPremultiply(false);
    canvas.canvas.set_font(font);
    canvas.canvas.set_fillStyle("#ffffff");
    canvas.canvas.fillText(text, x, y);
    std::vector<uint8_t> alpha;
    const std::vector<uint8_t> bytes = canvas.bytes();
    for (size_t i = 3; i < bytes.size(); i += 4) alpha.push_back(bytes[i]);
    return alpha;
}

} // namespace texttest
