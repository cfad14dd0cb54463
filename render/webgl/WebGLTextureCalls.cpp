/*
 * Checks buffer, texture, framebuffer and pixel transfer calls against the WebGL rules before GL
 * sees them. Both uncompressed texture uploads run through prepareUpload, which validates the
 * format, measures the data, applies the unpack flags in memory and sets the alignment, so GL
 * reads the rows as they were measured. bufferData also records each new buffer size. The flags
 * and alignments set by pixelStorei are shared state that later uploads and readPixels depend on.
 * Some GL features that ES lacks, such as a combined depth and stencil attachment, are translated
 * here.
 */
#include "render/webgl/WebGLTextureCalls.h"

#include "render/GLStateCache.h"
#include "render/PixelUnpack.h"
#include "render/webgl/WebGLBufferSizes.h"
#include "render/webgl/WebGLContextState.h"

#include <algorithm>
#include <climits>

namespace kestrel::renderer::webgl {
namespace {

// The range works because the five values from GL_ALPHA to GL_LUMINANCE_ALPHA are consecutive:
// alpha, RGB, RGBA, luminance and luminance with alpha.
bool isUploadFormat(GLenum format) {
    return format >= GL_ALPHA && format <= GL_LUMINANCE_ALPHA;
}

// Float and other extension types are refused.
bool isUploadType(GLenum type) {
    return type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1 ||
           type == GL_UNSIGNED_SHORT_5_6_5;
}

bool isValidAlignment(GLint alignment) {
    return alignment == 1 || alignment == 2 || alignment == 4 || alignment == 8;
}

bool isBufferTarget(GLenum target) {
    return target == GL_ARRAY_BUFFER || target == GL_ELEMENT_ARRAY_BUFFER;
}

bool isBufferUsage(GLenum usage) {
    return usage == GL_STREAM_DRAW || usage == GL_STATIC_DRAW || usage == GL_DYNAMIC_DRAW;
}

bool isTextureParameterTarget(GLenum target) {
    return target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP;
}

// The two filters and two wrap modes have consecutive values, so the range holds exactly these
// four.
bool isTextureParameterName(GLenum pname) {
    return pname >= GL_TEXTURE_MAG_FILTER && pname <= GL_TEXTURE_WRAP_T;
}

// GL_DEPTH_STENCIL_ATTACHMENT is left out because framebufferTexture2D does not take it;
// framebufferRenderbuffer allows it separately.
bool isAttachment(GLenum attachment) {
    return attachment == GL_COLOR_ATTACHMENT0 || attachment == GL_DEPTH_ATTACHMENT ||
           attachment == GL_STENCIL_ATTACHMENT;
}

// Callers start their value at -1. A GL query that fails leaves it untouched, and the result
// becomes null.
WebGLValue nonNegativeOrNull(GLint value) {
    return value < 0 ? WebGLValue::null() : WebGLValue::integer(value);
}

// GLsizei is a signed 32-bit type, so a length above INT_MAX could otherwise turn negative.
GLsizei saturatedSize(size_t bytes) {
    return static_cast<GLsizei>(std::min<size_t>(bytes, INT_MAX));
}

// The refusal, if any, of an image of width × height pixels that GL reads
// from or writes to bytes under alignment.
GLenum imageFitError(GLenum format, GLenum type, GLsizei width, GLsizei height, GLint alignment,
                     size_t bytes) {
    // Tested first so that a negative size reports GL_INVALID_VALUE and not the error for short
    // data.
    if (width < 0 || height < 0) {
        return GL_INVALID_VALUE;
    }
    PixelRows rows;
    // imageBytes is read only after describePixelRows has succeeded. Data longer than the image is
    // accepted.
    if (!describePixelRows(format, type, width, height, alignment, rows) || bytes < rows.imageBytes) {
        return GL_INVALID_OPERATION;
    }
    return GL_NO_ERROR;
}

// The pixels GL receives after the checks, the unpack flags and the
// alignment; null data stays null. Refused when a rule is broken.
struct PreparedUpload {
    WebGLCall call = WebGLCall::Done;
    // May point into the buffer that prepareUpload reuses, so it must be handed to GL before the
    // next upload is prepared.
    const void* pixels = nullptr;
};

// formatsAgree: texImage2D's internal format equals its format.
PreparedUpload prepareUpload(GLenum format, GLenum type, bool formatsAgree, GLsizei width, GLsizei height,
                             WebGLBytes pixels, GLuint requestedAlignment) {
    // The checks run in a fixed order, which decides the error when several rules are broken:
    // enum, then format agreement, then alignment, then data size.
    if (!isUploadFormat(format) || !isUploadType(type)) {
        return {webglRefuse(GL_INVALID_ENUM)};
    }
    if (!formatsAgree) {
        return {webglRefuse(GL_INVALID_OPERATION)};
    }
    // A huge requested alignment is clamped before it becomes a GLint; it stays invalid.
    const GLint alignment = requestedAlignment != 0 ? static_cast<GLint>(std::min<GLuint>(requestedAlignment, 16))
                                                    : autoUnpackAlignment(width, format, type);
    // The automatic choice yields only 1, 2, 4 or 8, so this can only refuse an alignment that the
    // caller asked for.
    if (!isValidAlignment(alignment)) {
        return {webglRefuse(GL_INVALID_VALUE)};
    }
    // Null data has no length to measure; texImage2D uses it to allocate a texture without filling
    // it.
    if (pixels.data) {
        const GLenum error = imageFitError(format, type, width, height, alignment, pixels.length);
        if (error != GL_NO_ERROR) {
            return {webglRefuse(error)};
        }
    }
    // Reused between uploads: main thread only.
    static std::vector<unsigned char> copy;
    // GL ES has no flip or premultiply setting, so the pixels are changed in memory before GL gets
    // them.
    const UnpackedPixels unpacked =
        glCacheFlipAndPremultiply(format, type, width, height, alignment, pixels.length, pixels.data, copy);
    if (!unpacked.valid) {
        return {webglRefuse(GL_INVALID_OPERATION)};
    }
    // Set after the last refusal, so a refused upload leaves the alignment as it was. It must
    // equal the alignment used for measuring and converting above, or GL would step through the
    // rows at the wrong distance.
    glCachePixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return {WebGLCall::Done, unpacked.pixels};
}

} // namespace

WebGLCall bindFramebuffer(GLenum target, const WebGLObject* framebuffer) {
    // The separate read and draw framebuffer targets of newer GL versions are refused.
    if (target != GL_FRAMEBUFFER) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    glCacheBindFramebuffer(GL_FRAMEBUFFER, webglIdOf(framebuffer, WebGLObject::Type::Framebuffer));
    return WebGLCall::Done;
}

WebGLCall bufferData(GLenum target, GLsizeiptr size, GLenum usage) {
    if (!isBufferTarget(target) || !isBufferUsage(usage)) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    // Only this overload needs the test, as the length in WebGLBytes is unsigned.
    if (size < 0) {
        return webglRefuse(GL_INVALID_VALUE);
    }
    glBufferData(target, size, nullptr, usage);
    // The size must be recorded whenever the storage is replaced, since checks against buffer
    // bounds would otherwise work with the old size.
    recordBufferSize(target, size);
    return WebGLCall::Done;
}

WebGLCall bufferData(GLenum target, WebGLBytes data, GLenum usage) {
    if (!isBufferTarget(target) || !isBufferUsage(usage)) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    glBufferData(target, static_cast<GLsizeiptr>(data.length), data.data, usage);
    recordBufferSize(target, static_cast<GLint64>(data.length));
    return WebGLCall::Done;
}

// Writes into existing storage and cannot resize it, so no size is recorded. GL itself refuses a
// range that runs past the end.
void bufferSubData(GLenum target, GLintptr offset, WebGLBytes data) {
    glBufferSubData(target, offset, static_cast<GLsizeiptr>(data.length), data.data);
}

WebGLValue getBufferParameter(GLenum target, GLenum pname) {
    GLint value = -1;
    glGetBufferParameteriv(target, pname, &value);
    return nonNegativeOrNull(value);
}

WebGLValue getRenderbufferParameter(GLenum target, GLenum pname) {
    GLint value = -1;
    glGetRenderbufferParameteriv(target, pname, &value);
    return nonNegativeOrNull(value);
}

WebGLCall texImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                     GLint border, GLenum format, GLenum type, WebGLBytes pixels, GLuint alignment) {
    // GL ES 2 does not convert between formats on upload, so GL_RGBA storage cannot be filled from
    // GL_RGB data.
    const bool formatsAgree = static_cast<GLenum>(internalformat) == format;
    const PreparedUpload upload = prepareUpload(format, type, formatsAgree, width, height, pixels, alignment);
    // The error is already recorded by prepareUpload, so it is not raised a second time.
    if (upload.call == WebGLCall::Refused) {
        return WebGLCall::Refused;
    }
    glTexImage2D(target, level, internalformat, width, height, border, format, type, upload.pixels);
    return WebGLCall::Done;
}

