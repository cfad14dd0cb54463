// The attachment classes of the "spine" module and the slot data: what a
// slot can show (regions, meshes, bounding and clipping polygons, paths,
// points) and the setup values of a slot. Object arguments are accepted only
// from objects of the expected class; enumerations outside their range are
// refused.
#include "scripting/auto/SpineBindingValues.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/kit/Kit.h"
#include "spine-runtime/Attachment.h"
#include "spine-runtime/BoneData.h"
#include "spine-runtime/Color.h"
#include "spine-runtime/MeshAttachment.h"
#include "spine-runtime/OtherAttachments.h"
#include "spine-runtime/RegionAttachment.h"
#include "spine-runtime/SlotData.h"

using kestrel::spinebinding::KnownEnum;
using kestrel::spinebinding::NumberArray;
using kestrel::spinebinding::recordEmbedded;
using kestrel::spinebinding::RequiredPtr;
using kestrel::spinebinding::SpinePtr;
using kestrel::spinebinding::Text;

namespace {

using kit::form;
using kit::function;
using Num = kit::Float;
using SetNum = kit::Void(kit::Float);
using spine::Attachment;
using spine::VertexAttachment;
using AttachmentResult = SpinePtr<Attachment>;

// A colour held inside its owner: its script object goes with the owner.
template <typename T>
spine::Color* colorOf(T* owner, spine::Color& color) {
    // The colour has no allocation of its own, so its address is tied to the owner before the
    // pointer is returned. The conversion to a script object runs after that return; without this
    // record nothing would tell the binding that the address becomes invalid when the owner is
    // freed.
    recordEmbedded(owner, &color);
    // Returns the address inside the owner and not a copy, so a change made through the script
    // object reaches the attachment or slot data itself.
    return &color;
}

// Builds the "copy" entry for a description, with T as the class being described, so that the
// lambda receives the native as exactly that type. VertexAttachment does not use it and gets the
// entry from Attachment.
template <typename T>
constexpr auto copyMember() {
    // The result kind is a pointer to the base class Attachment whatever T is, because that is
    // what Spine's virtual copy returns.
    return function("copy", form<AttachmentResult()>(+[](T* a) { return a->copy(); }));
}

// Root of the attachment classes, whose members the subclasses below take over through
// kit::inherits. reference and dereference change the count that getRefCount reads and that native
// holders use as well, so script must pair its calls: one dereference too many takes away a
// reference that belongs to someone else.
constexpr auto attachmentClass = kit::boundClass<Attachment>(
    "Attachment", "js_spine_Attachment_",
    function("getName", form<Text()>(&Attachment::getName)),
    copyMember<Attachment>(),
    function("getRefCount", form<kit::Int()>(&Attachment::getRefCount)),
    function("reference", form<kit::Void()>(&Attachment::reference)),
    function("dereference", form<kit::Void()>(&Attachment::dereference)));

// Shared base of the attachments made of vertices. getVertices returns a new array of Numbers each
// time, so writing into it does not move the attachment. The deform attachment may be null, hence
// SpinePtr there, whereas copyTo needs a real target and uses RequiredPtr.
constexpr auto vertexAttachmentClass = kit::boundClass<VertexAttachment>(
    "VertexAttachment", "js_spine_VertexAttachment_", kit::inherits<Attachment>(),
    function("getId", form<kit::Int()>(&VertexAttachment::getId)),
    function("getVertices", form<NumberArray<float>()>(&VertexAttachment::getVertices)),
    function("getWorldVerticesLength", form<kit::Uint()>(+[](VertexAttachment* a) {
                 // The runtime counts in size_t and kit::Uint carries 32 bits, so the narrowing is
                 // written out. The length counts single coordinates and not vertices: four
                 // vertices with x and y give 8. The setter expects the same unit.
                 return static_cast<uint32_t>(a->getWorldVerticesLength());
             })),
    function("setWorldVerticesLength",
             form<kit::Void(kit::Size32)>(+[](VertexAttachment* a, uint32_t n) { a->setWorldVerticesLength(n); })),
    function("getDeformAttachment", form<SpinePtr<VertexAttachment>()>(&VertexAttachment::getDeformAttachment)),
    function("setDeformAttachment",
             form<kit::Void(SpinePtr<VertexAttachment>)>(&VertexAttachment::setDeformAttachment)),
    // The runtime writes into the target: it must be a vertex attachment.
    function("copyTo", form<kit::Void(RequiredPtr<VertexAttachment>)>(&VertexAttachment::copyTo)));

// Adds only its own copy entry; the vertices, the id and the deform attachment come from
// VertexAttachment.
constexpr auto boundingBoxAttachmentClass = kit::boundClass<spine::BoundingBoxAttachment>(
    "BoundingBoxAttachment", "js_spine_BoundingBoxAttachment_", kit::inherits<VertexAttachment>(),
    copyMember<spine::BoundingBoxAttachment>());

using spine::ClippingAttachment;
// The end slot is given as slot data and not as a live slot. Null is accepted by SpinePtr and
// means that no slot ends the clipping early. The slot data lives outside the attachment, so it is
// passed as a plain pointer and not recorded as embedded the way colours are.
constexpr auto clippingAttachmentClass = kit::boundClass<ClippingAttachment>(
    "ClippingAttachment", "js_spine_ClippingAttachment_", kit::inherits<VertexAttachment>(),
    copyMember<ClippingAttachment>(),
    function("getEndSlot", form<SpinePtr<spine::SlotData>()>(&ClippingAttachment::getEndSlot)),
    function("setEndSlot", form<kit::Void(SpinePtr<spine::SlotData>)>(&ClippingAttachment::setEndSlot)));

using spine::PathAttachment;
// Script can read the lengths but not set them: there is no setter, and getLengths returns a new
// array on each call. The closed and constant speed flags are separate values, each with its own
// getter and setter.
constexpr auto pathAttachmentClass = kit::boundClass<PathAttachment>(
    "PathAttachment", "js_spine_PathAttachment_", kit::inherits<VertexAttachment>(), copyMember<PathAttachment>(),
    function("getLengths", form<NumberArray<float>()>(&PathAttachment::getLengths)),
    function("isClosed", form<kit::Bool()>(&PathAttachment::isClosed)),
    function("setClosed", form<kit::Void(kit::Bool)>(&PathAttachment::setClosed)),
    function("isConstantSpeed", form<kit::Bool()>(&PathAttachment::isConstantSpeed)),
    function("setConstantSpeed", form<kit::Void(kit::Bool)>(&PathAttachment::setConstantSpeed)));

using spine::PointAttachment;
// Inherits from Attachment directly, since a point has a position and a rotation but no vertices.
// A point is therefore refused wherever a VertexAttachment is expected, for example in
// setDeformAttachment or copyTo.
constexpr auto pointAttachmentClass = kit::boundClass<PointAttachment>(
    "PointAttachment", "js_spine_PointAttachment_", kit::inherits<Attachment>(), copyMember<PointAttachment>(),
    function("getX", form<Num()>(&PointAttachment::getX)),
    function("getY", form<Num()>(&PointAttachment::getY)),
    function("getRotation", form<Num()>(&PointAttachment::getRotation)),
    function("setX", form<SetNum>(&PointAttachment::setX)),
    function("setY", form<SetNum>(&PointAttachment::setY)),
    function("setRotation", form<SetNum>(&PointAttachment::setRotation)));

using spine::RegionAttachment;
// Setters such as setX, setWidth or setRotation only store their number. The corner positions that
// getOffset returns are worked out by updateOffset, so script must call it once after a group of
// changes: after setX(10) alone, getOffset still gives the old corners. The same holds for the
// region offsets and sizes. getOffset and getUVs each give eight numbers, an x and y or a u and v
// for each of four corners. setUVs takes u, v, u2, v2 and then the rotation flag.
constexpr auto regionAttachmentClass = kit::boundClass<RegionAttachment>(
    "RegionAttachment", "js_spine_RegionAttachment_", kit::inherits<Attachment>(),
    function("getX", form<Num()>(&RegionAttachment::getX)),
    function("setX", form<SetNum>(&RegionAttachment::setX)),
    function("getY", form<Num()>(&RegionAttachment::getY)),
    function("setY", form<SetNum>(&RegionAttachment::setY)),
    function("getRotation", form<Num()>(&RegionAttachment::getRotation)),
    function("setRotation", form<SetNum>(&RegionAttachment::setRotation)),
    function("getScaleX", form<Num()>(&RegionAttachment::getScaleX)),
    function("setScaleX", form<SetNum>(&RegionAttachment::setScaleX)),
    function("getScaleY", form<Num()>(&RegionAttachment::getScaleY)),
    function("setScaleY", form<SetNum>(&RegionAttachment::setScaleY)),
    function("getWidth", form<Num()>(&RegionAttachment::getWidth)),
    function("setWidth", form<SetNum>(&RegionAttachment::setWidth)),
    function("getHeight", form<Num()>(&RegionAttachment::getHeight)),
    function("setHeight", form<SetNum>(&RegionAttachment::setHeight)),
    function("getRegionOffsetX", form<Num()>(&RegionAttachment::getRegionOffsetX)),
    function("setRegionOffsetX", form<SetNum>(&RegionAttachment::setRegionOffsetX)),
    function("getRegionOffsetY", form<Num()>(&RegionAttachment::getRegionOffsetY)),
    function("setRegionOffsetY", form<SetNum>(&RegionAttachment::setRegionOffsetY)),
    function("getRegionWidth", form<Num()>(&RegionAttachment::getRegionWidth)),
    function("setRegionWidth", form<SetNum>(&RegionAttachment::setRegionWidth)),
    function("getRegionHeight", form<Num()>(&RegionAttachment::getRegionHeight)),
    function("setRegionHeight", form<SetNum>(&RegionAttachment::setRegionHeight)),
    function("getRegionOriginalWidth", form<Num()>(&RegionAttachment::getRegionOriginalWidth)),
    function("setRegionOriginalWidth", form<SetNum>(&RegionAttachment::setRegionOriginalWidth)),
    function("getRegionOriginalHeight", form<Num()>(&RegionAttachment::getRegionOriginalHeight)),
    function("setRegionOriginalHeight", form<SetNum>(&RegionAttachment::setRegionOriginalHeight)),
    function("getPath", form<Text()>(&RegionAttachment::getPath)),
    function("setPath", form<kit::Void(Text)>(&RegionAttachment::setPath)),
    function("getColor", form<SpinePtr<spine::Color>()>(+[](RegionAttachment* a) { return colorOf(a, a->getColor()); })),
    function("getOffset", form<NumberArray<float>()>(&RegionAttachment::getOffset)),
    function("getUVs", form<NumberArray<float>()>(&RegionAttachment::getUVs)),
    function("setUVs", form<kit::Void(Num, Num, Num, Num, kit::Bool)>(&RegionAttachment::setUVs)),
    function("updateOffset", form<kit::Void()>(&RegionAttachment::updateOffset)),
    copyMember<RegionAttachment>());

using spine::MeshAttachment;
// getRegionUVs gives coordinates relative to the mesh's region, and getUVs gives the texture
// coordinates that updateUVs derives from them and the region values. After setRegionU or its
// companions script must call updateUVs, or getUVs keeps the earlier result. Triangles and edges
// are unsigned shorts in the runtime and become Numbers without loss; three triangle entries make
// one triangle, so 6 entries describe a quad. newLinkedMesh returns its result typed as
// MeshAttachment, while copy returns it typed as the base class. The parent mesh may be null, for
// a mesh that is not linked.
constexpr auto meshAttachmentClass = kit::boundClass<MeshAttachment>(
    "MeshAttachment", "js_spine_MeshAttachment_", kit::inherits<VertexAttachment>(),
    function("getRegionU", form<Num()>(&MeshAttachment::getRegionU)),
    function("setRegionU", form<SetNum>(&MeshAttachment::setRegionU)),
    function("getRegionV", form<Num()>(&MeshAttachment::getRegionV)),
    function("setRegionV", form<SetNum>(&MeshAttachment::setRegionV)),
    function("getRegionU2", form<Num()>(&MeshAttachment::getRegionU2)),
    function("setRegionU2", form<SetNum>(&MeshAttachment::setRegionU2)),
    function("getRegionV2", form<Num()>(&MeshAttachment::getRegionV2)),
    function("setRegionV2", form<SetNum>(&MeshAttachment::setRegionV2)),
    function("getRegionRotate", form<kit::Bool()>(&MeshAttachment::getRegionRotate)),
    function("setRegionRotate", form<kit::Void(kit::Bool)>(&MeshAttachment::setRegionRotate)),
    function("getRegionDegrees", form<kit::Int()>(&MeshAttachment::getRegionDegrees)),
    function("setRegionDegrees", form<kit::Void(kit::Int)>(&MeshAttachment::setRegionDegrees)),
    function("getRegionOffsetX", form<Num()>(&MeshAttachment::getRegionOffsetX)),
    function("setRegionOffsetX", form<SetNum>(&MeshAttachment::setRegionOffsetX)),
    function("getRegionOffsetY", form<Num()>(&MeshAttachment::getRegionOffsetY)),
    function("setRegionOffsetY", form<SetNum>(&MeshAttachment::setRegionOffsetY)),
    function("getRegionWidth", form<Num()>(&MeshAttachment::getRegionWidth)),
    function("setRegionWidth", form<SetNum>(&MeshAttachment::setRegionWidth)),
    function("getRegionHeight", form<Num()>(&MeshAttachment::getRegionHeight)),
    function("setRegionHeight", form<SetNum>(&MeshAttachment::setRegionHeight)),
    function("getRegionOriginalWidth", form<Num()>(&MeshAttachment::getRegionOriginalWidth)),
    function("setRegionOriginalWidth", form<SetNum>(&MeshAttachment::setRegionOriginalWidth)),
    function("getRegionOriginalHeight", form<Num()>(&MeshAttachment::getRegionOriginalHeight)),
    function("setRegionOriginalHeight", form<SetNum>(&MeshAttachment::setRegionOriginalHeight)),
    function("getWidth", form<Num()>(&MeshAttachment::getWidth)),
    function("setWidth", form<SetNum>(&MeshAttachment::setWidth)),
    function("getHeight", form<Num()>(&MeshAttachment::getHeight)),
    function("setHeight", form<SetNum>(&MeshAttachment::setHeight)),
    function("getHullLength", form<kit::Int()>(&MeshAttachment::getHullLength)),
    function("setHullLength", form<kit::Void(kit::Int)>(&MeshAttachment::setHullLength)),
    function("getPath", form<Text()>(&MeshAttachment::getPath)),
    function("setPath", form<kit::Void(Text)>(&MeshAttachment::setPath)),
    function("getColor", form<SpinePtr<spine::Color>()>(+[](MeshAttachment* a) { return colorOf(a, a->getColor()); })),
    function("getRegionUVs", form<NumberArray<float>()>(&MeshAttachment::getRegionUVs)),
    function("getUVs", form<NumberArray<float>()>(&MeshAttachment::getUVs)),
    function("getTriangles", form<NumberArray<unsigned short>()>(&MeshAttachment::getTriangles)),
    function("getEdges", form<NumberArray<unsigned short>()>(&MeshAttachment::getEdges)),
    function("getParentMesh", form<SpinePtr<MeshAttachment>()>(&MeshAttachment::getParentMesh)),
    function("setParentMesh", form<kit::Void(SpinePtr<MeshAttachment>)>(&MeshAttachment::setParentMesh)),
    function("newLinkedMesh", form<SpinePtr<MeshAttachment>()>(&MeshAttachment::newLinkedMesh)),
    function("updateUVs", form<kit::Void()>(&MeshAttachment::updateUVs)),
    copyMember<MeshAttachment>());

using spine::SlotData;
// getBoneData takes the address of a reference, so it is never null, and it skips colorOf because
// the bone data is not stored inside the slot data. The dark colour is stored whether or not it is
// in use, so getDarkColor returns an object even when hasDarkColor is false; script has to ask for
// the flag or set it separately. KnownEnum takes BlendMode_Screen as the last valid mode: with
// Spine's modes from Normal as 0 to Screen as 3, 3 is accepted and 4 is refused.
constexpr auto slotDataClass = kit::boundClass<SlotData>(
    "SlotData", "js_spine_SlotData_",
    function("getIndex", form<kit::Int()>(&SlotData::getIndex)),
    function("getName", form<Text()>(&SlotData::getName)),
    function("getBoneData", form<SpinePtr<spine::BoneData>()>(+[](SlotData* d) { return &d->getBoneData(); })),
    function("getColor", form<SpinePtr<spine::Color>()>(+[](SlotData* d) { return colorOf(d, d->getColor()); })),
    function("getDarkColor",
             form<SpinePtr<spine::Color>()>(+[](SlotData* d) { return colorOf(d, d->getDarkColor()); })),
    function("hasDarkColor", form<kit::Bool()>(&SlotData::hasDarkColor)),
    function("setHasDarkColor", form<kit::Void(kit::Bool)>(&SlotData::setHasDarkColor)),
    function("getAttachmentName", form<Text()>(&SlotData::getAttachmentName)),
    function("setAttachmentName", form<kit::Void(Text)>(&SlotData::setAttachmentName)),
    function("getBlendMode", form<KnownEnum<spine::BlendMode, spine::BlendMode_Screen>()>(&SlotData::getBlendMode)),
    function("setBlendMode",
             form<kit::Void(KnownEnum<spine::BlendMode, spine::BlendMode_Screen>)>(&SlotData::setBlendMode)));

} // namespace

