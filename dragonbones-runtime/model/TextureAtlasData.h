#pragma once
// A texture atlas page and its regions, as the atlas JSON describes them. The
// display layer subclasses both: createTexture is its hook for making texture
// data of its own kind, and the pool reset its hook for letting go of its
// textures.
#include <map>
#include <string>

#include "dragonbones-runtime/core/BaseObject.h"
#include "dragonbones-runtime/geom/Geometry.h"

namespace dragonBones {

class TextureAtlasData;

class TextureData : public BaseObject {
public:
    static Rectangle* createRectangle() { return new Rectangle(); }

    bool rotated = false;
    std::string name;
    Rectangle region;             // stored area in the page, atlas pixels
    Rectangle* frame = nullptr;   // untrimmed frame relative to the region; owned; null when untrimmed
    TextureAtlasData* parent = nullptr;

    ~TextureData() override;
    void copyFrom(const TextureData& value);

    Rectangle* getRegion() { return &region; }
    Rectangle* getFrame() const { return frame; }
    void setFrame(Rectangle* value) { frame = value; }
    TextureAtlasData* getParent() const { return parent; }
    void setParent(TextureAtlasData* value) { parent = value; }

protected:
    void _onClear() override;
};

class TextureAtlasData : public BaseObject {
public:
    bool autoSearch = false;
    unsigned width = 0;
    unsigned height = 0;
    float scale = 1.0f;
    std::string name;
    std::string imagePath;
    std::map<std::string, TextureData*> textures;  // owned

    ~TextureAtlasData() override;

    // A new, empty texture data of the atlas's own kind (not yet added).
    virtual TextureData* createTexture() = 0;
    virtual void addTexture(TextureData* value);
    TextureData* getTexture(const std::string& textureName) const;
    void copyFrom(const TextureAtlasData& value);

protected:
    void _onClear() override;
};

} // namespace dragonBones