WebGLCall texSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                        GLsizei height, GLenum format, GLenum type, WebGLBytes pixels, GLuint alignment) {
    // There is no internal format to compare here, hence the fixed true.
    const PreparedUpload upload = prepareUpload(format, type, true, width, height, pixels, alignment);
    if (upload.call == WebGLCall::Refused) {
        return WebGLCall::Refused;
    }
    glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, upload.pixels);
    return WebGLCall::Done;
}

void compressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                          GLint border, WebGLBytes data) {
    glCompressedTexImage2D(target, level, internalformat, width, height, border, saturatedSize(data.length),
                           data.data);
}

WebGLCall compressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                  GLsizei height, GLenum format, GLsizei imageSize, WebGLBytes data) {
    // This must precede the cast below: -1 as size_t would be huge and report GL_INVALID_OPERATION
    // instead.
    if (imageSize < 0) {
        return webglRefuse(GL_INVALID_VALUE);
    }
    // GL reads imageSize bytes, so data may be longer but not shorter: 64 bytes of data allow an
    // imageSize of 64 and refuse 65.
    if (static_cast<size_t>(imageSize) > data.length) {
        return webglRefuse(GL_INVALID_OPERATION);
    }
    glCompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format, imageSize, data.data);
    return WebGLCall::Done;
}

