/*
 * Describes the native renderer to script as compile-time class tables, which the one function at
 * the end registers in the "renderer" module. Each table pairs script names with native member
 * functions, or with a small adapter where the native signature does not suit a script call.
 * Arguments and results pass through the conversion kinds aliased at the top, and results without
 * a script class become plain records. Where a native keeps plain pointers to other natives, the
 * adapters also tie the script objects together, so that none is collected while it is in use.
 * Those adapters depend on order: old ties go before a native is replaced, and new ones are made
 * after the native call, from the state it left.
 */
#include "scripting/auto/RendererBindings.h"

#include <utility>
#include <vector>

#include "render/assembler/Assembler.h"
#include "render/assembler/AssemblerBase.h"
#include "render/assembler/AssemblerSprite.h"
#include "render/assembler/BuiltInAssemblers.h"
#include "render/assembler/CustomAssembler.h"
#include "render/batch/RenderData.h"
#include "render/flow/RenderFlow.h"
#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/FrameBuffer.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/Texture2D.h"
#include "render/gfx/VertexBuffer.h"
#include "render/gfx/VertexFormat.h"
#include "render/scene/BaseRenderer.h"
#include "render/scene/Camera.h"
#include "render/scene/Effect.h"
#include "render/scene/ForwardRenderer.h"
#include "render/scene/Light.h"
#include "render/scene/ProgramLib.h"
#include "render/scene/Scene.h"
#include "render/scene/View.h"
#include "render/tree/MemPool.h"
#include "render/tree/NodeProxy.h"
#include "scripting/kit/Kit.h"
#include "scripting/kit/NativeObjectDetach.h"
#include "scripting/manual/RendererRecords.h"

namespace r = kestrel::renderer;

