// The draw-state diff: a repeated draw sets nothing, each changed state word
// issues exactly its GL calls, GL ends in the state the draw asked for, and
// uniforms reach GL only when their value or the program changes.
#include "DeviceFixture.h"

#include "GLCallLog.h"

#include "render/gfx/NameHash.h"

#include <algorithm>
#include <functional>

namespace kestrel::renderer::gfxtest {
namespace {

// Each test draws through the device and then checks either the GL calls the draw issued or the
// state GL ended up in. drawWith puts the shared program, vertices, texture and tint in place,
// lets the test add its own state words, and draws. State words do not carry over, so a draw that
// leaves out enableBlend expects blending to be off. To see a difference, a first draw commits a
// state, a GLCallLog is built, and the next draw is made under it. Other tests ask GL itself, or
// read the device's committed state.
const uint32_t kTexture = hashName("u_texture");
const uint32_t kTint = hashName("u_tint");
const uint32_t kDepth = hashName("u_depth");

using StateWords = std::function<void(DeviceGraphics&)>;

// One step from a committed state to another. An empty before or after means the plain state that
// setCommon gives, with no extra words.
struct DiffCase {
    const char* label;
    StateWords before;                     // state words of the draw before
    StateWords after;                      // state words of the draw observed
    // Order does not count, because both sides are sorted before comparing, but repeats do: three
    // glVertexAttribPointer entries mean exactly three calls.
    std::vector<std::string> calls;   // what the observed draw issues besides the draw call
    // Also decides how the observed draw is made: glDrawElements here makes it an indexed draw, so
    // the after words must then set an index buffer.
    const char* drawCall = "glDrawArrays";
};

// Takes its argument by value, so the caller's list keeps its order. Sorting both sides turns the
// comparison into one of contents with repeats.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class DeviceStateTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        program = texturedProgram();
        // Comes from the same helper as program, so switching between the two changes the program
        // object but not its attributes or uniforms.
        otherProgram = texturedProgram();
        // Each row is a corner position, a texture coordinate and four colour bytes. A plain draw
        // uses three vertices, so a start vertex of 1 still stays inside the four rows.
        vertices = vertexBuffer({{-1, -1, 0, 0, 255, 255, 255, 255},
                                 {1, -1, 1, 0, 255, 255, 255, 255},
                                 {-1, 1, 0, 1, 255, 255, 255, 255},
                                 {1, 1, 1, 1, 255, 255, 255, 255}});
        // Two triangles that share the edge between corners 1 and 2 and together cover the whole
        // square, six indices in all.
        indices = indexBuffer({0, 1, 2, 2, 1, 3});
        texture = rgbaTexture(1, 1, {255, 255, 255, 255});
        otherTexture = rgbaTexture(1, 1, {0, 0, 0, 255});
    }

    // The program, stream, texture and tint every draw here shares.
    void setCommon() {
        // All four are set again before each draw, so a word changed by one draw's setup is back
        // at its shared value in the next.
        device->setProgram(program);
        device->setVertexBuffer(0, vertices);
        device->setTexture(kTexture, texture, 0);
        device->setUniformFloat4(kTint, 1, 1, 1, 1);
    }

    // The setup runs after setCommon, so what it sets wins: a setup that sets the tint to 0.5
    // replaces the white one. An empty setup is skipped, since calling an empty std::function
    // throws. With indexed true the setup has to supply the index buffer, because setCommon sets
    // none.
    bool drawWith(const StateWords& setup, bool indexed = false) {
        setCommon();
        if (setup) setup(*device);
        return indexed ? device->draw(0, 6) : device->draw(0, 3);
    }

    Program* program = nullptr;
    Program* otherProgram = nullptr;
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    Texture2D* texture = nullptr;
    Texture2D* otherTexture = nullptr;
};