WebGLCall copyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                         GLsizei height, GLint border) {
    if (!isUploadFormat(internalformat)) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    glCopyTexImage2D(target, level, internalformat, x, y, width, height, border);
    return WebGLCall::Done;
}

void copyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                       GLsizei width, GLsizei height) {
    glCopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
}

// Only the target and name are checked here. An unsuitable param is left for GL to report.
WebGLCall texParameterf(GLenum target, GLenum pname, GLfloat param) {
    if (!isTextureParameterTarget(target) || !isTextureParameterName(pname)) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    glTexParameterf(target, pname, param);
    return WebGLCall::Done;
}

WebGLCall texParameteri(GLenum target, GLenum pname, GLint param) {
    if (!isTextureParameterTarget(target) || !isTextureParameterName(pname)) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    glTexParameteri(target, pname, param);
    return WebGLCall::Done;
}

WebGLCall getTexParameter(GLenum target, GLenum pname, GLfloat& value) {
    if (!isTextureParameterTarget(target) || !isTextureParameterName(pname)) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    // Gives a defined result if the GL query fails. A refused call returns earlier and leaves the
    // caller's value alone.
    value = 0;
    glGetTexParameterfv(target, pname, &value);
    return WebGLCall::Done;
}

void generateMipmap(GLenum target) {
    glGenerateMipmap(target);
}

// The three WebGL names mean nothing to plain GL, yet they take the same route through the cache
// as the two alignments.
WebGLCall pixelStorei(GLenum pname, GLint param) {
    switch (pname) {
    case GL_UNPACK_ALIGNMENT:
    case GL_PACK_ALIGNMENT:
    case kUnpackFlipYWebGL:
    case kUnpackPremultiplyAlphaWebGL:
    case kUnpackColorspaceConversionWebGL:
        glCachePixelStorei(pname, param);
        return WebGLCall::Done;
    default:
        return webglRefuse(GL_INVALID_ENUM);
    }
}

WebGLCall readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                     WebGLMutableBytes pixels) {
    // Narrower than the upload formats: the luminance formats can be uploaded but not read back.
    if (format != GL_ALPHA && format != GL_RGB && format != GL_RGBA) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    // 4 is GL's initial pack alignment. The current one is queried because pixelStorei can change
    // it, and it decides how far apart GL writes the rows.
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // Null pixels count as 0 bytes, so any image that needs space is refused before GL could write
    // through the null pointer.
    const GLenum error = imageFitError(format, type, width, height, alignment, pixels.data ? pixels.length : 0);
    if (error != GL_NO_ERROR) {
        return webglRefuse(error);
    }
    glReadPixels(x, y, width, height, format, type, pixels.data);
    return WebGLCall::Done;
}

