// Render buffers and frame buffers: storage, the bindings they keep, which
// targets the device attaches where, completeness, and the switch back to the
// window's framebuffer.
#include "DeviceFixture.h"

#include "GLCallLog.h"

#include "core/Ref.h"
#include "render/gfx/FrameBuffer.h"
#include "render/gfx/RenderBuffer.h"

namespace kestrel::renderer::gfxtest {
namespace {

// Builds render buffers, textures and frame buffers, hands the frame buffers to the device, and
// reads back from GL what was attached. This query works on whichever framebuffer is bound, so the
// tests call it after setFrameBuffer(target) and before switching back with nullptr. It starts at
// -1 so that a failed query is not taken for 0, which means nothing is attached. Reference counts
// show who holds an object: one for its creator, one more for each frame buffer or device using
// it.
GLint attachedName(GLenum attachment) {
    GLint name = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    return name;
}

// GL can only query the bound render buffer, so this binds the buffer for the moment and then
// restores the earlier binding. Tests that check the binding can therefore call it in between.
GLint renderbufferParameter(const RenderBuffer* buffer, GLenum name) {
    GLint previous = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
    glBindRenderbuffer(GL_RENDERBUFFER, buffer->getHandle());
    GLint value = -1;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, name, &value);
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
    return value;
}

// The caller owns the new texture's first reference and passes it to keep. The texture is square,
// has no pixel data, and serves only as a colour target.
Texture2D* colorTexture(DeviceGraphics* device, uint32_t size) {
    auto* texture = new Texture2D();
    Texture::Options options;
    options.width = options.height = size;
    options.glFormat = GL_RGBA;
    texture->init(device, options);
    return texture;
}

using FrameBufferTest = DeviceTest;

TEST_F(FrameBufferTest, RenderBufferKeepsThePreviousBindingAndResizes) {
    // A real name is bound beforehand, because with 0 bound a restored binding could not be told
    // from one that was simply cleared.
    GLuint previous = 0;
    glGenRenderbuffers(1, &previous);
    glBindRenderbuffer(GL_RENDERBUFFER, previous);
    auto* buffer = keep(new RenderBuffer());
    ASSERT_TRUE(buffer->init(device, GL_DEPTH_COMPONENT16, 64, 32));
    EXPECT_EQ(glInteger(GL_RENDERBUFFER_BINDING), GLint(previous));
    EXPECT_EQ(renderbufferParameter(buffer, GL_RENDERBUFFER_WIDTH), 64);
    EXPECT_EQ(renderbufferParameter(buffer, GL_RENDERBUFFER_HEIGHT), 32);
    EXPECT_EQ(renderbufferParameter(buffer, GL_RENDERBUFFER_INTERNAL_FORMAT), GL_DEPTH_COMPONENT16);

    // Gives the same object storage of a new size; both the recorded width and GL's own must
    // follow.
    ASSERT_TRUE(buffer->update(16, 8));
    EXPECT_EQ(buffer->getWidth(), 16);
    EXPECT_EQ(renderbufferParameter(buffer, GL_RENDERBUFFER_WIDTH), 16);
    EXPECT_EQ(glInteger(GL_RENDERBUFFER_BINDING), GLint(previous));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &previous);
}

TEST_F(FrameBufferTest, CreatedRenderBufferWaitsInTheReleasePool) {
    RenderBuffer* buffer = RenderBuffer::create(device, GL_DEPTH_COMPONENT16, 8, 8);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(ReleasePoolStack::getInstance()->currentPool()->holds(buffer));
    // The pool will drop one reference when drained, so the test takes its own first. The count
    // goes from 1 to 2 here and back to 1 after drain; without this line the buffer would be gone
    // by then.
    buffer->addReference();
    keep(buffer);
    ReleasePoolStack::getInstance()->currentPool()->drain();
    EXPECT_EQ(buffer->referenceCount(), 1);
}

