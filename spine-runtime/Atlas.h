#pragma once
// Texture atlases in the 3.8 text format: pages (an image with its size, format,
// filters and wrap) and the regions packed into them (position, size, rotation,
// whitespace stripping, nine-patch splits). Page textures come from a texture
// loader; a bad atlas leaves no pages or regions and says why in getError.
#include "spine-runtime/Extension.h"
#include "spine-runtime/HasRendererObject.h"
#include "spine-runtime/String.h"
#include "spine-runtime/Vector.h"

namespace spine {

enum Format : unsigned int {
    Format_Alpha,
    Format_Intensity,
    Format_LuminanceAlpha,
    Format_RGB565,
    Format_RGBA4444,
    Format_RGB888,
    Format_RGBA8888,
};

enum TextureFilter : unsigned int {
    TextureFilter_Unknown,
    TextureFilter_Nearest,
    TextureFilter_Linear,
    TextureFilter_MipMap,
    TextureFilter_MipMapNearestNearest,
    TextureFilter_MipMapLinearNearest,
    TextureFilter_MipMapNearestLinear,
    TextureFilter_MipMapLinearLinear,
};

enum TextureWrap : unsigned int {
    TextureWrap_MirroredRepeat,
    TextureWrap_ClampToEdge,
    TextureWrap_Repeat,
};

class AtlasPage : public SpineObject, public HasRendererObject {
public:
    explicit AtlasPage(const String& name) : name(name) {}

    String name;
    // The image's path: the atlas's folder joined with the page name.
    String texturePath;
    Format format = Format_RGBA8888;
    TextureFilter minFilter = TextureFilter_Nearest;
    TextureFilter magFilter = TextureFilter_Nearest;
    TextureWrap uWrap = TextureWrap_ClampToEdge;
    TextureWrap vWrap = TextureWrap_ClampToEdge;
    // From the atlas; the texture loader may replace them with the texture's size.
    int width = 0, height = 0;
};

class AtlasRegion : public SpineObject {
public:
    AtlasPage* page = nullptr;
    String name;
    // Pixels on the page (from its top-left, y down); width and height are the
    // packed image's own (unturned) size.
    int x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 0, v2 = 0;
    // Pixels stripped from the original image's left and bottom edges.
    float offsetX = 0, offsetY = 0;
    int originalWidth = 0, originalHeight = 0;
    int index = -1;
    // Stored turned 90 degrees counter-clockwise; degrees tells any turn.
    bool rotate = false;
    int degrees = 0;
    Vector<int> splits;
    Vector<int> pads;
};

class TextureLoader : public SpineObject {
public:
    // Gives the page its texture (as renderer object), and may set its width and height.
    virtual void load(AtlasPage& page, const String& path) = 0;
    virtual void unload(void* texture) = 0;
};

class Atlas : public SpineObject {
public:
    // Reads the atlas file through the extension; page images are in its folder.
    Atlas(const String& path, TextureLoader* textureLoader, bool createTexture = true);
    // Atlas text of length bytes; page images are in dir.
    Atlas(const char* data, int length, const char* dir, TextureLoader* textureLoader, bool createTexture = true);
    ~Atlas() override;
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    // Turns every region's v coordinates upside down.
    void flipV();
    // The first region of that name, or null.
    AtlasRegion* findRegion(const String& name);
    Vector<AtlasPage*>& getPages() { return pages; }
    Vector<AtlasRegion*>& getRegions() { return regions; }
    // Empty when the atlas was read.
    const String& getError() const { return error; }

    static constexpr size_t maxPages = 1024;

private:
    void load(const char* begin, const char* end, const String& dir);
    void clear();

    TextureLoader* textureLoader;
    bool createTexture;
    Vector<AtlasPage*> pages;
    Vector<AtlasRegion*> regions;
    String error;
};

} // namespace spine
