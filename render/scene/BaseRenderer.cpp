/*
 * Turns a view and a scene into device calls in two steps. renderView gathers the stage items of
 * the whole view from pooled objects and only then runs the stage callbacks; drawStageItem draws
 * one such item, using bindProperty and applyPassState for each pass. init has to come first,
 * since it supplies both the device and the program library. The pools, the define list, the
 * scratch matrix and the texture unit counter are working state that later calls overwrite.
 */
#include "render/scene/BaseRenderer.h"

#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/NameHash.h"
#include "render/gfx/Program.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/RendererLog.h"
#include "render/gfx/Texture2D.h"
#include "render/scene/Effect.h"
#include "render/scene/Pass.h"
#include "render/scene/Scene.h"
#include "render/scene/View.h"

namespace kestrel::renderer {
namespace {

constexpr uint32_t kWorldMatrix = hashName("cc_matWorld");
constexpr uint32_t kWorldMatrixIT = hashName("cc_matWorldIT");

} // namespace

BaseRenderer::BaseRenderer()
    : viewPool(8, [] { return new View(); }),
      drawItemPool(100, [] { return new DrawItem(); }),
      stageInfoPool(10, [] { return new StageInfo(); }) {}

BaseRenderer::~BaseRenderer() {
    // The library was built with the device, so it goes before the device is released. Left to the
    // member's own destructor, it would be destroyed after this body has run.
    programLib.reset();
    releaseRetained(defaultTexture);
    releaseRetained(device);
}

bool BaseRenderer::init(DeviceGraphics* owner, const std::vector<ProgramLib::Template>& templates) {
    return init(owner, templates, nullptr);
}

bool BaseRenderer::init(DeviceGraphics* owner, const std::vector<ProgramLib::Template>& templates,
                        Texture2D* texture) {
    assignRetained(device, owner);
    assignRetained(defaultTexture, texture);
    programLib = std::make_unique<ProgramLib>(owner, templates);
    return true;
}

void BaseRenderer::registerStage(const std::string& name, StageCallback callback) {
    stageCallbacks.emplace(name, std::move(callback));
}

void BaseRenderer::resetPools() {
    viewPool.reset();
    stageInfoPool.reset();
}

int32_t BaseRenderer::allocTextureUnit() {
    const int32_t units = device ? device->getMaxTextureUnits() : 0;
    // Going past the limit only logs; the unit is still handed out. With 8 units, the ninth call
    // finds textureUnit at 8, logs and returns 8.
    if (textureUnit >= units) {
        kestrel::writeLog("W/renderer (376): Trying to use %d texture uints while this GPU only supports %d",
                          textureUnit, units);
    }
    return textureUnit++;
}

void BaseRenderer::renderView(const View& view, Scene& scene) {
    if (device == nullptr) {
        return;
    }
    device->setFrameBuffer(view.frameBuffer);
    device->setViewport(GLint(view.rect[0]), GLint(view.rect[1]), GLsizei(view.rect[2]), GLsizei(view.rect[3]));
    const float noColor[4] = {0, 0, 0, 0};
    // The view's colour is used only when ClearColor is among the flags; otherwise zeros are
    // passed in its place.
    device->clear(view.clearFlags, (view.clearFlags & DeviceGraphics::ClearColor) ? view.color : noColor,
                  double(view.depth), view.stencil);

    drawItemPool.reset();
    for (DrawModel* model : scene.getModels()) {
        // One shared bit is enough. A model's default mask of -1 has all bits set and so matches
        // any view mask but 0, while masks 2 and 1 share nothing and the model is left out.
        if ((model->cullingMask & view.cullingMask) != 0) {
            drawItemPool.add()->fillFrom(*model);
        }
    }
    const size_t drawItems = drawItemPool.getUsed();

    stageInfoPool.reset();
    for (const std::string& stageName : view.stages) {
        StageInfo* info = stageInfoPool.add();
        info->stage = stageName;
        // Counts the slots filled for this stage. The items vector may still hold entries from an
        // earlier use of the pooled StageInfo, so its size can't serve as the count.
        size_t used = 0;
        for (size_t i = 0; i < drawItems; ++i) {
            DrawItem* drawItem = drawItemPool.getData(i);
            if (drawItem->effect == nullptr) continue;
            if (used == info->items.size()) info->items.emplace_back();
            StageItem& item = info->items[used];
            item.passes.clear();
            for (Pass* pass : drawItem->effect->getPasses()) {
                if (pass && pass->getStage() == stageName) item.passes.push_back(pass);
            }
            // used is not advanced here, so the next draw item reuses this slot. If the second of
            // three draw items has no pass in the stage, the first and third end up in slots 0 and
            // 1.
            if (item.passes.empty()) continue;
            item.model = drawItem->model;
            item.input = drawItem->input;
            item.effect = drawItem->effect;
            item.sortKey = -1;
            ++used;
        }
        // Cuts off entries left from earlier use and a last slot that was tried but not filled, so
        // the callback sees only items with passes.
        info->items.resize(used);
    }
    // Callbacks run after all stages are collected, in the view's stage order; a stage with no
    // callback is skipped silently. A callback must not call renderView on this renderer, because
    // that would reset the pools this loop is reading.
    for (size_t i = 0; i < stageInfoPool.getUsed(); ++i) {
        StageInfo* info = stageInfoPool.getData(i);
        auto callback = stageCallbacks.find(info->stage);
        if (callback != stageCallbacks.end()) {
            callback->second(view, info->items);
        }
    }
}

void BaseRenderer::drawStageItem(const StageItem& item) {
    if (device == nullptr || item.input == nullptr || item.input->getVertexBuffer() == nullptr) {
        return;  // a dynamic input or one without vertices has nothing to draw here
    }
    const Mat4& world = item.model ? item.model->worldMatrix : Mat4::identityMatrix;
    device->setUniformMat4(kWorldMatrix, world);
    // The inverse transpose keeps normals perpendicular to their surface when the world matrix
    // scales unevenly. It is worked out in scratchMatrix so that the model's own matrix stays
    // unchanged.
    scratchMatrix = world;
    scratchMatrix.invert();
    scratchMatrix.transposeInPlace();
    device->setUniformMat4(kWorldMatrixIT, scratchMatrix);

    for (Pass* pass : item.passes) {
        // Each pass starts again from the renderer's hash. extractDefines takes the hash by
        // reference and adds the pass's defines to the list, so carrying either over would mix one
        // pass's defines into the next.
        uint32_t hash = rendererDefinesHash;
        defineList.clear();
        pass->extractDefines(hash, defineList);
        defineList.push_back(&rendererDefines);
        currentProgram = programLib->getProgram(pass->getProgramHash(), hash, defineList);
        if (currentProgram == nullptr) {
            // insert reports true only the first time a hash is added, so a missing template is
            // logged once and not on every draw.
            if (missingTemplatesReported.insert(pass->getProgramHash()).second) {
                KESTREL_RENDER_LOG("W", "Pass of program %s not drawn: no such shader template",
                                   pass->getProgramName().c_str());
            }
            textureUnit = 0;
            continue;
        }
        device->setVertexBuffer(0, item.input->getVertexBuffer(), 0);
        if (item.input->getIndexBuffer()) {
            device->setIndexBuffer(item.input->getIndexBuffer());
        }
        device->setPrimitiveType(item.input->primitiveType);
        device->setProgram(currentProgram);
        // The program's uniforms drive the loop: a property the program has no uniform for is
        // never bound, and a uniform without a property in the pass is left alone.
        for (const Program::Uniform& uniform : currentProgram->getUniforms()) {
            if (const Technique::Parameter* property = pass->getProperty(uniform.hash)) {
                bindProperty(*property);
            }
        }
        applyPassState(*pass);
        // A negative start is raised to 0 before the cast, as size_t(-1) would be a huge offset.
        device->draw(size_t(std::max(item.input->start, 0)), item.input->getPrimitiveCount());
        // Units are counted per pass, so the next pass starts at unit 0 again.
        textureUnit = 0;
    }
}

void BaseRenderer::bindProperty(const Technique::Parameter& property) {
    using Parameter = Technique::Parameter;
    if (property.getType() == Parameter::NONE) {
        kestrel::writeLog("W/renderer (209): Failed to set technique property, type unknown");
        return;
    }
    const Parameter* value = &property;
    // Declared outside the block below because value may point to it until the end of the method.
    Parameter stand;
    if (!property.hasValue()) {
        stand = Parameter(property.getName(), property.getType());
        if (property.getType() == Parameter::TEXTURE_2D) {
            stand.setTexture(defaultTexture);
        }
        value = &stand;
    }
    // Tested a second time because the replacement can lack a value too; only TEXTURE_2D is given
    // a default here.
    if (!value->hasValue()) {
        kestrel::writeLog("W/renderer (225): Failed to set technique property %s, value not found",
                          property.getName().c_str());
        return;
    }
    const uint32_t hash = property.getHash();
    if (Parameter::isTextureType(value->getType())) {
        const std::vector<Texture*>& textures = value->textureList();
        // A lone texture and a list go through different device calls; an empty list binds nothing
        // and takes no unit.
        if (textures.size() == 1) {
            device->setTexture(hash, textures.front(), allocTextureUnit());
        } else if (textures.size() > 1) {
            std::vector<int32_t> units;
            units.reserve(textures.size());
            // Each texture gets its own unit, in list order. If the counter stands at 1, two
            // textures take units 1 and 2 and leave it at 3.
            for (size_t i = 0; i < textures.size(); ++i) units.push_back(allocTextureUnit());
            device->setTextureArray(hash, textures, units);
        }
        return;
    }
    // The device calls take the size in 4-byte words, so 32 bytes of floats count as 8.
    const size_t words = value->getBytes() / 4;
    if (Parameter::isIntegerType(value->getType())) {
        device->setUniformiv(hash, words, static_cast<const int32_t*>(value->getValueData()), int32_t(value->getCount()));
    } else {
        device->setUniformfv(hash, words, static_cast<const float*>(value->getValueData()), int32_t(value->getCount()));
    }
}

// Only switches features on. Where the pass has blending, depth test, depth write or stencil test
// off, no device call is made for it, so nothing here undoes what an earlier pass enabled.
void BaseRenderer::applyPassState(const Pass& pass) {
    device->setCullMode(GLenum(pass.getState(Pass::CullMode)));
    if (pass.getState(Pass::BlendEnabled) != 0) {
        device->enableBlend();
        device->setBlendFuncSeparate(GLenum(pass.getState(Pass::BlendSrc)), GLenum(pass.getState(Pass::BlendDst)),
                                     GLenum(pass.getState(Pass::BlendSrcAlpha)),
                                     GLenum(pass.getState(Pass::BlendDstAlpha)));
        device->setBlendEquationSeparate(GLenum(pass.getState(Pass::BlendEquation)),
                                         GLenum(pass.getState(Pass::BlendAlphaEquation)));
        device->setBlendColor(uint32_t(pass.getState(Pass::BlendColor)));
    }
    if (pass.getState(Pass::DepthTest) != 0) {
        device->enableDepthTest();
        device->setDepthFunc(GLenum(pass.getState(Pass::DepthFunc)));
    }
    if (pass.getState(Pass::DepthWrite) != 0) {
        device->enableDepthWrite();
    }
    if (pass.getState(Pass::StencilTest) != 0) {
        device->enableStencilTest();
        // Front and back faces are set separately, each from its own pass states. The masks are
        // cast to uint8_t, so only their low 8 bits reach the device.
        device->setStencilFuncFront(GLenum(pass.getState(Pass::StencilFuncFront)), pass.getState(Pass::StencilRefFront),
                                    uint8_t(pass.getState(Pass::StencilMaskFront)));
        device->setStencilOpFront(GLenum(pass.getState(Pass::StencilFailOpFront)),
                                  GLenum(pass.getState(Pass::StencilZFailOpFront)),
                                  GLenum(pass.getState(Pass::StencilZPassOpFront)),
                                  uint8_t(pass.getState(Pass::StencilWriteMaskFront)));
        device->setStencilFuncBack(GLenum(pass.getState(Pass::StencilFuncBack)), pass.getState(Pass::StencilRefBack),
                                   uint8_t(pass.getState(Pass::StencilMaskBack)));
        device->setStencilOpBack(GLenum(pass.getState(Pass::StencilFailOpBack)),
                                 GLenum(pass.getState(Pass::StencilZFailOpBack)),
                                 GLenum(pass.getState(Pass::StencilZPassOpBack)),
                                 uint8_t(pass.getState(Pass::StencilWriteMaskBack)));
    }
}

} // namespace kestrel::renderer