WebGLCall framebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                  const WebGLObject* renderbuffer) {
    if (target != GL_FRAMEBUFFER || !(isAttachment(attachment) || attachment == GL_DEPTH_STENCIL_ATTACHMENT)) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    framebufferRenderbufferDepthStencil(GL_FRAMEBUFFER, attachment, renderbuffertarget,
                                        webglIdOf(renderbuffer, WebGLObject::Type::Renderbuffer));
    return WebGLCall::Done;
}

WebGLCall framebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, const WebGLObject* texture,
                               GLint level) {
    if (target != GL_FRAMEBUFFER || !isAttachment(attachment)) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    // GL ES 2 can attach only the base level, which is why the call below passes a literal 0.
    if (level != 0) {
        return webglRefuse(GL_INVALID_VALUE);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, textarget, webglIdOf(texture, WebGLObject::Type::Texture),
                           0);
    return WebGLCall::Done;
}

void renderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) {
    // GL_DEPTH_STENCIL is WebGL's unsized name; renderbuffer storage needs a sized format, here 24
    // depth bits and 8 stencil bits.
    glRenderbufferStorage(target, internalformat == GL_DEPTH_STENCIL ? GL_DEPTH24_STENCIL8 : internalformat, width,
                          height);
}

WebGLCall checkFramebufferStatus(GLenum target, GLenum& status) {
    // Cleared before the check, so a refused call reports 0 rather than an old status.
    status = 0;
    if (target != GL_FRAMEBUFFER) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    return WebGLCall::Done;
}

WebGLCall getFramebufferAttachmentParameter(GLenum target, GLenum attachment, GLenum pname, WebGLValue& value) {
    // The four accepted names, from object type to cube map face, have consecutive values.
    if (target != GL_FRAMEBUFFER || pname < GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE ||
        pname > GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    GLint result = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, pname, &result);
    // Every other parameter is a plain number; only the object name has to be turned back into a
    // WebGL object.
    if (pname != GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME) {
        value = WebGLValue::integer(result);
        return WebGLCall::Done;
    }
    // A name alone is ambiguous, because texture 3 and renderbuffer 3 can exist side by side. The
    // attachment's type selects the table to search.
    GLint objectType = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &objectType);
    // Nothing is attached, so there is no object to return.
    if (objectType != GL_RENDERBUFFER && objectType != GL_TEXTURE) {
        value = WebGLValue::null();
        return WebGLCall::Done;
    }
    const auto type = objectType == GL_RENDERBUFFER ? WebGLObject::Type::Renderbuffer : WebGLObject::Type::Texture;
    WebGLObject* object = webglIds(type).find(static_cast<GLuint>(result));
    // An id with no registered object is returned as the bare number.
    value = object ? WebGLValue::wrapper(object) : WebGLValue::integer(result);
    return WebGLCall::Done;
}

// GL ES 2 has no combined attachment point, so the same renderbuffer is attached to depth and to
// stencil. With renderbuffer 0 both are detached.
void framebufferRenderbufferDepthStencil(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                         GLuint renderbuffer) {
    if (attachment == GL_DEPTH_STENCIL_ATTACHMENT) {
        glFramebufferRenderbuffer(target, GL_DEPTH_ATTACHMENT, renderbuffertarget, renderbuffer);
        glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, renderbuffertarget, renderbuffer);
        return;
    }
    glFramebufferRenderbuffer(target, attachment, renderbuffertarget, renderbuffer);
}

// Picks the largest alignment that divides the row size, so tightly packed rows need no padding.
// With GL_UNSIGNED_BYTE, 2 RGBA pixels are 8 bytes and give 8, 3 RGBA pixels are 12 and give 4, 2
// RGB pixels are 6 and give 2, and 3 RGB pixels are 9 and give 1.
GLint autoUnpackAlignment(GLsizei width, GLenum format, GLenum type) {
    const size_t pixelBytes = std::max<size_t>(unpackPixelBytes(format, type), 1);
    // A negative width counts as 0 instead of becoming a huge size_t, and 0 gives alignment 8.
    // Refusing such a width is left to other checks.
    const size_t rowBytes = static_cast<size_t>(std::max<GLsizei>(width, 0)) * pixelBytes;
    if (rowBytes % 8 == 0) {
        return 8;
    }
    if (rowBytes % 4 == 0) {
        return 4;
    }
    return rowBytes % 2 == 0 ? 2 : 1;
}

} // namespace kestrel::renderer::webgl