namespace {

using kit::Bool;
using kit::Double;
using kit::Float;
using kit::Int;
using kit::Ptr;
using kit::Size32;
using kit::String;
using kit::Uint;
using kit::Void;

using Memory = kit::ConvertedKind<r::SharedMemory, seval_to_SharedMemory, nullptr>;
using Templates = kit::ConvertedKind<std::vector<r::ProgramLib::Template>, seval_to_std_vector_ProgramLib_Template, nullptr>;
using Uint8 = kit::ConvertedKind<uint8_t, seval_to_uint8, uint8_to_seval>;

// Each native pointer reaches script through one wrapper, so repeated
// getters give the same object. All are converted before the first is
// stored: storing may run setters of the array's prototype, whose script may
// free the natives still to convert.
template <typename T>
bool pointerArray(const std::vector<T*>& natives, se::Value* out) {
    // The script array gets exactly one slot per native, in the same order. With an empty list
    // both loops are skipped and script receives an empty array, not null.
    std::vector<se::Value> elements(natives.size());
    for (size_t i = 0; i < natives.size(); ++i) object_ptr_to_seval(natives[i], &elements[i]);
    se::Object* array = se::Object::createArrayObject(elements.size());
    for (uint32_t i = 0; i < elements.size(); ++i) array->setArrayElement(i, elements[i]);
    out->setObject(array, true);
    return true;
}
using CameraArray = kit::ConvertedKind<std::vector<r::Camera*>, nullptr, pointerArray<r::Camera>>;
using LightArray = kit::ConvertedKind<std::vector<r::Light*>, nullptr, pointerArray<r::Light>>;

// Passes, defines and properties have no script class: script gets plain
// records of what they hold (a pass's stage and program, a define's value,
// a property's name, type and value count). What a record holds is read
// before it is written: writing runs setters of the object's prototype,
// whose script may free the effect the natives belong to.
bool definedValueToScript(const kestrel::Value* value, se::Value* out) {
    // A null pointer is a normal answer, not a failed call: script gets null and the conversion
    // counts as done. Otherwise the outcome of the value's own converter decides whether the call
    // succeeds.
    if (!value) {
        out->setNull();
        return true;
    }
    return ccvalue_to_seval(*value, out);
}
// Builds the record behind getProperty. A null parameter turns into script null with success, so a
// caller in script has to test the result before reading name, type or count from it.
bool parameterToScript(const r::Technique::Parameter* parameter, se::Value* out) {
    if (!parameter) {
        out->setNull();
        return true;
    }
    // From here on only these three values are used and the parameter is not touched again. The
    // type is cast to a 32-bit integer, so script sees it as a plain number.
    const se::Value name(parameter->getName());
    const se::Value type(int32_t(parameter->getType()));
    const se::Value count(parameter->getCount());
    se::Object* object = se::Object::createPlainObject();
    object->setProperty("name", name);
    object->setProperty("type", type);
    object->setProperty("count", count);
    out->setObject(object, true);
    return true;
}
// Makes one record per pass in two rounds: the first reads every pass into pairs, the second
// builds script objects from the pairs alone. Two passes give an array of length 2, with the stage
// and program name of the first pass at index 0 and those of the second at index 1.
bool passesToScript(const std::vector<r::Pass*>& passes, se::Value* out) {
    std::vector<std::pair<se::Value, se::Value>> fields;
    // The pointers are dereferenced without a test, so the list must not contain null. After this
    // loop no pass is read any more, which is what allows the next loop to run script setters.
    for (const r::Pass* pass : passes) fields.emplace_back(se::Value(pass->getStage()), se::Value(pass->getProgramName()));
    se::Object* array = se::Object::createArrayObject(fields.size());
    for (uint32_t i = 0; i < fields.size(); ++i) {
        se::Object* record = se::Object::createPlainObject();
        record->setProperty("stage", fields[i].first);
        record->setProperty("programName", fields[i].second);
        array->setArrayElement(i, se::Value(record, true));
        // The array keeps the record alive from here on, so the reference that came with creating
        // it is given back. Doing this before the array holds the record could free it too early.
        record->decRef();
    }
    out->setObject(array, true);
    return true;
}
using DefineResult = kit::ConvertedKind<const kestrel::Value*, nullptr, definedValueToScript>;
using PropertyResult = kit::ConvertedKind<const r::Technique::Parameter*, nullptr, parameterToScript>;
using PassArray = kit::ConvertedKind<std::vector<r::Pass*>, nullptr, passesToScript>;
using ValueArg = kit::ConvertedKind<kestrel::Value, seval_to_ccvalue, nullptr>;

// ---- assemblers ----

constexpr auto assemblerBaseClass = kit::boundClass<r::AssemblerBase>(
    "AssemblerBase", "js_renderer_AssemblerBase_", kit::constructor<>(), kit::ctorFunction(),
    kit::extendable("renderer"),
    kit::function("disableDirty", kit::form<Void(Uint)>(&r::AssemblerBase::disableDirty)),
    kit::function("isDirty", kit::form<Bool(Uint)>(&r::AssemblerBase::isDirty)),
    kit::function("setDirty", kit::form<Void(Memory)>(&r::AssemblerBase::setDirty)),
    kit::function("setUseModel", kit::form<Void(Bool)>(&r::AssemblerBase::setUseModel)),
    kit::function("reset", kit::form<Void()>(&r::AssemblerBase::reset)));

// The kinds inside a form stand in the order of the native parameters, without the object itself.
// Dirty flags, setUseModel and reset are not listed again because they come from AssemblerBase
// through inherits; a method added there reaches script on this class and on everything derived
// from it.
constexpr auto assemblerClass = kit::boundClass<r::Assembler>(
    "Assembler", "js_renderer_Assembler_", kit::inherits<r::AssemblerBase>(), kit::constructor<>(),
    kit::ctorFunction(), kit::extendable("renderer"),
    kit::function("setRenderDataList", kit::form<Void(Ptr<r::RenderDataList>)>(&r::Assembler::setRenderDataList)),
    kit::function("setVertexFormat", kit::form<Void(Ptr<r::VertexFormat>)>(&r::Assembler::setVertexFormat)),
    kit::function("updateEffect", kit::form<Void(Size32, Ptr<r::EffectVariant>)>(&r::Assembler::updateEffect)),
    kit::function("updateMeshIndex", kit::form<Void(Size32, Int)>(&r::Assembler::updateMeshIndex)),
    kit::function("updateVerticesRange", kit::form<Void(Size32, Int, Int)>(&r::Assembler::updateVerticesRange)),
    kit::function("updateIndicesRange", kit::form<Void(Size32, Int, Int)>(&r::Assembler::updateIndicesRange)),
    kit::function("ignoreOpacityFlag", kit::form<Void()>(&r::Assembler::ignoreOpacityFlag)),
    kit::function("isIgnoreOpacityFlag", kit::form<Bool()>(&r::Assembler::isIgnoreOpacityFlag)),
    kit::function("ignoreWorldMatrix", kit::form<Void()>(&r::Assembler::ignoreWorldMatrix)));

// Common parent of the sprite kinds below. It adds only setLocalData, which takes one block of
// memory; render data, vertex format and effects are set through the methods inherited from
// Assembler.
constexpr auto assemblerSpriteClass = kit::boundClass<r::AssemblerSprite>(
    "AssemblerSprite", "js_renderer_AssemblerSprite_", kit::inherits<r::Assembler>(), kit::constructor<>(),
    kit::ctorFunction(), kit::extendable("renderer"),
    kit::function("setLocalData", kit::form<Void(Memory)>(&r::AssemblerSprite::setLocalData)));

// The four sprite kinds add nothing to their parent but their own native.
template <typename T>
constexpr auto spriteClass(const char* scriptName, const char* prefix) {
    // The function is constexpr because its result must be a constant: registerClass takes the
    // class description as a template argument. T decides which native is created, while the two
    // strings are only names, so all three have to be changed together.
    return kit::boundClass<T>(scriptName, prefix, kit::inherits<r::AssemblerSprite>(), kit::constructor<>(),
                              kit::ctorFunction(), kit::extendable("renderer"));
}
// Each kind needs its own named constant, since the registration list refers to descriptions by
// name. The native type, the script name and the prefix must agree within a line; the compiler
// does not notice if the two strings belong to another kind.
constexpr auto simpleSprite2DClass = spriteClass<r::SimpleSprite2D>("SimpleSprite2D", "js_renderer_SimpleSprite2D_");
constexpr auto simpleSprite3DClass = spriteClass<r::SimpleSprite3D>("SimpleSprite3D", "js_renderer_SimpleSprite3D_");
constexpr auto slicedSprite2DClass = spriteClass<r::SlicedSprite2D>("SlicedSprite2D", "js_renderer_SlicedSprite2D_");
constexpr auto slicedSprite3DClass = spriteClass<r::SlicedSprite3D>("SlicedSprite3D", "js_renderer_SlicedSprite3D_");

// The longest chain of parents here: SimpleSprite2D, AssemblerSprite, Assembler, AssemblerBase, so
// a mask also answers to the methods of all of them. The two sub handles are declared as
// AssemblerBase, which lets script pass an assembler of whatever kind.
constexpr auto maskAssemblerClass = kit::boundClass<r::MaskAssembler>(
    "MaskAssembler", "js_renderer_MaskAssembler_", kit::inherits<r::SimpleSprite2D>(), kit::constructor<>(),
    kit::ctorFunction(), kit::extendable("renderer"),
    kit::function("setMaskInverted", kit::form<Void(Bool)>(&r::MaskAssembler::setMaskInverted)),
    kit::function("getMaskInverted", kit::form<Bool()>(&r::MaskAssembler::getMaskInverted)),
    kit::function("setImageStencil", kit::form<Void(Bool)>(&r::MaskAssembler::setImageStencil)),
    kit::function("setRenderSubHandle", kit::form<Void(Ptr<r::AssemblerBase>)>(&r::MaskAssembler::setRenderSubHandle)),
    kit::function("setClearSubHandle", kit::form<Void(Ptr<r::AssemblerBase>)>(&r::MaskAssembler::setClearSubHandle)));

// Nodes are passed as a list of strings and not as NodeProxy objects. Both methods start with the
// same kind of index, so a list given under one index with updateNodes is cleared by naming that
// index again.
constexpr auto tiledMapAssemblerClass = kit::boundClass<r::TiledMapAssembler>(
    "TiledMapAssembler", "js_renderer_TiledMapAssembler_", kit::inherits<r::Assembler>(), kit::constructor<>(),
    kit::ctorFunction(), kit::extendable("renderer"),
    kit::function("updateNodes", kit::form<Void(Size32, kit::StringArray)>(&r::TiledMapAssembler::updateNodes)),
    kit::function("clearNodes", kit::form<Void(Size32)>(&r::TiledMapAssembler::clearNodes)));

// Trails have a vertex format of their own. It is set with setTrailVertexFormat, beside the one
// that the inherited setVertexFormat sets, so setting one does not stand in for setting the other.
constexpr auto particle3DAssemblerClass = kit::boundClass<r::Particle3DAssembler>(
    "Particle3DAssembler", "js_renderer_Particle3DAssembler_", kit::inherits<r::Assembler>(), kit::constructor<>(),
    kit::ctorFunction(), kit::extendable("renderer"),
    kit::function("setParticleSpace", kit::form<Void(Int)>(&r::Particle3DAssembler::setParticleSpace)),
    kit::function("setTrailSpace", kit::form<Void(Int)>(&r::Particle3DAssembler::setTrailSpace)),
    kit::function("setTrailModuleEnable", kit::form<Void(Bool)>(&r::Particle3DAssembler::setTrailModuleEnable)),
    kit::function("setTrailVertexFormat",
                  kit::form<Void(Ptr<r::VertexFormat>)>(&r::Particle3DAssembler::setTrailVertexFormat)));

// Derives from AssemblerBase directly and not from Assembler, so setRenderDataList,
// setVertexFormat and the range updates do not exist on it. Its updateEffect has the same script
// name and argument kinds as the one of Assembler but calls a different native method.
constexpr auto customAssemblerClass = kit::boundClass<r::CustomAssembler>(
    "CustomAssembler", "js_renderer_CustomAssembler_", kit::inherits<r::AssemblerBase>(), kit::constructor<>(),
    kit::ctorFunction(), kit::extendable("renderer"),
    kit::function("updateEffect", kit::form<Void(Size32, Ptr<r::EffectVariant>)>(&r::CustomAssembler::updateEffect)),
    kit::function("clearEffect", kit::form<Void()>(&r::CustomAssembler::clearEffect)),
    kit::function("updateIABuffer", kit::form<Void(Size32, Ptr<r::VertexBuffer>, Ptr<r::IndexBuffer>)>(
                                        &r::CustomAssembler::updateIABuffer)));

// Offers a second way to supply geometry: updateIAData takes a vertex format and two blocks of
// memory, while the inherited updateIABuffer takes vertex and index buffers that already exist.
constexpr auto meshAssemblerClass = kit::boundClass<r::MeshAssembler>(
    "MeshAssembler", "js_renderer_MeshAssembler_", kit::inherits<r::CustomAssembler>(), kit::constructor<>(),
    kit::ctorFunction(), kit::extendable("renderer"),
    kit::function("setNode", kit::form<Void(Ptr<r::NodeProxy>)>(&r::MeshAssembler::setNode)),
    kit::function("updateIAData", kit::form<Void(Size32, Ptr<r::VertexFormat>, Memory, Memory)>(
                                      &r::MeshAssembler::updateIAData)));

// Filled by script with one pair of memory blocks per index and then handed to an assembler
// through setRenderDataList. Unlike the assemblers it is not marked extendable.
constexpr auto renderDataListClass = kit::boundClass<r::RenderDataList>(
    "RenderDataList", "js_renderer_RenderDataList_", kit::constructor<>(),
    kit::function("updateMesh", kit::form<Void(Size32, Memory, Memory)>(&r::RenderDataList::updateMesh)),
    kit::function("clear", kit::form<Void()>(&r::RenderDataList::clear)));

// ---- memory pools, proxies, flow, program library ----

void updateNodeData(r::NodeMemPool* pool, uint32_t unit, const r::SharedMemory& dirty, const r::SharedMemory& trs,
                    const r::SharedMemory& localMat, const r::SharedMemory& worldMat, const r::SharedMemory& parent,
                    const r::SharedMemory& zOrder, const r::SharedMemory& cullingMask, const r::SharedMemory& opacity,
                    const r::SharedMemory& is3D, const r::SharedMemory& node, const r::SharedMemory& skew) {
    // Packs the eleven blocks into the single struct the native method takes. They all have the
    // same type, so the compiler cannot catch two that are swapped: the order here has to match
    // the fields of NodeArrays, and the order of the parameters has to match what script passes.
    pool->updateNodeData(unit, r::NodeArrays{dirty, trs, localMat, worldMat, parent, zOrder, cullingMask, opacity,
                                             is3D, node, skew});
}

// Parent of NodeMemPool, which therefore also offers the common data calls. Both methods begin
// with the number of the unit they act on.
constexpr auto memPoolClass = kit::boundClass<r::MemPool>(
    "MemPool", "js_renderer_MemPool_", kit::constructor<>(),
    kit::function("updateCommonData", kit::form<Void(Size32, Memory, Memory)>(&r::MemPool::updateCommonData)),
    kit::function("removeCommonData", kit::form<Void(Size32)>(&r::MemPool::removeCommonData)));

// updateNodeData goes through the free function above because script passes separate arguments,
// not a struct. The form must list one Size32 and eleven Memory kinds, one for each parameter
// after the pool.
constexpr auto nodeMemPoolClass = kit::boundClass<r::NodeMemPool>(
    "NodeMemPool", "js_renderer_NodeMemPool_", kit::inherits<r::MemPool>(), kit::constructor<>(),
    kit::function("updateNodeData",
                  kit::form<Void(Size32, Memory, Memory, Memory, Memory, Memory, Memory, Memory, Memory, Memory,
                                 Memory, Memory)>(&updateNodeData)),
    kit::function("removeNodeData", kit::form<Void(Size32)>(&r::NodeMemPool::removeNodeData)));

// Shows how a free function stands in for a member: the native object arrives as the first
// parameter, and the form, here Void(String), lists only what script passes after it.
void setProxyName(r::NodeProxy* proxy, const std::string& name) { proxy->setName(name); }

// The only constructor takes two sizes and two strings, so there is no proxy without them. Any
// assembler kind fits setAssembler, because its parameter is declared as the common base.
constexpr auto nodeProxyClass = kit::boundClass<r::NodeProxy>(
    "NodeProxy", "js_renderer_NodeProxy_", kit::constructor<Size32, Size32, String, String>(),
    kit::function("setName", kit::form<Void(String)>(&setProxyName)),
    kit::function("setAssembler", kit::form<Void(Ptr<r::AssemblerBase>)>(&r::NodeProxy::setAssembler)),
    kit::function("clearAssembler", kit::form<Void()>(&r::NodeProxy::clearAssembler)),
    kit::function("enableVisit", kit::form<Void(Bool)>(&r::NodeProxy::enableVisit)),
    kit::function("disableVisit", kit::form<Void()>(&r::NodeProxy::disableVisit)),
    kit::function("switchTraverseToRender", kit::form<Void()>(&r::NodeProxy::switchTraverseToRender)),
    kit::function("switchTraverseToVisit", kit::form<Void()>(&r::NodeProxy::switchTraverseToVisit)),
    kit::function("notifyUpdateParent", kit::form<Void()>(&r::NodeProxy::notifyUpdateParent)),
    kit::function("destroyImmediately", kit::form<Void()>(&r::NodeProxy::destroyImmediately)),
    kit::function("isValid", kit::form<Bool()>(&r::NodeProxy::isValid)),
    kit::function("getLocalMatrix", kit::form<kit::Mat4()>(&r::NodeProxy::getLocalMatrix)));

// The flow keeps plain pointers to its device, scene and forward renderer:
// their script objects live as long as the flow's.
void holdFlowParts(r::RenderFlow* flow) {
    // Runs once the constructor has finished, and reads the parts back from the flow instead of
    // from the constructor's arguments, so what is held is what the flow really points to. Each
    // part has a slot name of its own; two parts under one name would push each other out.
    kit::holdObject(flow, "device", flow->getDevice());
    kit::holdObject(flow, "scene", flow->getScene());
    kit::holdObject(flow, "forward", flow->getForwardRenderer());
}

// The default fills the last argument: render(root, dt) runs as render(root, dt, null). The cast
// gives the null the pointer type of the camera parameter, which a bare nullptr would not have.
constexpr auto renderFlowClass = kit::boundClass<r::RenderFlow>(
    "RenderFlow", "js_renderer_RenderFlow_",
    kit::constructor<Ptr<r::DeviceGraphics>, Ptr<r::Scene>, Ptr<r::ForwardRenderer>>(),
    kit::afterConstruction(&holdFlowParts),
    kit::function("render", kit::form<Void(Ptr<r::NodeProxy>, Float, Ptr<r::Camera>)>(&r::RenderFlow::render)
                                .withDefaults(static_cast<r::Camera*>(nullptr))));

// Script can create a library of its own with new, from a device and a list of templates. The
// library a renderer has made for itself is a different object and is reached with getProgramLib.
constexpr auto programLibClass = kit::boundClass<r::ProgramLib>(
    "ProgramLib", "js_renderer_ProgramLib_", kit::constructor<Ptr<r::DeviceGraphics>, Templates>(),
    kit::function("define", kit::form<Void(String, String, String, kit::ValueVector)>(&r::ProgramLib::define)));

// ---- effects ----

std::vector<r::Pass*> passesOf(r::EffectBase* effect) { return effect->getPasses(); }

// Has no constructor: script meets these methods only on the classes that inherit them. Defaults
// fill missing arguments from the right, so setDepth(true) runs as setDepth(true, false, 513, -1),
// while setCullMode has a default for its last argument only and needs the first. The literals
// carry the type of their parameter, hence the u suffixes and the uint8_t casts; a changed
// parameter list needs its defaults changed in step.
constexpr auto effectBaseClass = kit::boundClass<r::EffectBase>(
    "EffectBase", "js_renderer_EffectBase_",
    kit::function("define", kit::form<Void(String, ValueArg, Int)>(&r::EffectBase::define).withDefaults(-1)),
    kit::function("getDefine", kit::form<DefineResult(String, Int)>(&r::EffectBase::getDefine).withDefaults(-1)),
    kit::function("getProperty",
                  kit::form<PropertyResult(String, Int)>(&r::EffectBase::getProperty).withDefaults(-1)),
    kit::function("getPasses", kit::form<PassArray()>(&passesOf), kit::form<PassArray()>(&passesOf)),
    kit::function("setCullMode", kit::form<Void(Uint, Int)>(&r::EffectBase::setCullMode).withDefaults(-1)),
    kit::function("setStencilTest", kit::form<Void(Bool, Int)>(&r::EffectBase::setStencilTest).withDefaults(-1)),
    kit::function("setDepth", kit::form<Void(Bool, Bool, Uint, Int)>(&r::EffectBase::setDepth)
                                  .withDefaults(false, false, 513u, -1)),
    kit::function("setBlend", kit::form<Void(Bool, Uint, Uint, Uint, Uint, Uint, Uint, Uint, Int)>(
                                  &r::EffectBase::setBlend)
                                  .withDefaults(false, 32774u, 1u, 0u, 32774u, 1u, 0u, 0xFFFFFFFFu, -1)),
    kit::function("setStencil", kit::form<Void(Uint, Uint, Uint8, Uint, Uint, Uint, Uint8, Int)>(
                                    &r::EffectBase::setStencil)
                                    .withDefaults(519u, 0u, uint8_t(255), 7680u, 7680u, 7680u, uint8_t(255), -1)));

// The native copy takes a reference, which cannot be null, while a pointer argument from script
// can be. With null the call does nothing and self keeps its contents.
void copyEffect(r::Effect* self, r::Effect* other) {
    if (other) self->copy(*other);
}
// Same rule as for effects, for the type of variants: null leaves the variant unchanged.
void copyVariant(r::EffectVariant* self, r::EffectVariant* other) {
    if (other) self->copy(*other);
}

// Script knows this class as "EffectNative", not under its native name, so script code that
// creates or extends it depends on that string.
constexpr auto effectClass = kit::boundClass<r::Effect>(
    "EffectNative", "js_renderer_Effect_", kit::inherits<r::EffectBase>(), kit::constructor<>(),
    kit::function("switchTechnique", kit::form<Void(Int)>(&r::Effect::switchTechnique)),
    kit::function("copy", kit::form<Void(Ptr<r::Effect>)>(&copyEffect)),
    kit::function("clear", kit::form<Void()>(&r::Effect::clear)));

// Can be made empty or directly from an effect; an empty one gets its effect later through
// setEffect. This is the type the assemblers accept in updateEffect, so a plain effect has to be
// wrapped in a variant first.
constexpr auto effectVariantClass = kit::boundClass<r::EffectVariant>(
    "EffectVariant", "js_renderer_EffectVariant_", kit::inherits<r::EffectBase>(),
    kit::constructors<std::tuple<>, std::tuple<Ptr<r::Effect>>>(),
    kit::function("setEffect", kit::form<Void(Ptr<r::Effect>)>(&r::EffectVariant::setEffect)),
    kit::function("getEffect", kit::form<Ptr<r::Effect>()>(&r::EffectVariant::getEffect)),
    kit::function("copy", kit::form<Void(Ptr<r::EffectVariant>)>(&copyVariant)),
    kit::function("updateHash", kit::form<Void(Double)>(&r::EffectVariant::updateHash)));

// ---- renderers, cameras, lights, views, scene ----

// A renderer keeps its device and default texture: their script objects live
// as long as the renderer's, the ones of an earlier init no longer.
void holdRendererParts(r::BaseRenderer* self, r::Texture2D* texture) {
    // The device is read back from the renderer, so this must run after init. Storing under the
    // same slot replaces what was there: a null texture therefore ends the hold on the default
    // texture of an earlier init.
    kit::holdObject(self, "device", self->getDevice());
    kit::holdObject(self, "defaultTexture", texture);
}
// A new init replaces the renderer's program library: the script object of
// the old one is unbound first, so its members report an invalid native.
void letGoOfProgramLib(r::BaseRenderer* self) {
    // Has to be called before init, while the renderer still returns the old library; afterwards
    // the old pointer could no longer be asked for. On the first init there is none and nothing
    // happens.
    r::ProgramLib* old = self->getProgramLib();
    if (!old) return;
    // The library's script object holds the renderer's, see getProgramLib below. That hold is
    // found through the native pointer, so it is released while the two are still bound; detaching
    // comes last.
    kit::holdObject(old, "renderer", static_cast<r::BaseRenderer*>(nullptr));
    detachScriptObject(old);
}
bool initBase3(r::BaseRenderer* self, r::DeviceGraphics* device, const std::vector<r::ProgramLib::Template>& templates,
               r::Texture2D* texture) {
    // The order is fixed: unbind the old library, let init replace it, then hold the parts the
    // renderer now has. The result is kept in a variable because the holds are renewed whether
    // init succeeded or not.
    letGoOfProgramLib(self);
    const bool done = self->init(device, templates, texture);
    holdRendererParts(self, texture);
    return done;
}
bool initBase2(r::BaseRenderer* self, r::DeviceGraphics* device, const std::vector<r::ProgramLib::Template>& templates) {
    letGoOfProgramLib(self);
    const bool done = self->init(device, templates);
    // This form has no texture, and passing null is deliberate: after init with a texture and then
    // init without one, the first texture is no longer held for this renderer.
    holdRendererParts(self, nullptr);
    return done;
}
bool initForward(r::ForwardRenderer* self, r::DeviceGraphics* device,
                 const std::vector<r::ProgramLib::Template>& templates, r::Texture2D* texture, int32_t width,
                 int32_t height) {
    // Follows the same three steps as the base versions, since the forward renderer inherits
    // getProgramLib and its library is replaced in the same way. Only width and height are added.
    letGoOfProgramLib(self);
    const bool done = self->init(device, templates, texture, width, height);
    holdRendererParts(self, texture);
    return done;
}
// The library belongs to its renderer and its script object takes no
// reference; it holds the renderer's script object instead, so the renderer
// (and with it the library) lives while script can reach the library.
bool js_renderer_BaseRenderer_getProgramLib(kit::Call& call) {
    // Written by hand because the hold can be made only once the result has a script object, and
    // an ordinary adapter returns before its result is converted. Returning false tells the caller
    // that the call failed; a wrong this or any argument at all ends here.
    auto* self = call.nativeThisOrReport<r::BaseRenderer>();
    if (!self || !call.hasArgumentCount(0)) return false;
    r::ProgramLib* lib = self->getProgramLib();
    if (!object_ptr_to_seval(lib, &call.rval())) {
        call.reportArgumentError();
        return false;
    }
    // Comes after the conversion, which is what provides the library's script object. Without a
    // library there is nothing to tie. Repeated calls use the same slot and the same renderer, so
    // they do not pile up holds.
    if (lib) kit::holdObject(lib, "renderer", self);
    return true;
}

// The two forms of init differ in the number of arguments: three with a default texture, two
// without. Script sees the class under the name "Base".
constexpr auto baseRendererClass = kit::boundClass<r::BaseRenderer>(
    "Base", "js_renderer_BaseRenderer_", kit::constructor<>(),
    kit::function("init", kit::form<Bool(Ptr<r::DeviceGraphics>, Templates, Ptr<r::Texture2D>)>(&initBase3),
                  kit::form<Bool(Ptr<r::DeviceGraphics>, Templates)>(&initBase2)),
    KIT_HAND_WRITTEN("getProgramLib", js_renderer_BaseRenderer_getProgramLib));

// The native method wants a reference, so a null scene is caught here and nothing is drawn; script
// gets no error for it.
void renderScene(r::ForwardRenderer* self, r::Scene* scene, float deltaTime) {
    if (scene) self->render(*scene, deltaTime);
}
// Both objects are needed: if either the camera or the scene is null, the call is a no-op.
void renderCamera(r::ForwardRenderer* self, r::Camera* camera, r::Scene* scene) {
    if (camera && scene) self->renderCamera(*camera, *scene);
}

// Has its own init with five arguments, unlike the two forms of its parent. A missing time is
// filled in, so render(scene) runs as render(scene, 0).
constexpr auto forwardRendererClass = kit::boundClass<r::ForwardRenderer>(
    "ForwardRenderer", "js_renderer_ForwardRenderer_", kit::inherits<r::BaseRenderer>(), kit::constructor<>(),
    kit::function("init", kit::form<Bool(Ptr<r::DeviceGraphics>, Templates, Ptr<r::Texture2D>, Int, Int)>(
                              &initForward)),
    kit::function("render", kit::form<Void(Ptr<r::Scene>, Float)>(&renderScene).withDefaults(0.0f)),
    kit::function("renderCamera", kit::form<Void(Ptr<r::Camera>, Ptr<r::Scene>)>(&renderCamera)));

int32_t cameraType(r::Camera* camera) { return camera->getType(); }
// Only the low eight bits survive the cast: 0 to 255 pass unchanged, 256 becomes 0, 257 becomes 1
// and -1 becomes 255. Reading the type back then shows the reduced number.
void setCameraType(r::Camera* camera, int32_t type) { camera->setType(uint8_t(type)); }

// Not every value can be read back: color, rect and world matrix have a setter but no getter here.
// The culling mask travels as a signed number, so a mask with all 32 bits set reads as -1 in
// script.
constexpr auto cameraClass = kit::boundClass<r::Camera>(
    "Camera", "js_renderer_Camera_", kit::constructor<>(),
    kit::function("getType", kit::form<Int()>(&cameraType)),
    kit::function("setType", kit::form<Void(Int)>(&setCameraType)),
    kit::function("getClearFlags", kit::form<Uint8()>(&r::Camera::getClearFlags)),
    kit::function("setClearFlags", kit::form<Void(Uint8)>(&r::Camera::setClearFlags)),
    kit::function("setColor", kit::form<Void(Float, Float, Float, Float)>(&r::Camera::setColor)),
    kit::function("getDepth", kit::form<Float()>(&r::Camera::getDepth)),
    kit::function("setDepth", kit::form<Void(Float)>(&r::Camera::setDepth)),
    kit::function("getStencil", kit::form<Int()>(&r::Camera::getStencil)),
    kit::function("setStencil", kit::form<Void(Int)>(&r::Camera::setStencil)),
    kit::function("getCullingMask", kit::form<Int()>(&r::Camera::getCullingMask)),
    kit::function("setCullingMask", kit::form<Void(Int)>(&r::Camera::setCullingMask)),
    kit::function("getNear", kit::form<Float()>(&r::Camera::getNear)),
    kit::function("setNear", kit::form<Void(Float)>(&r::Camera::setNear)),
    kit::function("getFar", kit::form<Float()>(&r::Camera::getFar)),
    kit::function("setFar", kit::form<Void(Float)>(&r::Camera::setFar)),
    kit::function("getFov", kit::form<Float()>(&r::Camera::getFov)),
    kit::function("setFov", kit::form<Void(Float)>(&r::Camera::setFov)),
    kit::function("getOrthoHeight", kit::form<Float()>(&r::Camera::getOrthoHeight)),
    kit::function("setOrthoHeight", kit::form<Void(Float)>(&r::Camera::setOrthoHeight)),
    kit::function("getPriority", kit::form<Int()>(&r::Camera::getPriority)),
    kit::function("setPriority", kit::form<Void(Int)>(&r::Camera::setPriority)),
    kit::function("setRect", kit::form<Void(Float, Float, Float, Float)>(&r::Camera::setRect)),
    kit::function("getStages", kit::form<kit::StringArray()>(&r::Camera::getStages)),
    kit::function("setStages", kit::form<Void(kit::StringArray)>(&r::Camera::setStages)),
    kit::function("getFrameBuffer", kit::form<Ptr<r::FrameBuffer>()>(&r::Camera::getFrameBuffer)),
    kit::function("setFrameBuffer", kit::form<Void(Ptr<r::FrameBuffer>)>(&r::Camera::setFrameBuffer)),
    kit::function("setWorldMatrix", kit::form<Void(kit::Mat4)>(&r::Camera::setWorldMatrix)));

// The light keeps its color as a vector; this turns x, y and z into red, green and blue, so that
// script gets a color object. A vector of (1, 0.5, 0) comes out as red 1, green 0.5, blue 0.
kestrel::Color3F lightColor(r::Light* light) {
    const kestrel::Vec3& c = light->getColor();
    return kestrel::Color3F(c.x, c.y, c.z);
}
// Serves the script name getViewPorjMatrix, which exists beside getViewProjMatrix and gives the
// same matrix. Both spellings are part of what script can call, so neither should be removed as a
// typo.
kestrel::Mat4 lightViewProjCopy(r::Light* light) { return light->getViewProjMatrix(); }
uint32_t lightFalloff(r::Light* light) { return uint32_t(light->getFrustumEdgeFalloff()); }
// Script passes an unsigned number and the native setter receives it as a signed one. Values up to
// 2147483647 stay as they are; larger ones turn negative, 4294967295 becoming -1.
void setLightFalloff(r::Light* light, uint32_t value) { light->setFrustumEdgeFalloff(int32_t(value)); }

// Setting and getting a color are not symmetrical: setColor takes three numbers, getColor returns
// one object, so script has to take it apart before passing it on. The getters whose names end in
// Uniform have no setter; they are read-only from script.
constexpr auto lightClass = kit::boundClass<r::Light>(
    "Light", "js_renderer_Light_", kit::constructor<>(),
    kit::function("getType", kit::form<Int()>(&r::Light::getType)),
    kit::function("setType", kit::form<Void(Int)>(&r::Light::setType)),
    kit::function("getColor", kit::form<kit::Color3F()>(&lightColor)),
    kit::function("setColor", kit::form<Void(Float, Float, Float)>(&r::Light::setColor)),
    kit::function("getColorUniform", kit::form<kit::Vec3()>(&r::Light::getColorUniform)),
    kit::function("getIntensity", kit::form<Float()>(&r::Light::getIntensity)),
    kit::function("setIntensity", kit::form<Void(Float)>(&r::Light::setIntensity)),
    kit::function("getRange", kit::form<Float()>(&r::Light::getRange)),
    kit::function("setRange", kit::form<Void(Float)>(&r::Light::setRange)),
    kit::function("getSpotAngle", kit::form<Float()>(&r::Light::getSpotAngle)),
    kit::function("setSpotAngle", kit::form<Void(Float)>(&r::Light::setSpotAngle)),
    kit::function("getSpotAngleUniform", kit::form<Float()>(&r::Light::getSpotAngleUniform)),
    kit::function("getSpotExp", kit::form<Float()>(&r::Light::getSpotExp)),
    kit::function("setSpotExp", kit::form<Void(Float)>(&r::Light::setSpotExp)),
    kit::function("getPositionUniform", kit::form<kit::Vec3()>(&r::Light::getPositionUniform)),
    kit::function("getDirectionUniform", kit::form<kit::Vec3()>(&r::Light::getDirectionUniform)),
    kit::function("getShadowType", kit::form<Int()>(&r::Light::getShadowType)),
    kit::function("setShadowType", kit::form<Void(Int)>(&r::Light::setShadowType)),
    kit::function("getShadowResolution", kit::form<Uint()>(&r::Light::getShadowResolution)),
    kit::function("setShadowResolution", kit::form<Void(Uint)>(&r::Light::setShadowResolution)),
    kit::function("getShadowBias", kit::form<Float()>(&r::Light::getShadowBias)),
    kit::function("setShadowBias", kit::form<Void(Float)>(&r::Light::setShadowBias)),
    kit::function("getShadowDarkness", kit::form<Float()>(&r::Light::getShadowDarkness)),
    kit::function("setShadowDarkness", kit::form<Void(Float)>(&r::Light::setShadowDarkness)),
    kit::function("getShadowDepthScale", kit::form<Float()>(&r::Light::getShadowDepthScale)),
    kit::function("setShadowDepthScale", kit::form<Void(Float)>(&r::Light::setShadowDepthScale)),
    kit::function("getShadowMinDepth", kit::form<Float()>(&r::Light::getShadowMinDepth)),
    kit::function("setShadowMinDepth", kit::form<Void(Float)>(&r::Light::setShadowMinDepth)),
    kit::function("getShadowMaxDepth", kit::form<Float()>(&r::Light::getShadowMaxDepth)),
    kit::function("setShadowMaxDepth", kit::form<Void(Float)>(&r::Light::setShadowMaxDepth)),
    kit::function("setShadowFrustumSize", kit::form<Void(Float)>(&r::Light::setShadowFrustumSize)),
    kit::function("getFrustumEdgeFalloff", kit::form<Uint()>(&lightFalloff)),
    kit::function("setFrustumEdgeFalloff", kit::form<Void(Uint)>(&setLightFalloff)),
    kit::function("getShadowMap", kit::form<Ptr<r::Texture2D>()>(&r::Light::getShadowMap)),
    kit::function("getWorldMatrix", kit::form<kit::Mat4()>(&r::Light::getWorldMatrix)),
    kit::function("setWorldMatrix", kit::form<Void(kit::Mat4)>(&r::Light::setWorldMatrix)),
    kit::function("getViewProjMatrix", kit::form<kit::Mat4()>(&r::Light::getViewProjMatrix)),
    kit::function("getViewPorjMatrix", kit::form<kit::Mat4()>(&lightViewProjCopy)),
    kit::function("update", kit::form<Void(Ptr<r::DeviceGraphics>)>(&r::Light::update)));

// Has no methods for script. A view is created only to be handed to a scene, through addView and
// removeView.
constexpr auto viewClass = kit::boundClass<r::View>("View", "js_renderer_View_", kit::constructor<>());

// The index is passed on as it is, without a range check in this adapter. Script should stay below
// getCameraCount(), so with two cameras only 0 and 1 are valid; the same goes for lights and
// getLightCount().
r::Camera* sceneCamera(r::Scene* scene, uint32_t index) { return scene->getCamera(index); }
r::Light* sceneLight(r::Scene* scene, uint32_t index) { return scene->getLight(index); }
uint32_t cameraCount(r::Scene* scene) { return uint32_t(scene->getCameraCount()); }
uint32_t lightCount(r::Scene* scene) { return uint32_t(scene->getLightCount()); }
// Returns the list by value, so the conversion to a script array works on its own copy and is not
// disturbed if script changes the scene's list meanwhile. The copy holds plain pointers and does
// not keep the cameras alive.
std::vector<r::Camera*> sceneCameras(r::Scene* scene) { return scene->getCameras(); }
std::vector<r::Light*> sceneLights(r::Scene* scene) { return scene->getLights(); }

// The scene draws the cameras, lights and views it keeps: their script
// objects live while it keeps them, and go once it lets them go.
void holdSceneParts(r::Scene* scene) {
    // Takes the lists from the scene itself and not from the call's argument. Adding an object
    // twice or removing one that was never added therefore still leaves the holds equal to what
    // the scene keeps. The debug camera has a separate slot, so a camera that is also in the list
    // stays held when it leaves only one of the two places.
    kit::holdObjects(scene, "cameras", scene->getCameras());
    kit::holdObjects(scene, "lights", scene->getLights());
    kit::holdObjects(scene, "views", scene->getViews());
    kit::holdObject(scene, "debugCamera", scene->getDebugCamera());
}
// One wrapper for every method that adds, removes or sets a part of the scene. The native method
// is a template argument, so each instance is an ordinary function whose address a form can take.
// A new scene method that changes what the scene keeps should be bound through this wrapper too,
// or the holds go stale.
template <typename T, void (r::Scene::*change)(T*)>
void changeScene(r::Scene* scene, T* object) {
    (scene->*change)(object);
    // Must follow the change, because it reads the lists as they are now. Run earlier, it would
    // miss an object just added and go on holding one just removed.
    holdSceneParts(scene);
}

// Methods that change which parts the scene keeps go through changeScene; the counting and reading
// ones use the small adapters above.
constexpr auto sceneClass = kit::boundClass<r::Scene>(
    "Scene", "js_renderer_Scene_", kit::constructor<>(),
    kit::function("addCamera", kit::form<Void(Ptr<r::Camera>)>(&changeScene<r::Camera, &r::Scene::addCamera>)),
    kit::function("removeCamera", kit::form<Void(Ptr<r::Camera>)>(&changeScene<r::Camera, &r::Scene::removeCamera>)),
    kit::function("setDebugCamera",
                  kit::form<Void(Ptr<r::Camera>)>(&changeScene<r::Camera, &r::Scene::setDebugCamera>)),
    kit::function("getCameraCount", kit::form<Uint()>(&cameraCount)),
    kit::function("getCamera", kit::form<Ptr<r::Camera>(Uint)>(&sceneCamera)),
    kit::function("getCameras", kit::form<CameraArray()>(&sceneCameras)),
    kit::function("sortCameras", kit::form<Void()>(&r::Scene::sortCameras)),
    kit::function("addLight", kit::form<Void(Ptr<r::Light>)>(&changeScene<r::Light, &r::Scene::addLight>)),
    kit::function("removeLight", kit::form<Void(Ptr<r::Light>)>(&changeScene<r::Light, &r::Scene::removeLight>)),
    kit::function("getLightCount", kit::form<Uint()>(&lightCount)),
    kit::function("getLight", kit::form<Ptr<r::Light>(Uint)>(&sceneLight)),
    kit::function("getLights", kit::form<LightArray()>(&sceneLights)),
    kit::function("addView", kit::form<Void(Ptr<r::View>)>(&changeScene<r::View, &r::Scene::addView>)),
    kit::function("removeView", kit::form<Void(Ptr<r::View>)>(&changeScene<r::View, &r::Scene::removeView>)),
    kit::function("reset", kit::form<Void()>(&r::Scene::reset)));

} // namespace