// Touches blending, depth, stencil, culling and the index buffer at once, so a single word that is
// not remembered shows up as an extra call before glDrawElements.
TEST_F(DeviceStateTest, ARepeatedDrawSetsNoState) {
    const StateWords everything = [this](DeviceGraphics& d) {
        d.enableBlend();
        d.setBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
        d.setBlendColor(1, 2, 3, 4);
        d.enableDepthTest();
        d.enableDepthWrite();
        d.setDepthFunc(GL_LEQUAL);
        d.enableStencilTest();
        // Only the front function and the back operation are set, so the two faces differ and the
        // stencil state goes through its separate-face form.
        d.setStencilFuncFront(GL_EQUAL, 1, 0xFF);
        d.setStencilOpBack(GL_KEEP, GL_KEEP, GL_REPLACE, 0x0F);
        d.setCullMode(GL_FRONT);
        d.setIndexBuffer(indices);
    };
    ASSERT_TRUE(drawWith(everything, true));
    // Built after the first draw, so the calls that brought GL into this state are not in the log.
    GLCallLog calls;
    ASSERT_TRUE(drawWith(everything, true));
    EXPECT_EQ(calls.sequence(), "glDrawElements");
}

TEST_F(DeviceStateTest, EachChangedWordIssuesExactlyItsCalls) {
    // Turning blending or depth testing on sends the whole group, turning it off only glDisable;
    // stencil sends its function, mask and operation in both directions. Once a group is on, a
    // changed word sends just its own call. Separate stencil faces cost one set of calls for each
    // face, hence six when leaving the plain form. Culling is on in the plain state, so a mode of
    // 0 issues glDisable. A new program gets the sampler and tint uploaded, but no depth value, as
    // none was set.
    const DiffCase cases[] = {
        {"blend turned on", {}, [](DeviceGraphics& d) { d.enableBlend(); },
         {"glEnable", "glBlendFunc", "glBlendEquation"}},
        {"blend turned off", [](DeviceGraphics& d) { d.enableBlend(); }, {}, {"glDisable"}},
        {"blend factors",
         [](DeviceGraphics& d) { d.enableBlend(); d.setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
         [](DeviceGraphics& d) { d.enableBlend(); d.setBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }, {"glBlendFunc"}},
        {"blend equation", [](DeviceGraphics& d) { d.enableBlend(); },
         [](DeviceGraphics& d) { d.enableBlend(); d.setBlendEquation(GL_FUNC_SUBTRACT); }, {"glBlendEquation"}},
        {"plain blend to separate, same factors", [](DeviceGraphics& d) { d.enableBlend(); },
         [](DeviceGraphics& d) {
             // The factors equal the plain defaults, so blending gives the same result. The change
             // of form alone still sends both the function and the equation through their separate
             // calls.
             d.enableBlend();
             d.setBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
         },
         {"glBlendFuncSeparate", "glBlendEquationSeparate"}},
        {"separate blend to plain, same factors",
         [](DeviceGraphics& d) {
             // The same step backwards: equal factors do not keep the plain calls from being
             // issued.
             d.enableBlend();
             d.setBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
         },
         [](DeviceGraphics& d) { d.enableBlend(); }, {"glBlendFunc", "glBlendEquation"}},
        {"separate alpha factor",
         [](DeviceGraphics& d) { d.enableBlend(); d.setBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO); },
         [](DeviceGraphics& d) { d.enableBlend(); d.setBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ONE); },
         {"glBlendFuncSeparate"}},
        {"separate alpha equation",
         [](DeviceGraphics& d) { d.enableBlend(); d.setBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD); },
         [](DeviceGraphics& d) { d.enableBlend(); d.setBlendEquationSeparate(GL_FUNC_ADD, GL_MAX); },
         {"glBlendEquationSeparate"}},
        {"blend colour while blending", [](DeviceGraphics& d) { d.enableBlend(); d.setBlendColor(0x01020304u); },
         [](DeviceGraphics& d) { d.enableBlend(); d.setBlendColor(0x05060708u); }, {"glBlendColor"}},
        {"constant-colour blend turned on", {},
         [](DeviceGraphics& d) {
             // The constant factor is what brings glBlendColor into the list. Turning blending on
             // without one, as in the first case, sends no colour.
             d.enableBlend();
             d.setBlendFunc(GL_CONSTANT_COLOR, GL_ZERO);
             d.setBlendColor(128, 255, 0, 0);
         },
         {"glEnable", "glBlendColor", "glBlendFunc", "glBlendEquation"}},
        {"depth test turned on", {}, [](DeviceGraphics& d) { d.enableDepthTest(); },
         {"glEnable", "glDepthFunc", "glDepthMask"}},
        {"depth test turned off", [](DeviceGraphics& d) { d.enableDepthTest(); }, {}, {"glDisable"}},
        {"depth function", [](DeviceGraphics& d) { d.enableDepthTest(); },
         [](DeviceGraphics& d) { d.enableDepthTest(); d.setDepthFunc(GL_LEQUAL); }, {"glDepthFunc"}},
        {"depth write", [](DeviceGraphics& d) { d.enableDepthTest(); },
         [](DeviceGraphics& d) { d.enableDepthTest(); d.enableDepthWrite(); }, {"glDepthMask"}},
        {"depth write without the test", {}, [](DeviceGraphics& d) { d.enableDepthWrite(); },
         {"glEnable", "glDepthFunc", "glDepthMask"}},
        {"stencil test turned on", {}, [](DeviceGraphics& d) { d.enableStencilTest(); },
         {"glEnable", "glStencilFunc", "glStencilMask", "glStencilOp"}},
        {"stencil test turned off", [](DeviceGraphics& d) { d.enableStencilTest(); }, {},
         {"glStencilFunc", "glStencilMask", "glStencilOp", "glDisable"}},
        {"stencil function", [](DeviceGraphics& d) { d.enableStencilTest(); },
         [](DeviceGraphics& d) { d.enableStencilTest(); d.setStencilFunc(GL_EQUAL, 1, 0xFF); }, {"glStencilFunc"}},
        {"stencil operations", [](DeviceGraphics& d) { d.enableStencilTest(); },
         [](DeviceGraphics& d) { d.enableStencilTest(); d.setStencilOp(GL_REPLACE, GL_KEEP, GL_KEEP, 0xFF); },
         {"glStencilOp"}},
        {"stencil write mask", [](DeviceGraphics& d) { d.enableStencilTest(); },
         [](DeviceGraphics& d) { d.enableStencilTest(); d.setStencilOp(GL_KEEP, GL_KEEP, GL_KEEP, 0x0F); },
         {"glStencilMask"}},
        {"front stencil function of separate faces",
         [](DeviceGraphics& d) { d.enableStencilTest(); d.setStencilFuncFront(GL_ALWAYS, 0, 0xFF); },
         [](DeviceGraphics& d) { d.enableStencilTest(); d.setStencilFuncFront(GL_EQUAL, 1, 0xFF); },
         {"glStencilFuncSeparate"}},
        {"back stencil write mask of separate faces",
         [](DeviceGraphics& d) { d.enableStencilTest(); d.setStencilOpBack(GL_KEEP, GL_KEEP, GL_KEEP, 0xFF); },
         [](DeviceGraphics& d) { d.enableStencilTest(); d.setStencilOpBack(GL_KEEP, GL_KEEP, GL_KEEP, 0x01); },
         {"glStencilMaskSeparate"}},
        {"plain stencil to separate faces", [](DeviceGraphics& d) { d.enableStencilTest(); },
         [](DeviceGraphics& d) { d.enableStencilTest(); d.setStencilFuncBack(GL_ALWAYS, 0, 0xFF); },
         {"glStencilFuncSeparate", "glStencilMaskSeparate", "glStencilOpSeparate", "glStencilFuncSeparate",
          "glStencilMaskSeparate", "glStencilOpSeparate"}},
        {"culling turned off", {}, [](DeviceGraphics& d) { d.setCullMode(0); }, {"glDisable"}},
        {"culling turned on", [](DeviceGraphics& d) { d.setCullMode(0); },
         [](DeviceGraphics& d) { d.setCullMode(GL_FRONT); }, {"glEnable", "glCullFace"}},
        {"cull face", {}, [](DeviceGraphics& d) { d.setCullMode(GL_FRONT); }, {"glEnable", "glCullFace"}},
        {"start vertex", {}, [this](DeviceGraphics& d) { d.setVertexBuffer(0, vertices, 1); },
         {"glVertexAttribPointer", "glVertexAttribPointer", "glVertexAttribPointer"}},
        {"texture", {}, [this](DeviceGraphics& d) { d.setTexture(kTexture, otherTexture, 0); },
         {"glActiveTexture", "glBindTexture"}},
        {"uniform value", {}, [](DeviceGraphics& d) { d.setUniformFloat4(kTint, 0.5f, 1, 1, 1); }, {"glUniform4fv"}},
        {"program", {}, [this](DeviceGraphics& d) { d.setProgram(otherProgram); },
         {"glVertexAttribPointer", "glVertexAttribPointer", "glVertexAttribPointer", "glUseProgram", "glUniform1i",
          "glUniform4fv"}},
        {"index buffer", {}, [this](DeviceGraphics& d) { d.setIndexBuffer(indices); }, {"glBindBuffer"},
         "glDrawElements"},
        {"index buffer dropped", [this](DeviceGraphics& d) { d.setIndexBuffer(indices); }, {}, {"glBindBuffer"}},
    };
    // An ASSERT that fails in here ends the whole test, so later cases do not run; a failed EXPECT
    // lets the loop go on. The trace names the case in either message.
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.label);
        // drawCall describes only the observed draw, so the one case whose earlier draw is indexed
        // is found by its label. Renaming that label means changing this string too, or its
        // earlier draws are no longer indexed.
        const bool indexedBefore = c.before && std::string(c.label) == "index buffer dropped";
        // Draws the before state twice, so that GL and the committed state both hold it when the
        // log starts.
        ASSERT_TRUE(drawWith(c.before, indexedBefore)) << logs->text();
        ASSERT_TRUE(drawWith(c.before, indexedBefore));
        GLCallLog calls;
        ASSERT_TRUE(drawWith(c.after, std::string(c.drawCall) == "glDrawElements")) << logs->text();
        // A copy, because the draw call is taken off the end before the rest is compared.
        std::vector<std::string> issued(calls.calls().begin(), calls.calls().end());
        // Has to be fatal: back() and pop_back() on an empty vector are undefined.
        ASSERT_FALSE(issued.empty());
        // The draw call must come last, since state set after it would miss this draw.
        EXPECT_EQ(issued.back(), c.drawCall);
        issued.pop_back();
        EXPECT_EQ(sorted(issued), sorted(c.calls)) << calls.sequence();
        // Back to the plain state for the next case.
        ASSERT_TRUE(drawWith({}));
    }
}