TEST_F(FrameBufferTest, RenderBufferSizesPastTheMaximumAreClamped) {
    auto* buffer = keep(new RenderBuffer());
    // A width of 1048576 is cut down to the device's limit. This counts as success with a log
    // message, so callers must read the size back and not rely on what they asked for.
    ASSERT_TRUE(buffer->init(device, GL_DEPTH_COMPONENT16, 1u << 20, 4));
    EXPECT_EQ(buffer->getWidth(), device->getCapabilities().maxRenderbufferSize);
    EXPECT_TRUE(logs->contains("exceeds the maximum")) << logs->text();
}

TEST_F(FrameBufferTest, ColourTexturesAttachInOrderAndTheRestAreDetached) {
    // Two attachments are for the target's own textures and the third is for the stray one.
    ASSERT_GE(device->getCapabilities().maxColorAttachments, 3);
    Texture2D* first = keep(colorTexture(device, 16));
    Texture2D* second = keep(colorTexture(device, 16));
    auto* target = keep(new FrameBuffer());
    ASSERT_TRUE(target->init(device, 16, 16));
    target->setColorBuffers({first, second});
    // One reference from its creation and one from the frame buffer.
    EXPECT_EQ(first->referenceCount(), 2);

    // A texture left on attachment 2 by someone else is detached.
    Texture2D* stray = keep(colorTexture(device, 16));
    glBindFramebuffer(GL_FRAMEBUFFER, target->getHandle());
    // Attached straight through GL, so the frame buffer's own list does not know of it. Switching
    // to the target must clear the attachments beyond that list, not just fill the ones in it.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_TEXTURE_2D, stray->getHandle(), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    EXPECT_TRUE(device->setFrameBuffer(target)) << logs->text();
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), GLint(first->getHandle()));
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT1), GLint(second->getHandle()));
    EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT2), 0);

    // Comes before destroy, so the framebuffer is no longer the current one when its handle is
    // deleted. Destroying it drops its texture references, which brings the count back to 1.
    device->setFrameBuffer(nullptr);
    target->destroy();
    EXPECT_EQ(first->referenceCount(), 1);
    EXPECT_EQ(target->getHandle(), 0u);
    EXPECT_TRUE(target->getColorBuffers().empty());
}

TEST_F(FrameBufferTest, DepthStencilAndDepthStencilTargetsAttachAtTheirPoints) {
    Texture2D* color = keep(colorTexture(device, 32));
    auto* depthStencil = keep(new RenderBuffer());
    ASSERT_TRUE(depthStencil->init(device, GL_DEPTH24_STENCIL8, 32, 32));
    auto* target = keep(new FrameBuffer());
    ASSERT_TRUE(target->init(device, 32, 32));
    target->setColorBuffer(color, 0);
    target->setDepthStencilBuffer(depthStencil);
    ASSERT_TRUE(device->setFrameBuffer(target)) << logs->text();
    // The one combined buffer must show up at both the depth and the stencil point.
    EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), GLint(depthStencil->getHandle()));
    EXPECT_EQ(attachedName(GL_STENCIL_ATTACHMENT), GLint(depthStencil->getHandle()));
    device->setFrameBuffer(nullptr);

    // A depth texture goes through the texture attachment.
    auto* depthTexture = keep(new Texture2D());
    Texture::Options options;
    options.width = options.height = 32;
    options.glInternalFormat = GL_DEPTH_COMPONENT;
    options.glFormat = GL_DEPTH_COMPONENT;
    options.glType = GL_UNSIGNED_INT;
    // The texture is only rendered to here, so nearest filtering without mipmaps is enough.
    options.minFilter = options.magFilter = Texture::FilterNearest;
    ASSERT_TRUE(depthTexture->init(device, options));
    auto* withTexture = keep(new FrameBuffer());
    ASSERT_TRUE(withTexture->init(device, 32, 32));
    withTexture->setColorBuffer(color, 0);
    withTexture->setDepthBuffer(depthTexture);
    EXPECT_TRUE(device->setFrameBuffer(withTexture)) << logs->text();
    EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), GLint(depthTexture->getHandle()));
    // Textures and render buffers are numbered separately in GL, so an equal name alone does not
    // prove that the texture was attached. The object type does.
    GLint type = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &type);
    EXPECT_EQ(type, GL_TEXTURE);
    device->setFrameBuffer(nullptr);
}

