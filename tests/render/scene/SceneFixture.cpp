/*
 * Builds the small world that the scene-renderer tests draw: a renderer with two shader templates,
 * one quad's buffers shared by the models, and helpers for effects, models and a camera. SetUp
 * must succeed before a helper is called, because quadModel binds the buffers made there. An
 * effect from effectFor goes into quadModel, which puts the model straight into the scene, and
 * windowCamera adds the camera in the same way. Models belong to the fixture while the scene
 * merely lists them, so TearDown empties the scene first and leaves the device to the base class
 * last.
 */
#include "SceneFixture.h"

#include "render/gfx/NameHash.h"

namespace kestrel::renderer::scenetest {
namespace {

const char* const kSpriteVertex = R"(precision highp float;
attribute vec3 a_position;
attribute vec2 a_uv0;
attribute vec4 a_color;
uniform mat4 cc_matViewProj;
uniform mat4 cc_matWorld;
varying vec2 v_uv0;
varying vec4 v_color;
void main() {
    v_uv0 = a_uv0;
    v_color = a_color;
    gl_Position = cc_matViewProj * cc_matWorld * vec4(a_position, 1.0);
}
)";
// Texture, vertex colour and tint are multiplied. With the white texture and the white quad
// vertices made in SetUp, the result is the tint itself.
const char* const kSpriteFragment = R"(precision mediump float;
uniform sampler2D mainTexture;
uniform lowp vec4 tint;
varying vec2 v_uv0;
varying vec4 v_color;
void main() {
    gl_FragColor = texture2D(mainTexture, v_uv0) * v_color * tint;
}
)";
const char* const kShadowVertex = R"(attribute vec3 a_position;
uniform mat4 cc_shadow_map_lightViewProjMatrix;
uniform mat4 cc_matWorld;
void main() {
    gl_Position = cc_shadow_map_lightViewProjMatrix * cc_matWorld * vec4(a_position, 1.0);
}
)";
// The colour is constant, so a pixel written by this program can be recognised whatever the tint,
// texture or light.
const char* const kShadowFragment = R"(void main() {
    gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0);
}
)";

} // namespace

void SceneTest::SetUp() {
    DeviceTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before the device is used.
    if (HasFatalFailure()) return;
    whiteTexture = rgbaTexture(1, 1, {255, 255, 255, 255});
    renderer = keep(new ForwardRenderer());
    renderer->init(device,
                   {{1, "sprite", kSpriteVertex, kSpriteFragment, {}}, {2, "shadow", kShadowVertex, kShadowFragment, {}}},
                   whiteTexture, kGameWindowWidth, kGameWindowHeight);
    // Corners lie at -0.5 and 0.5, so the quad has side 1 around its origin and scaling by a
    // length gives a quad of exactly that length.
    unitQuad_ = vertexBuffer({{-0.5f, -0.5f, 0, 0, 255, 255, 255, 255},
                              {0.5f, -0.5f, 1, 0, 255, 255, 255, 255},
                              {-0.5f, 0.5f, 0, 1, 255, 255, 255, 255},
                              {0.5f, 0.5f, 1, 1, 255, 255, 255, 255}});
    // Two triangles, 0-1-2 and 2-1-3, share the diagonal between corners 1 and 2.
    quadIndices_ = indexBuffer({0, 1, 2, 2, 1, 3});
}

void SceneTest::TearDown() {
    // Lights own GL objects: they must go while the window's context is current.
    while (scene.getLightCount() > 0) scene.removeLight(scene.getLight(0));
    while (scene.getCameraCount() > 0) scene.removeCamera(scene.getCamera(0));
    // The scene lists models without holding them, so its list is emptied before the models are
    // destroyed.
    scene.clearModels();
    models_.clear();
    DeviceTest::TearDown();
}

// Makes one pass per stage, then wraps them as technique, effect and variant.
EffectVariant* SceneTest::effectFor(const QuadEffect& d) {
    using Parameter = Technique::Parameter;
    std::vector<Pass*> passes;
    for (const std::string& stage : d.stages) {
        Pass::PropertyMap properties;
        properties[hashName("mainTexture")] = Parameter("mainTexture", Parameter::TEXTURE_2D);
        properties[hashName("tint")] = Parameter("tint", Parameter::COLOR4, d.tint, 1);
        ValueMap defines;
        if (d.castsShadow) defines["CC_CASTING_SHADOW"] = Value(true);
        // The shadowcast stage uses the shadow template whatever program the description names;
        // other stages take the described one.
        auto* pass = new Pass(stage == "shadowcast" ? "shadow" : d.program, properties, defines);
        pass->setStage(stage);
        if (!d.plainState) pass->setCullMode(0);
        if (d.blend) pass->setBlend(true, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ONE,
                                    GL_ONE_MINUS_SRC_ALPHA, 0xFFFFFFFFu);
        passes.push_back(pass);
    }
    auto* technique = new Technique("quad", passes);
    // The technique holds its own references to the passes, so the ones from creation are given up
    // here and the passes go when the technique does.
    for (Pass* pass : passes) pass->dropReference();
    auto* effect = keep(new Effect());
    effect->init({technique});
    technique->dropReference();
    return keep(new EffectVariant(effect));
}

DrawModel* SceneTest::quadModel(EffectVariant* effect, float x, float y, float z, float side) {
    // Each model is a separate allocation, so pointers returned earlier stay valid when the vector
    // grows.
    models_.push_back(std::make_unique<DrawModel>());
    DrawModel* model = models_.back().get();
    // The translation writes the whole matrix, so it has to come before the scaling.
    Mat4::translation(x, y, z, model->worldMatrix);
    model->worldMatrix.scaleBy(side, side, 1);
    model->setEffect(effect);
    model->input.setVertexBuffer(unitQuad_);
    model->input.setIndexBuffer(quadIndices_);
    model->cullingMask = 1;
    scene.addModel(model);
    return model;
}

Camera* SceneTest::windowCamera() {
    auto* camera = keep(new Camera());
    camera->setType(Camera::Orthographic);
    camera->setOrthoHeight(kGameWindowHeight / 2.0f);
    camera->setNear(0.1f);
    camera->setFar(1000);
    camera->setColor(0, 0, 1, 1);
    // A pass whose stage is missing from this list, such as shadowcast, is not among those this
    // camera asks for.
    camera->setStages({"opaque", "transparent"});
    scene.addCamera(camera);
    return camera;
}

} // namespace kestrel::renderer::scenetest