// A colour byte becomes a fraction of 255, so 128 arrives as about 0.50196 and 255 as exactly 1.
// The constant factor is needed for the colour to be sent at all.
TEST_F(DeviceStateTest, ConstantBlendColourReachesGLAsFractions) {
    ASSERT_TRUE(drawWith([](DeviceGraphics& d) {
        d.enableBlend();
        d.setBlendFunc(GL_CONSTANT_COLOR, GL_ZERO);
        d.setBlendColor(128, 255, 0, 0);
    }));
    // Starts at -1, outside the expected range, so a component the query did not fill cannot pass.
    GLfloat color[4] = {-1, -1, -1, -1};
    glGetFloatv(GL_BLEND_COLOR, color);
    EXPECT_NEAR(color[0], 128.0f / 255.0f, 1e-6);
    EXPECT_EQ(color[1], 1.0f);
    EXPECT_EQ(color[2], 0.0f);
    EXPECT_EQ(color[3], 0.0f);
}

// The last draw uses the default colour, which the committed state has held since the plain draw.
// Comparing colours alone would find no change and leave 0x10203040 in GL, so the switch to a
// constant factor has to send the colour by itself.
TEST_F(DeviceStateTest, BlendColourOfAnEarlierDrawDoesNotLinger) {
    // Turning blending on without a constant factor sends no colour, so GL
    // may still hold an older one than the committed state says.
    ASSERT_TRUE(drawWith([](DeviceGraphics& d) {
        d.enableBlend();
        d.setBlendFunc(GL_CONSTANT_COLOR, GL_ZERO);
        d.setBlendColor(0x10203040u);
    }));
    ASSERT_TRUE(drawWith({}));
    // The step that matters: blending comes on with no constant factor, so GL keeps the old colour
    // while the committed state records the default.
    ASSERT_TRUE(drawWith([](DeviceGraphics& d) { d.enableBlend(); }));
    ASSERT_TRUE(drawWith([](DeviceGraphics& d) {
        d.enableBlend();
        d.setBlendFunc(GL_CONSTANT_COLOR, GL_ZERO);
    }));
    GLfloat color[4] = {};
    glGetFloatv(GL_BLEND_COLOR, color);
    // The default colour has full components. The older colour would give well under 0.3 here in
    // either byte order.
    EXPECT_EQ(color[0], 1.0f);
    EXPECT_EQ(color[3], 1.0f);
}