// A class description has no effect until it is listed here. Parents stand before the classes that
// inherit from them, such as AssemblerBase before Assembler, SimpleSprite2D before MaskAssembler
// and MemPool before NodeMemPool; keep that order when adding a class. The result of registering
// the module is returned unchanged.
bool registerRendererBindings(se::Object* global) {
    return kit::registerModule(
        global, "renderer",
        {kit::registerClass<programLibClass>, kit::registerClass<effectBaseClass>, kit::registerClass<cameraClass>,
         kit::registerClass<assemblerBaseClass>, kit::registerClass<assemblerClass>,
         kit::registerClass<assemblerSpriteClass>, kit::registerClass<simpleSprite3DClass>,
         kit::registerClass<memPoolClass>, kit::registerClass<nodeProxyClass>,
         kit::registerClass<simpleSprite2DClass>, kit::registerClass<slicedSprite3DClass>,
         kit::registerClass<effectClass>, kit::registerClass<customAssemblerClass>,
         kit::registerClass<meshAssemblerClass>, kit::registerClass<maskAssemblerClass>,
         kit::registerClass<lightClass>, kit::registerClass<nodeMemPoolClass>,
         kit::registerClass<tiledMapAssemblerClass>, kit::registerClass<particle3DAssemblerClass>,
         kit::registerClass<baseRendererClass>, kit::registerClass<forwardRendererClass>,
         kit::registerClass<viewClass>, kit::registerClass<renderFlowClass>,
         kit::registerClass<slicedSprite2DClass>, kit::registerClass<effectVariantClass>,
         kit::registerClass<sceneClass>, kit::registerClass<renderDataListClass>});
}
