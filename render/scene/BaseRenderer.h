#pragma once
// The stage-driven core of the scene renderer. For one view it binds the
// target, clears it, collects the scene's draw models that the view's culling
// mask admits, groups their passes by the view's stage names and hands each
// stage's items to the callback registered for that stage. Drawing one stage
// item selects each pass's program for its defines, binds the pass's
// properties to the program's uniforms and sets the pass's render state
// through the device.
#include "core/Ref.h"
#include "core/math/Mat4.h"
#include "render/scene/DrawModel.h"
#include "render/scene/ProgramLib.h"
#include "render/scene/ReusePool.h"
#include "render/scene/ShaderDefines.h"
#include "render/scene/Technique.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrel::renderer {

class DeviceGraphics;
class EffectBase;
class Pass;
class Program;
class Scene;
class Texture2D;
class View;

class BaseRenderer : public Ref {
public:
    struct StageItem {
        DrawModel* model = nullptr;
        DrawInput* input = nullptr;
        EffectBase* effect = nullptr;
        std::vector<Pass*> passes;  // the effect's passes of this stage, in order
        int32_t sortKey = -1;
    };

    struct StageInfo {
        std::vector<StageItem> items;
        std::string stage;
    };

    using StageCallback = std::function<void(const View&, std::vector<StageItem>&)>;

    BaseRenderer();
    ~BaseRenderer() override;

    bool init(DeviceGraphics* device, const std::vector<ProgramLib::Template>& templates);
    bool init(DeviceGraphics* device, const std::vector<ProgramLib::Template>& templates, Texture2D* defaultTexture);
    ProgramLib* getProgramLib() const { return programLib.get(); }
    DeviceGraphics* getDevice() const { return device; }

    // A name already registered keeps its first callback.
    void registerStage(const std::string& name, StageCallback callback);
    View* requestView() { return viewPool.add(); }
    void resetPools();
    // The next texture unit of the pass being drawn (logged past the device's units).
    int32_t allocTextureUnit();

    void renderView(const View& view, Scene& scene);
    void drawStageItem(const StageItem& item);

protected:
    // The defines every program gets, after the passes' own.
    ShaderDefines rendererDefines;
    uint32_t rendererDefinesHash = 0;
    ReusePool<View> viewPool;

private:
    void bindProperty(const Technique::Parameter& property);
    void applyPassState(const Pass& pass);

    int32_t textureUnit = 0;
    DeviceGraphics* device = nullptr;  // retained
    std::unique_ptr<ProgramLib> programLib;
    Program* currentProgram = nullptr;
    Texture2D* defaultTexture = nullptr;  // retained
    std::unordered_map<std::string, StageCallback> stageCallbacks;
    ReusePool<DrawItem> drawItemPool;
    ReusePool<StageInfo> stageInfoPool;
    Mat4 scratchMatrix;
    std::vector<const ShaderDefines*> defineList;
    std::set<uint32_t> missingTemplatesReported;
};

} // namespace kestrel::renderer
