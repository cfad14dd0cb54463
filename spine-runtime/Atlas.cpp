/*
 * Parses atlas text line by line into pages and regions, then loads the page textures and turns
 * pixel rectangles into texture coordinates. Both constructors hand their text to load, which
 * tracks a current page and region: a line without a colon opens a page or, inside a page, a
 * region, and the key lines after it fill whichever was opened last. The first bad value stops the
 * parse, and clear then drops what was built so that only the error remains. The atlas owns its
 * pages and regions, while a region merely points at its page.
 */
#include "spine-runtime/Atlas.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/AsciiText.h"

namespace spine {

namespace {

// 2^24: up to this size a float holds each integer exactly, so the later casts lose nothing, and
// adding a position and a size cannot overflow an int.
constexpr long maxCoordinate = 1L << 24;

std::string_view trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\r')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
    return text.substr(begin, end - begin);
}

// Accepts one whole decimal integer with optional blanks around it; on failure value keeps what it
// held.
bool parseInt(std::string_view text, int& value) {
    text = trim(text);
    if (text.empty() || text.size() > 16) return false;
    // strtol needs a terminated string, which a view into the atlas text is not.
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(copy.c_str(), &end, 10);
    // The end check refuses trailing characters, so "12px" fails instead of reading as 12.
    if (errno != 0 || end != copy.c_str() + copy.size() || parsed < -maxCoordinate || parsed > maxCoordinate)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// "a, b[, c, d]" with exactly count integers.
bool parseTuple(std::string_view text, int* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const size_t comma = text.find(',');
        const bool last = i + 1 == count;
        // A comma must follow each value except the last. For count 2, "1, 2, 3" fails at the
        // second value because a comma is still left, and "1" fails at the first. Values parsed
        // before a failure stay written.
        if (last != (comma == std::string_view::npos)) return false;
        if (!parseInt(last ? text : text.substr(0, comma), values[i])) return false;
        if (!last) text = text.substr(comma + 1);
    }
    return true;
}

// The position in the list is cast to the enum, so the names must keep the order of Format. An
// unknown name gives RGBA8888.
Format formatOf(std::string_view name) {
    static const char* const names[] = {"Alpha", "Intensity", "LuminanceAlpha", "RGB565", "RGBA4444", "RGB888", "RGBA8888"};
    for (unsigned int i = 0; i < 7; ++i)
        if (kestrel::equalsIgnoringAsciiCase(name, names[i])) return static_cast<Format>(i);
    return Format_RGBA8888;
}

// Works like formatOf: the list must follow the order of TextureFilter, and an unknown name falls
// back to Nearest.
TextureFilter filterOf(std::string_view name) {
    static const char* const names[] = {"Unknown", "Nearest", "Linear", "MipMap", "MipMapNearestNearest",
                                        "MipMapLinearNearest", "MipMapNearestLinear", "MipMapLinearLinear"};
    for (unsigned int i = 0; i < 8; ++i)
        if (kestrel::equalsIgnoringAsciiCase(name, names[i])) return static_cast<TextureFilter>(i);
    return TextureFilter_Nearest;
}

// The packed size; the original size is the same until the atlas gives one.
void setPackedSize(AtlasRegion& region, int width, int height) {
    region.width = width;
    region.height = height;
    // An original size read before the packed size is kept; one read afterwards overwrites this
    // default.
    if (region.originalWidth == 0 && region.originalHeight == 0) {
        region.originalWidth = width;
        region.originalHeight = height;
    }
}

std::string errorAt(size_t line, const char* what) { return "atlas line " + std::to_string(line) + ": " + what; }

} // namespace

Atlas::Atlas(const String& path, TextureLoader* textureLoader, bool createTexture)
    : textureLoader(textureLoader), createTexture(createTexture) {
    int length = 0;
    char* data = SpineExtension::getInstance()->readWholeFile(path, &length);
    if (data == nullptr) {
        error = "cannot read the atlas file " + path.str();
        return;
    }
    // The folder is what precedes the last slash of either kind: "ui/hero.atlas" gives "ui", and a
    // bare file name gives an empty folder.
    const std::string& text = path.str();
    const size_t slash = text.find_last_of("/\\");
    load(data, data + length, slash == std::string::npos ? String("") : String(text.substr(0, slash)));
    // The buffer can go now because load copies the names it keeps into strings of their own.
    SpineExtension::getInstance()->freeMemory(data, __FILE__, __LINE__);
}