// GL writes no depth while the depth test is off, so a draw that asks only for writing gets the
// test as well, with GL_ALWAYS so that no fragment is rejected.
TEST_F(DeviceStateTest, DepthWriteWithoutTestEnablesTheTestWithAlwaysOnce) {
    ASSERT_TRUE(drawWith([](DeviceGraphics& d) { d.enableDepthWrite(); }));
    EXPECT_TRUE(device->getCommittedState().depthTest);
    EXPECT_EQ(device->getCommittedState().depthFunc, GLenum(GL_ALWAYS));
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    EXPECT_EQ(glInteger(GL_DEPTH_FUNC), GL_ALWAYS);
    EXPECT_EQ(glInteger(GL_DEPTH_WRITEMASK), GL_TRUE);
    // The same request again must be compared in its translated form. Compared as asked, with the
    // test off, it would differ from the committed state on each draw.
    GLCallLog calls;
    ASSERT_TRUE(drawWith([](DeviceGraphics& d) { d.enableDepthWrite(); }));
    EXPECT_EQ(calls.sequence(), "glDrawArrays");
}

TEST_F(DeviceStateTest, ForgottenStateIsSetAgainInFull) {
    ASSERT_TRUE(drawWith({}));
    // GL's own state is untouched by this; what goes is the device's record of it, so the next
    // draw cannot skip anything as already set.
    device->invalidateCommittedState();
    GLCallLog calls;
    ASSERT_TRUE(drawWith({}));
    // At least one call of each is asked for, not an exact number, since some repeat: the pointer
    // call comes once per attribute.
    for (const char* name : {"glDisable", "glStencilFunc", "glEnable", "glCullFace", "glVertexAttribPointer",
                             "glUseProgram", "glBindTexture", "glUniform4fv", "glUniform1i"}) {
        EXPECT_GE(calls.count(name), 1) << name << " in " << calls.sequence();
    }
    // One full draw is enough to rebuild the record, and the draw after it is compared as usual.
    calls.clear();
    ASSERT_TRUE(drawWith({}));
    EXPECT_EQ(calls.sequence(), "glDrawArrays");
}

