#pragma once
// The script namespace "gfx": the graphics device and its GL resource
// objects (buffers, textures, render buffers, frame buffers, programs) as ten
// bound classes. The hand-written half (scripting/manual/GfxManualBindings)
// adds its members to the prototypes kept here.
#include "scripting/kit/Bound.h"

namespace se {
class Object;
}

KIT_DECLARE_BOUND_NAMES(kestrel_renderer_GraphicsHandle);
KIT_DECLARE_BOUND_NAMES(kestrel_renderer_RenderTarget);
KIT_DECLARE_BOUND_NAMES(kestrel_renderer_RenderBuffer);
KIT_DECLARE_BOUND_NAMES(kestrel_renderer_VertexBuffer);
KIT_DECLARE_BOUND_NAMES(kestrel_renderer_DeviceGraphics);
KIT_DECLARE_BOUND_NAMES(kestrel_renderer_Texture);
KIT_DECLARE_BOUND_NAMES(kestrel_renderer_Program);
KIT_DECLARE_BOUND_NAMES(kestrel_renderer_Texture2D);
KIT_DECLARE_BOUND_NAMES(kestrel_renderer_IndexBuffer);
KIT_DECLARE_BOUND_NAMES(kestrel_renderer_FrameBuffer);

// The module register: finds or makes "gfx" on the global object and
// installs the classes, parents first. Always true.
bool registerGfxBindings(se::Object* global);
