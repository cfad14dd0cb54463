#pragma once
// The script objects a native label renderer needs, held for it on the script
// side: its own script object (looked up when read, never kept, so the two do
// not keep each other alive), the two shared blocks (rooted, so the addresses
// the renderer reads stay valid as long as it lives) and the label component
// (one counted reference).
#include <string>

#include "text/LabelRenderer.h"

namespace se {
class Object;
}

class LabelScriptObjects : public kestrel::LabelScriptSide {
public:
    explicit LabelScriptObjects(kestrel::LabelRenderer* owner) : owner(owner) {}
    ~LabelScriptObjects() override;

    // The renderer's holder, made and installed on first use.
    static LabelScriptObjects* of(kestrel::LabelRenderer* renderer);

    // Roots both ArrayBuffers and releases the previous ones.
    void holdBlocks(se::Object* config, se::Object* layout);
    // One counted reference on the new component, none on the previous one.
    void setComponent(se::Object* component);
    se::Object* getComponent() const { return component; }

    std::string readProperty(const char* name) override;
    bool hasComponent() const override { return component != nullptr; }
    void setNodeContentSize(float width, float height) override;

private:
    kestrel::LabelRenderer* owner;
    se::Object* configBlock = nullptr;
    se::Object* layoutBlock = nullptr;
    se::Object* component = nullptr;
};