TEST_F(DeviceStateTest, UniformsReachGLWhenTheirValueOrTheProgramChanges) {
    ASSERT_TRUE(drawWith({}));
    GLCallLog calls;
    // The value is set here and once more in the setup, yet a single upload is expected: uploads
    // happen at the draw, not at the setter.
    device->setUniformFloat(kDepth, 0.25f);
    ASSERT_TRUE(drawWith([](DeviceGraphics& d) { d.setUniformFloat(kDepth, 0.25f); }));
    EXPECT_EQ(calls.count("glUniform1f"), 1) << calls.sequence();
    GLfloat depth = -1;
    glGetUniformfv(program->getHandle(), glGetUniformLocation(program->getHandle(), "u_depth"), &depth);
    EXPECT_EQ(depth, 0.25f);

    calls.clear();
    ASSERT_TRUE(drawWith([](DeviceGraphics& d) { d.setUniformFloat(kDepth, 0.25f); }));
    EXPECT_EQ(calls.count("glUniform1f"), 0) << "the value GL holds: " << calls.sequence();

    // The other program gets every value the device holds.
    calls.clear();
    // The depth value is unchanged, but GL keeps uniform values per program object, so
    // otherProgram has not received it yet. Its setProgram comes after the one in setCommon and is
    // the one the draw uses.
    ASSERT_TRUE(drawWith([this](DeviceGraphics& d) {
        d.setUniformFloat(kDepth, 0.25f);
        d.setProgram(otherProgram);
    }));
    EXPECT_EQ(calls.count("glUniform1f"), 1);
    glGetUniformfv(otherProgram->getHandle(), glGetUniformLocation(otherProgram->getHandle(), "u_depth"), &depth);
    EXPECT_EQ(depth, 0.25f);
}