Atlas::Atlas(const char* data, int length, const char* dir, TextureLoader* textureLoader, bool createTexture)
    : textureLoader(textureLoader), createTexture(createTexture) {
    if (data == nullptr || length < 0) {
        error = "no atlas text";
        return;
    }
    load(data, data + length, String(dir != nullptr ? dir : ""));
}

Atlas::~Atlas() { clear(); }

void Atlas::clear() {
    for (AtlasPage* page : pages) {
        // Unloads only when this atlas was asked to create textures and the page really has one,
        // so pages from a failed parse are simply deleted.
        if (createTexture && textureLoader != nullptr && page->getRendererObject() != nullptr)
            textureLoader->unload(page->getRendererObject());
        delete page;
    }
    for (AtlasRegion* region : regions) delete region;
    pages.clear();
    regions.clear();
}

void Atlas::load(const char* begin, const char* end, const String& dir) {
    AtlasPage* page = nullptr;
    AtlasRegion* region = nullptr;
    size_t lineNumber = 0;
    std::string failure;
    for (const char* cursor = begin; cursor < end && failure.empty();) {
        const char* lineEnd = cursor;
        while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
        // Trimming also removes the carriage return of Windows line ends, so such a blank line
        // still counts as empty.
        const std::string_view line = trim(std::string_view(cursor, static_cast<size_t>(lineEnd - cursor)));
        cursor = lineEnd < end ? lineEnd + 1 : end;
        ++lineNumber;
        if (line.empty()) {
            // A blank line ends the page.
            page = nullptr;
            region = nullptr;
            continue;
        }
        // The colon alone tells a name line from a "key: value" line.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            if (page == nullptr) {
                if (pages.size() >= maxPages) {
                    failure = errorAt(lineNumber, "too many pages");
                    break;
                }
                page = new AtlasPage(String(std::string(line)));
                page->texturePath = dir.isEmpty() ? std::string(line) : dir.str() + "/" + std::string(line);
                pages.push_back(page);
                // Key lines that follow now describe the page, until a region name appears.
                region = nullptr;
            } else {
                region = new AtlasRegion();
                region->page = page;
                region->name = std::string(line);
                regions.push_back(region);
            }
            continue;
        }
        if (page == nullptr) {
            failure = errorAt(lineNumber, "a value outside any page");
            break;
        }
        const std::string_view key = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        int values[4] = {0, 0, 0, 0};
        if (region == nullptr) {
            if (key == "size") {
                // A failure does not leave the branch at once; the values stored below are
                // discarded with the page after the loop.
                if (!parseTuple(value, values, 2) || values[0] < 0 || values[1] < 0) failure = errorAt(lineNumber, "bad page size");
                page->width = values[0];
                page->height = values[1];
            } else if (key == "format") {
                page->format = formatOf(value);
            } else if (key == "filter") {
                const size_t comma = value.find(',');
                // With no comma, substr takes the whole value and the single filter serves for
                // both minifying and magnifying.
                page->minFilter = filterOf(trim(value.substr(0, comma)));
                page->magFilter = comma == std::string_view::npos ? page->minFilter : filterOf(trim(value.substr(comma + 1)));
            } else if (key == "repeat") {
                // Looks for the letters only: "xy" repeats both ways, "x" just horizontally, and a
                // value with neither, such as "none", clamps both.
                const bool x = value.find('x') != std::string_view::npos, y = value.find('y') != std::string_view::npos;
                page->uWrap = x ? TextureWrap_Repeat : TextureWrap_ClampToEdge;
                page->vWrap = y ? TextureWrap_Repeat : TextureWrap_ClampToEdge;
            }
            continue;
        }
        if (key == "rotate") {
            if (value == "true") {
                region->degrees = 90;
            } else if (value == "false") {
                region->degrees = 0;
            } else if (!parseInt(value, region->degrees)) {
                failure = errorAt(lineNumber, "bad rotate value");
            }
            // Only a quarter turn of exactly 90 sets the flag; for other angles, such as 270,
            // degrees must be consulted.
            region->rotate = region->degrees == 90;
        } else if (key == "xy" || key == "size" || key == "orig" || key == "offset") {
            if (!parseTuple(value, values, 2)) {
                failure = errorAt(lineNumber, "bad region value");
            } else if (key == "xy") {
                region->x = values[0];
                region->y = values[1];
            } else if (key == "size") {
                if (values[0] < 0 || values[1] < 0) failure = errorAt(lineNumber, "negative region size");
                setPackedSize(*region, values[0], values[1]);
            } else if (key == "orig") {
                region->originalWidth = values[0];
                region->originalHeight = values[1];
            } else {
                region->offsetX = static_cast<float>(values[0]);
                region->offsetY = static_cast<float>(values[1]);
            }
        } else if (key == "bounds") {
            if (!parseTuple(value, values, 4) || values[2] < 0 || values[3] < 0) {
                failure = errorAt(lineNumber, "bad region bounds");
            } else {
                region->x = values[0];
                region->y = values[1];
                setPackedSize(*region, values[2], values[3]);
            }
        } else if (key == "offsets") {
            // Combines what "offset" and "orig" give separately: the two offsets first, then the
            // original width and height.
            if (!parseTuple(value, values, 4)) {
                failure = errorAt(lineNumber, "bad region offsets");
            } else {
                region->offsetX = static_cast<float>(values[0]);
                region->offsetY = static_cast<float>(values[1]);
                region->originalWidth = values[2];
                region->originalHeight = values[3];
            }
        } else if (key == "index") {
            if (!parseInt(value, region->index)) failure = errorAt(lineNumber, "bad region index");
        } else if (key == "split" || key == "pad") {
            if (!parseTuple(value, values, 4)) {
                failure = errorAt(lineNumber, "bad nine-patch value");
            } else {
                (key == "split" ? region->splits : region->pads).assign(values, values + 4);
            }
        }
    }
    // The error is set after clear, and no texture has been requested yet. Keys not recognised
    // above never cause a failure.
    if (!failure.empty()) {
        clear();
        error = failure;
        return;
    }
    // Textures first: the loader may give a page its real size.
    for (AtlasPage* page : pages)
        if (createTexture && textureLoader != nullptr) textureLoader->load(*page, page->texturePath);
    for (AtlasRegion* region : regions) {
        const float width = static_cast<float>(region->page->width), height = static_cast<float>(region->page->height);
        // Without a page size there is nothing to divide by, so the coordinates stay 0.
        if (width <= 0 || height <= 0) continue;
        const bool turned = region->degrees == 90 || region->degrees == 270;
        // A region turned by a quarter covers its height across and its width down. At x 64, y 32,
        // sized 32 by 16 and turned 90 on a 256 by 128 page, it covers 16 by 32, giving u 0.25, v
        // 0.25, u2 0.3125 and v2 0.5.
        const int footprintWidth = turned ? region->height : region->width;
        const int footprintHeight = turned ? region->width : region->height;
        region->u = static_cast<float>(region->x) / width;
        region->v = static_cast<float>(region->y) / height;
        region->u2 = static_cast<float>(region->x + footprintWidth) / width;
        region->v2 = static_cast<float>(region->y + footprintHeight) / height;
    }
}

void Atlas::flipV() {
    for (AtlasRegion* region : regions) {
        // Mirrors about the middle of the page, 0.25 becoming 0.75; a second call turns the
        // coordinates back.
        region->v = 1 - region->v;
        region->v2 = 1 - region->v2;
    }
}

AtlasRegion* Atlas::findRegion(const String& name) {
    for (AtlasRegion* region : regions)
        if (region->name == name) return region;
    return nullptr;
}

} // namespace spine
