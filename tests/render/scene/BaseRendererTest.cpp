// The base renderer's drawing of one stage item: properties bound by type,
// the default texture, texture units per pass, and passes it cannot draw.
#include "SceneFixture.h"

#include "render/gfx/NameHash.h"

#include <cstring>

namespace kestrel::renderer::scenetest {
namespace {

using Parameter = Technique::Parameter;

// Needs nothing but a_position, so both the counter program and the bare renderer's sprite program
// below can use it.
const char* const kCounterVertex = R"(attribute vec3 a_position;
uniform mat4 cc_matViewProj;
uniform mat4 cc_matWorld;
void main() { gl_Position = cc_matViewProj * cc_matWorld * vec4(a_position, 1.0); }
)";
// Dividing by 255 makes an integer n come back as the byte n from an 8-bit colour buffer. Since
// counts is an ivec3, GL rejects a float upload to it, and the values would then never reach the
// pixel.
const char* const kCounterFragment = R"(uniform ivec3 counts;
void main() { gl_FragColor = vec4(vec3(counts) / 255.0, 1.0); }
)";

// Adds a builder for effects to the scene fixture. Passes and techniques are reference counted:
// the builder gives up its own references once the next owner holds one, and hands the effect and
// its variant to keep.
class BaseRendererTest : public SceneTest {
protected:
    // A one-pass opaque effect of the program with the given properties.
    EffectVariant* effectOf(const std::string& program, Pass::PropertyMap properties, size_t passes = 1) {
        std::vector<Pass*> list;
        for (size_t i = 0; i < passes; ++i) {
            auto* pass = new Pass(program, properties, ValueMap{});
            pass->setStage("opaque");
            pass->setCullMode(0);
            list.push_back(pass);
        }
        auto* technique = new Technique("t", list);
        // The technique holds its own references by now; dropping these any earlier would destroy
        // the passes before it could take them. The technique is dropped in the same way after
        // effect->init.
        for (Pass* pass : list) pass->dropReference();
        auto* effect = keep(new Effect());
        effect->init({technique});
        technique->dropReference();
        return keep(new EffectVariant(effect));
    }
};

// Draws a quad across the middle of the window and reads the centre pixel, whose colour channels
// are the three integers themselves.
TEST_F(BaseRendererTest, IntegerPropertyGoesThroughTheIntegerPath) {
    renderer->getProgramLib()->define("counter", kCounterVertex, kCounterFragment, {});
    windowCamera();
    const int32_t counts[] = {10, 20, 30};
    Pass::PropertyMap properties;
    properties[hashName("counts")] = Parameter("counts", Parameter::INT3, counts, 1);
    quadModel(effectOf("counter", properties), 0, 0, -10, 100);
    renderer->render(scene, 0);
    // Picks the back buffer as the source of the pixel read that follows.
    glReadBuffer(GL_BACK);
    const std::array<int, 4> pixel = DeviceTest::pixelAt(kGameWindowWidth / 2, kGameWindowHeight / 2);
    EXPECT_EQ(pixel[0], 10);
    EXPECT_EQ(pixel[1], 20);
    EXPECT_EQ(pixel[2], 30);
}

// Both passes use one texture. If the unit count carried over from the first pass, the second
// would put its texture on unit 1 and the uniform would hold 1 at the end.
TEST_F(BaseRendererTest, EachPassStartsItsTextureUnitsAtZero) {
    windowCamera();
    Pass::PropertyMap properties;
    // No texture is given, so the renderer has to bind its default one, which the check on unit 0
    // expects.
    properties[hashName("mainTexture")] = Parameter("mainTexture", Parameter::TEXTURE_2D);
    const float tint[4] = {1, 1, 1, 1};
    properties[hashName("tint")] = Parameter("tint", Parameter::COLOR4, tint, 1);
    quadModel(effectOf("sprite", properties, 2), 0, 0, -10, 100);
    renderer->render(scene, 0);
    EXPECT_EQ(device->getDrawCalls(), 2);
    const DeviceGraphics::Uniform* unit = device->getUniform(hashName("mainTexture"));
    ASSERT_NE(unit, nullptr);
    int32_t slot = -1;
    // The uniform's value is kept as raw bytes, so the integer is copied out of it.
    std::memcpy(&slot, unit->value.data(), 4);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(device->getCommittedState().getTexture(0), whiteTexture) << "the default texture stands in";
    EXPECT_FALSE(logs->contains("texture uints")) << logs->text();
}

// Two properties that cannot be bound: mainTexture has a type but no texture, and tint is a
// default Parameter without a type. Each gets its own warning, and rendering goes on past both.
TEST_F(BaseRendererTest, PropertiesWithoutValueOrTypeAreLogged) {
    // A renderer of its own, because the fixture's has a default texture that would stand in for
    // the missing one. This one is initialised with nullptr in its place.
    auto* bare = keep(new ForwardRenderer());
    bare->init(device, {{1, "sprite", kCounterVertex,
                         "uniform sampler2D mainTexture; uniform vec4 tint;\n"
                         "void main() { gl_FragColor = texture2D(mainTexture, vec2(0.5)) * tint; }\n",
                         {}}},
               nullptr, kGameWindowWidth, kGameWindowHeight);
    windowCamera();
    Pass::PropertyMap properties;
    properties[hashName("mainTexture")] = Parameter("mainTexture", Parameter::TEXTURE_2D);
    properties[hashName("tint")] = Parameter();
    quadModel(effectOf("sprite", properties), 0, 0, -10, 100);
    bare->render(scene, 0);
    EXPECT_TRUE(logs->contains("W/renderer (225): Failed to set technique property mainTexture, value not found\n"))
        << logs->text();
    EXPECT_TRUE(logs->contains("W/renderer (209): Failed to set technique property, type unknown\n")) << logs->text();
}

// Two frames are rendered so that a message written per frame would be counted twice. The pass is
// skipped without a draw call, and the frame still completes.
TEST_F(BaseRendererTest, PassOfAnUnregisteredTemplateIsSkippedAndReportedOnce) {
    windowCamera();
    EffectVariant* missing = effectOf("nosuchtemplate", {});
    for (int frame = 0; frame < 2; ++frame) {
        quadModel(missing, 0, 0, -10, 100);
        renderer->render(scene, 0);
    }
    EXPECT_EQ(device->getDrawCalls(), 0);
    EXPECT_EQ(logs->count("Pass of program nosuchtemplate not drawn: no such shader template"), 1) << logs->text();
}

TEST_F(BaseRendererTest, ModelWithADynamicInputIsNotDrawnFromItsInput) {
    windowCamera();
    QuadEffect plain;
    DrawModel* model = quadModel(effectFor(plain), 0, 0, -10, 100);
    // The quad is otherwise an ordinary model with a valid effect, so this flag is what keeps the
    // renderer from issuing a draw call for it.
    model->dynamicInput = true;
    renderer->render(scene, 0);
    EXPECT_EQ(device->getDrawCalls(), 0);
}

} // namespace
} // namespace kestrel::renderer::scenetest