// A vec4 needs 16 bytes and setUniformFloat supplies 4, replacing the full tint from setCommon.
// The upload is skipped and logged, while the draw itself still succeeds.
TEST_F(DeviceStateTest, UniformValueTooShortForItsTypeIsNotUploaded) {
    ASSERT_TRUE(drawWith({}));
    GLCallLog calls;
    ASSERT_TRUE(drawWith([](DeviceGraphics& d) { d.setUniformFloat(kTint, 0.5f); }));
    EXPECT_EQ(calls.count("glUniform4fv"), 0) << calls.sequence();
    EXPECT_TRUE(logs->contains("Uniform u_tint was not set: its 4 bytes hold no whole value of type 0x8b52"))
        << logs->text();
}

// glClear obeys the depth mask, so clearing depth needs writing turned on for a moment. The test
// checks that this leaves no trace, first with depth testing off and then with it on.
TEST_F(DeviceStateTest, DepthClearPutsTheCommittedDepthStateBack) {
    ASSERT_TRUE(drawWith({}));
    device->clear(DeviceGraphics::ClearDepth, nullptr, 1.0, 0);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);

    ASSERT_TRUE(drawWith([](DeviceGraphics& d) {
        d.enableDepthTest();
        d.setDepthFunc(GL_LEQUAL);
    }));
    device->clear(DeviceGraphics::ClearDepth, nullptr, 1.0, 0);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    // The draw asked for the test but not for writing, so the mask has to be closed again after
    // the clear.
    EXPECT_EQ(glInteger(GL_DEPTH_WRITEMASK), GL_FALSE);
    EXPECT_EQ(glInteger(GL_DEPTH_FUNC), GL_LEQUAL);
}

// glClear also obeys the stencil write mask. With the mask at 0x01, clearing to 0xA5 could change
// only the lowest bit, so the full value can be read back only if the mask was opened first.
TEST_F(DeviceStateTest, StencilClearReachesEveryBitWhateverTheWriteMask) {
    ASSERT_TRUE(drawWith([](DeviceGraphics& d) {
        d.enableStencilTest();
        d.setStencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE, 0x01);
        d.setStencilFunc(GL_ALWAYS, 0xFF, 0xFF);
    }));
    device->clear(DeviceGraphics::ClearStencil, nullptr, 1.0, 0xA5);
    GLint stencil = 0;
    glReadPixels(10, 10, 1, 1, GL_STENCIL_INDEX, GL_INT, &stencil);
    EXPECT_EQ(stencil, 0xA5);
    EXPECT_EQ(glInteger(GL_STENCIL_WRITEMASK), 0x01) << "the committed write mask is back";
    // The mask is kept per face in GL, so the back one is checked as well.
    EXPECT_EQ(glInteger(GL_STENCIL_BACK_WRITEMASK), 0x01);
}

// A zero mask is passed on to GL, and no state is changed around it.
TEST_F(DeviceStateTest, ClearWithNoFlagStillCallsClear) {
    GLCallLog calls;
    device->clear(0, nullptr, 1.0, 0);
    EXPECT_EQ(calls.sequence(), "glClear");
}

} // namespace
} // namespace kestrel::renderer::gfxtest
