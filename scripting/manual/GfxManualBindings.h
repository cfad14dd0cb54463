#pragma once
// The hand-written half of the script namespace "gfx": the class
// VertexFormatNative (a vertex format from an array of attribute
// descriptions) and the members the generated half cannot express, added to
// the Device, VertexBuffer, IndexBuffer and FrameBuffer prototypes: clear
// with an options object, uniforms by name, buffer init and update from typed
// arrays, the buffer field accessors and FrameBuffer.init with attachments.

namespace se {
class Object;
}

// Runs after registerGfxBindings, whose prototypes it extends. Always true.
bool registerGfxManualBindings(se::Object* global);