// Has to run before every other register function here except the one for SlotData, since those
// classes descend from Attachment directly or through VertexAttachment.
bool registerSpineAttachmentClass(se::Object* ns) { return kit::registerClass<attachmentClass>(ns); }
// Belongs after Attachment and before the bounding box, clipping, path and mesh classes, which
// name VertexAttachment as their parent.
bool registerSpineVertexAttachmentClass(se::Object* ns) { return kit::registerClass<vertexAttachmentClass>(ns); }
bool registerSpineBoundingBoxAttachmentClass(se::Object* ns) {
    return kit::registerClass<boundingBoxAttachmentClass>(ns);
}
bool registerSpineClippingAttachmentClass(se::Object* ns) { return kit::registerClass<clippingAttachmentClass>(ns); }
bool registerSpinePathAttachmentClass(se::Object* ns) { return kit::registerClass<pathAttachmentClass>(ns); }
// Point and region need only Attachment to be registered first, so their place relative to
// VertexAttachment is free.
bool registerSpinePointAttachmentClass(se::Object* ns) { return kit::registerClass<pointAttachmentClass>(ns); }
bool registerSpineRegionAttachmentClass(se::Object* ns) { return kit::registerClass<regionAttachmentClass>(ns); }
// Needs both levels above it: Attachment first, then VertexAttachment.
bool registerSpineMeshAttachmentClass(se::Object* ns) { return kit::registerClass<meshAttachmentClass>(ns); }
// SlotData names no parent, so inheritance sets no place for it among the attachment classes.
bool registerSpineSlotDataClass(se::Object* ns) { return kit::registerClass<slotDataClass>(ns); }