TEST_F(FrameBufferTest, IncompleteFrameBufferIsReportedAndStaysBound) {
    auto* target = keep(new FrameBuffer());
    ASSERT_TRUE(target->init(device, 16, 16));
    // With nothing attached the framebuffer cannot be complete. A false result does not undo the
    // switch: the target stays bound and current, and the caller has to switch away itself.
    EXPECT_FALSE(device->setFrameBuffer(target));
    EXPECT_TRUE(logs->contains("E/renderer (127): Framebuffer status error: 0x8cd7\n")) << logs->text();
    EXPECT_EQ(glInteger(GL_FRAMEBUFFER_BINDING), GLint(target->getHandle()));
    EXPECT_EQ(device->getFrameBuffer(), target);
    device->setFrameBuffer(nullptr);
}

TEST_F(FrameBufferTest, BackToTheWindowRebindsItAndForgetsTheViewport) {
    Texture2D* color = keep(colorTexture(device, 16));
    auto* target = keep(new FrameBuffer());
    ASSERT_TRUE(target->init(device, 16, 16));
    target->setColorBuffer(color, 0);
    device->setViewport(0, 0, 100, 50);
    ASSERT_TRUE(device->setFrameBuffer(target));
    EXPECT_EQ(target->referenceCount(), 2) << "the device holds its frame buffer";

    // Setting the current frame buffer again must return before it reaches GL.
    GLCallLog calls;
    EXPECT_TRUE(device->setFrameBuffer(target));
    EXPECT_EQ(calls.total(), 0) << "the same frame buffer again: " << calls.sequence();
    EXPECT_TRUE(device->setFrameBuffer(nullptr));
    // The window's framebuffer need not be 0 on each platform, so the value is compared with the
    // one the device holds.
    EXPECT_EQ(glInteger(GL_FRAMEBUFFER_BINDING), device->getDefaultFramebuffer());
    EXPECT_EQ(target->referenceCount(), 1);
    calls.clear();
    // The same rectangle as before the switch. It would be skipped as unchanged had the device not
    // forgotten it; the repeat below is skipped again.
    device->setViewport(0, 0, 100, 50);
    EXPECT_EQ(calls.count("glViewport"), 1) << "the viewport was forgotten with the switch";
    calls.clear();
    device->setViewport(0, 0, 100, 50);
    EXPECT_EQ(calls.count("glViewport"), 0);
}

TEST_F(FrameBufferTest, ColourBufferIndexIsBounded) {
    auto* target = keep(new FrameBuffer());
    ASSERT_TRUE(target->init(device, 4, 4));
    Texture2D* color = keep(colorTexture(device, 4));
    // MaxColorBuffers is the first index out of range. The refused call leaves the list empty and
    // takes no reference.
    EXPECT_FALSE(target->setColorBuffer(color, FrameBuffer::MaxColorBuffers));
    EXPECT_TRUE(target->getColorBuffers().empty());
    EXPECT_TRUE(target->setColorBuffer(color, 2));
    // Setting slot 2 grows the list to three entries, with null in the unused slots 0 and 1.
    ASSERT_EQ(target->getColorBuffers().size(), 3u);
    EXPECT_EQ(target->getColorBuffers()[0], nullptr);
    EXPECT_EQ(color->referenceCount(), 2);
    // Setting the same texture in the same slot must not add a reference, or it would outlive the
    // frame buffer.
    target->setColorBuffer(color, 2);
    EXPECT_EQ(color->referenceCount(), 2);
}

} // namespace
} // namespace kestrel::renderer::gfxtest
