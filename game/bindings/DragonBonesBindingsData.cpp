// Bounding boxes, skeleton data and texture data.
#include "dragonbones-integration/CCTextureData.h"
#include "dragonbones-runtime/geom/Geometry.h"
#include "dragonbones-runtime/model/AnimationData.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "dragonbones-runtime/model/BoundingBoxData.h"
#include "dragonbones-runtime/model/ConstraintData.h"
#include "dragonbones-runtime/model/DisplayData.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/model/TextureAtlasData.h"
#include "dragonbones-runtime/model/UserData.h"
#include "middleware/MiddlewareTexture.h"
#include "game/bindings/DragonBonesBindingKinds.h"
#include "game/bindings/DragonBonesBindings.h"

namespace {

using namespace kestrel::dragonbonesbinding::describe;
using namespace dragonBones;
using Segment = kit::Void(Num, Num, Num, Num);
using EightNumbers = kit::Int(Num, Num, Num, Num, Num, Num, Num, Num);

// Describes to script the data a skeleton is built from: hit shapes, the tree of skeleton data,
// and texture atlases. DragonBonesData leads by name to an ArmatureData, which leads by name to
// bones, slots, skins and animations. The polygon, ellipse and rectangle tables build on the
// bounding box table, and the two CC tables build on the texture tables in the same way. Where a
// native signature does not fit what script should see, a small function or lambda stands between
// them. The register functions at the end each hand one table to kit::registerClass.
constexpr auto boundingBoxDataClass = kit::boundClass<BoundingBoxData>(
    "BoundingBoxData", "js_dragonbones_BoundingBoxData_", kit::inherits<BaseObject>(),
    field<kit::Uint>("color", &BoundingBoxData::color),
    field<Num>("width", &BoundingBoxData::width),
    field<Num>("height", &BoundingBoxData::height),
    function("intersectsSegment", form<kit::Int(Num, Num, Num, Num)>(
                                      +[](BoundingBoxData* box, float xA, float yA, float xB, float yB) {
                                          // Only the four end coordinates are passed on. Any
                                          // further native parameter takes its C++ default, which
                                          // works in a direct call but is lost through a pointer
                                          // to member.
                                          return box->intersectsSegment(xA, yA, xB, yB);
                                      })),
    function("containsPoint", form<Flag(Num, Num)>(+[](BoundingBoxData* box, float x, float y) {
                 // The lambda's first parameter is the native box behind the script object; script
                 // itself passes just x and y.
                 return box->containsPoint(x, y);
             })),
    function("getType", form<kit::Int()>(&BoundingBoxData::getType)),
    function("setType", form<kit::Void(kit::Int)>(&BoundingBoxData::setType)));

// The cast cuts the index to the 32 bits that kit::Uint carries. A wider value keeps its low bits
// only, so 4294967298 would arrive as 2. Script should therefore compare the number with others
// cut in the same way, not with a full native index.
uint32_t rectangleTypeIndex() { return static_cast<uint32_t>(RectangleBoundingBoxData::getTypeIndex()); }
// The ellipse table takes the address of this function, so its signature must stay in step with
// form<kit::Uint()>.
uint32_t ellipseTypeIndex() { return static_cast<uint32_t>(EllipseBoundingBoxData::getTypeIndex()); }
// Cut to 32 bits like the two above, so that type indices of the three shapes can be compared with
// one another in script.
uint32_t polygonTypeIndex() { return static_cast<uint32_t>(PolygonBoundingBoxData::getTypeIndex()); }

// The empty kit::constructor lets script create a polygon without arguments, which the table of
// the base class does not offer. The getVertices lambda returns the vector by value, since its
// deduced return type drops the reference. Script thus gets a copy, and changing that array leaves
// the polygon as it was.
constexpr auto polygonBoundingBoxDataClass = kit::boundClass<PolygonBoundingBoxData>(
    "PolygonBoundingBoxData", "js_dragonbones_PolygonBoundingBoxData_", kit::inherits<BoundingBoxData>(),
    kit::constructor<>(),
    field<Num>("x", &PolygonBoundingBoxData::x),
    field<Num>("y", &PolygonBoundingBoxData::y),
    // The vertex list as a new array of its x, y pairs.
    function("getVertices", form<kit::FloatArray()>(+[](PolygonBoundingBoxData* box) { return *box->getVertices(); })),
    staticFunction("getTypeIndex", form<kit::Uint()>(&polygonTypeIndex)),
    staticFunction("polygonIntersectsSegment",
                   form<kit::Int(Num, Num, Num, Num, kit::FloatArray)>(
                       +[](float xA, float yA, float xB, float yB, std::vector<float>& vertices) {
                           // Tests against the list given in the call, so no polygon object is
                           // involved. The list is flat: a square with corners (0,0), (10,0),
                           // (10,10) and (0,10) is passed as 0, 0, 10, 0, 10, 10, 0, 10.
                           return PolygonBoundingBoxData::polygonIntersectsSegment(xA, yA, xB, yB, vertices);
                       })));

// Adds no fields of its own: width, height and color come from the BoundingBoxData table through
// kit::inherits. The static test works on the numbers in its arguments and reads nothing from an
// ellipse object.
constexpr auto ellipseBoundingBoxDataClass = kit::boundClass<EllipseBoundingBoxData>(
    "EllipseBoundingBoxData", "js_dragonbones_EllipseBoundingBoxData_", kit::inherits<BoundingBoxData>(),
    kit::constructor<>(),
    staticFunction("getTypeIndex", form<kit::Uint()>(&ellipseTypeIndex)),
    staticFunction("ellipseIntersectsSegment",
                   form<EightNumbers>(+[](float xA, float yA, float xB, float yB, float x, float y, float w, float h) {
                       // The first four numbers are the two ends of the segment, the last four the
                       // ellipse's position and size. All eight are floats, so the compiler will
                       // not notice if two of them are swapped.
                       return EllipseBoundingBoxData::ellipseIntersectsSegment(xA, yA, xB, yB, x, y, w, h);
                   })));

// Shares the EightNumbers form with the ellipse, but the last four numbers mean something else
// here, so arguments made for one test do not suit the other.
constexpr auto rectangleBoundingBoxDataClass = kit::boundClass<RectangleBoundingBoxData>(
    "RectangleBoundingBoxData", "js_dragonbones_RectangleBoundingBoxData_", kit::inherits<BoundingBoxData>(),
    kit::constructor<>(),
    staticFunction("rectangleIntersectsSegment",
                   form<EightNumbers>(+[](float xA, float yA, float xB, float yB, float x0, float y0, float x1,
                                          float y1) {
                       // The rectangle is given by two corners, not by a corner and a size: one
                       // that starts at (2, 3) and is 10 wide and 4 high is passed as 2, 3, 12, 7.
                       return RectangleBoundingBoxData::rectangleIntersectsSegment(xA, yA, xB, yB, x0, y0, x1, y1);
                   })),
    staticFunction("getTypeIndex", form<kit::Uint()>(&rectangleTypeIndex)));

using Data = Plain<UserData>;

// The transform is a part of the bone data and has no lifetime of its own, which is why embeddedIn
// receives the bone data along with it. The spelling getTransfrom is the name script calls, so
// correcting it would break callers. The parent can be reached both as a field and through
// getParent and setParent.
constexpr auto boneDataClass = kit::boundClass<BoneData>(
    "BoneData", "js_dragonbones_BoneData_", kit::inherits<BaseObject>(),
    field<Name>("name", &BoneData::name),
    field<Rooted<BoneData>>("parent", &BoneData::parent),
    function("setParent", form<kit::Void(Rooted<BoneData>)>(&BoneData::setParent)),
    function("getTransfrom",
             form<Rooted<Transform>()>(+[](BoneData* self) { return kestrel::dragonbonesbinding::embeddedIn(self, self->getTransfrom()); })),
    function("setUserData", form<kit::Void(Data)>(&BoneData::setUserData)),
    function("getUserData", form<Data()>(&BoneData::getUserData)),
    function("getParent", form<Rooted<BoneData>()>(&BoneData::getParent)));

// Lookups for bones, slots, skins, animations and constraints go by name, and getMesh needs three
// names, none with a default. The action given to addAction and the constraint given to
// addConstraint are marked NonNull, while the setters for parent, default skin and default
// animation leave that mark out. The type is a plain integer both ways.
constexpr auto armatureDataClass = kit::boundClass<ArmatureData>(
    "ArmatureData", "js_dragonbones_ArmatureData_", kit::inherits<BaseObject>(),
    field<kit::Uint>("frameRate", &ArmatureData::frameRate),
    field<Name>("name", &ArmatureData::name),
    function("getBone", form<Rooted<BoneData>(Name)>(&ArmatureData::getBone)),
    function("addAction", form<kit::Void(NonNull<Unbound<ActionData>>, Flag)>(&ArmatureData::addAction)),
    function("setUserData", form<kit::Void(Data)>(&ArmatureData::setUserData)),
    function("getSlot", form<Rooted<SlotData>(Name)>(&ArmatureData::getSlot)),
    function("getSkin", form<Rooted<SkinData>(Name)>(&ArmatureData::getSkin)),
    function("setDefaultAnimation", form<kit::Void(Rooted<AnimationData>)>(&ArmatureData::setDefaultAnimation)),
    function("setType", form<kit::Void(kit::Int)>(&ArmatureData::setType)),
    function("setParent", form<kit::Void(Rooted<DragonBonesData>)>(&ArmatureData::setParent)),
    function("getDefaultSkin", form<Rooted<SkinData>()>(&ArmatureData::getDefaultSkin)),
    function("getMesh", form<Unbound<MeshDisplayData>(Name, Name, Name)>(&ArmatureData::getMesh)),
    function("setDefaultSkin", form<kit::Void(Rooted<SkinData>)>(&ArmatureData::setDefaultSkin)),
    function("getAnimationNames", form<kit::StringArray()>(&ArmatureData::getAnimationNames)),
    function("getType", form<kit::Int()>(&ArmatureData::getType)),
    function("addConstraint", form<kit::Void(NonNull<Unbound<ConstraintData>>)>(&ArmatureData::addConstraint)),
    function("getUserData", form<Data()>(&ArmatureData::getUserData)),
    function("getAABB", form<Unbound<Rectangle>()>(&ArmatureData::getAABB)),
    function("getParent", form<Rooted<DragonBonesData>()>(&ArmatureData::getParent)),
    function("getDefaultAnimation", form<Rooted<AnimationData>()>(&ArmatureData::getDefaultAnimation)),
    function("getAnimation", form<Rooted<AnimationData>(Name)>(&ArmatureData::getAnimation)),
    function("getConstraint", form<Unbound<ConstraintData>(Name)>(&ArmatureData::getConstraint)),
    function("sortBones", form<None>(&ArmatureData::sortBones)));

// A display is added under one name but looked up with two, so the name used in addDisplay is not
// enough for getDisplay. The display argument carries no NonNull mark.
constexpr auto skinDataClass = kit::boundClass<SkinData>(
    "SkinData", "js_dragonbones_SkinData_", kit::inherits<BaseObject>(),
    field<Name>("name", &SkinData::name),
    function("addDisplay", form<kit::Void(Name, Unbound<DisplayData>)>(&SkinData::addDisplay)),
    function("getDisplay", form<Unbound<DisplayData>(Name, Name)>(&SkinData::getDisplay)));

// Since createColor gives null, a script that wants a colour for setColor has to take one from
// getColor or the static getDefaultColor. The explicit return type on that lambda is needed:
// without it, returning nullptr would deduce std::nullptr_t, which does not match the
// ColorTransform form. The blend mode travels as an integer.
constexpr auto slotDataClass = kit::boundClass<SlotData>(
    "SlotData", "js_dragonbones_SlotData_", kit::inherits<BaseObject>(),
    field<Name>("name", &SlotData::name),
    field<Rooted<BoneData>>("parent", &SlotData::parent),
    function("setUserData", form<kit::Void(Data)>(&SlotData::setUserData)),
    function("setColor", form<kit::Void(Unbound<ColorTransform>)>(&SlotData::setColor)),
    function("getUserData", form<Data()>(&SlotData::getUserData)),
    function("getColor", form<Unbound<ColorTransform>()>(&SlotData::getColor)),
    function("setBlendMode", form<kit::Void(kit::Int)>(&SlotData::setBlendMode)),
    function("getBlendMode", form<kit::Int()>(&SlotData::getBlendMode)),
    function("setParent", form<kit::Void(Rooted<BoneData>)>(&SlotData::setParent)),
    function("getParent", form<Rooted<BoneData>()>(&SlotData::getParent)),
    // A new colour no script object could own: nothing is made.
    staticFunction("createColor", form<Unbound<ColorTransform>()>(+[]() -> ColorTransform* { return nullptr; })),
    staticFunction("getDefaultColor", form<Unbound<ColorTransform>()>(&SlotData::getDefaultColor)));

// The entry for getFrameIndices passes the vector pointer itself, whereas getArmatureNames is
// converted to an array of strings. An armature passed to addArmature must not be null;
// getArmature then finds armatures by name.
constexpr auto dragonBonesDataClass = kit::boundClass<DragonBonesData>(
    "DragonBonesData", "js_dragonbones_DragonBonesData_", kit::inherits<BaseObject>(),
    field<Name>("name", &DragonBonesData::name),
    function("setUserData", form<kit::Void(Data)>(&DragonBonesData::setUserData)),
    function("getUserData", form<Data()>(&DragonBonesData::getUserData)),
    function("getFrameIndices", form<Unbound<std::vector<unsigned>>()>(&DragonBonesData::getFrameIndices)),
    function("getArmature", form<Rooted<ArmatureData>(Name)>(&DragonBonesData::getArmature)),
    function("getArmatureNames", form<kit::StringArray()>(&DragonBonesData::getArmatureNames)),
    function("addArmature", form<kit::Void(NonNull<Rooted<ArmatureData>>)>(&DragonBonesData::addArmature)));

// Script cannot obtain a rectangle from createRectangle, which gives null, so a frame for setFrame
// has to come from an existing rectangle, such as the one getRegion returns. As with createColor,
// the lambda must state its pointer type for the null to fit the form.
constexpr auto textureDataClass = kit::boundClass<TextureData>(
    "TextureData", "js_dragonbones_TextureData_", kit::inherits<BaseObject>(),
    function("getParent", form<Rooted<TextureAtlasData>()>(&TextureData::getParent)),
    function("setFrame", form<kit::Void(Unbound<Rectangle>)>(&TextureData::setFrame)),
    function("getRegion", form<Unbound<Rectangle>()>(&TextureData::getRegion)),
    function("getFrame", form<Unbound<Rectangle>()>(&TextureData::getFrame)),
    function("setParent", form<kit::Void(Rooted<TextureAtlasData>)>(&TextureData::setParent)),
    // A new rectangle no script object could own: nothing is made.
    staticFunction("createRectangle", form<Unbound<Rectangle>()>(+[]() -> Rectangle* { return nullptr; })));

// Lists no members because CCTextureData shows script nothing beyond TextureData; the table exists
// to give it a class of its own.
constexpr auto ccTextureDataClass =
    kit::boundClass<CCTextureData>("CCTextureData", "js_dragonbones_CCTextureData_", kit::inherits<TextureData>());

// Making a texture and adding it are two separate calls: createTexture takes no arguments and
// returns a TextureData, and addTexture takes one that must not be null.
constexpr auto textureAtlasDataClass = kit::boundClass<TextureAtlasData>(
    "TextureAtlasData", "js_dragonbones_TextureAtlasData_", kit::inherits<BaseObject>(),
    field<Name>("name", &TextureAtlasData::name),
    function("createTexture", form<Rooted<TextureData>()>(&TextureAtlasData::createTexture)),
    function("getTexture", form<Rooted<TextureData>(Name)>(&TextureAtlasData::getTexture)),
    function("addTexture", form<kit::Void(NonNull<Rooted<TextureData>>)>(&TextureAtlasData::addTexture)));

// Adds the render texture to what TextureAtlasData already offers. The factory's
// getTextureAtlasDataByIndex returns this type, so script can go straight from an atlas index to
// its texture.
constexpr auto ccTextureAtlasDataClass = kit::boundClass<CCTextureAtlasData>(
    "CCTextureAtlasData", "js_dragonbones_CCTextureAtlasData_", kit::inherits<TextureAtlasData>(),
    function("setRenderTexture",
             form<kit::Void(Plain<kestrel::middleware::Texture2D>)>(&CCTextureAtlasData::setRenderTexture)),
    function("getRenderTexture", form<Plain<kestrel::middleware::Texture2D>()>(&CCTextureAtlasData::getRenderTexture)));

} // namespace

// Registers the class that the three shape tables name as their parent.
bool registerDragonBonesBoundingBoxDataClass(se::Object* ns) { return kit::registerClass<boundingBoxDataClass>(ns); }
// The type index offered by this class comes from polygonTypeIndex, not from the native static
// directly.
bool registerDragonBonesPolygonBoundingBoxDataClass(se::Object* ns) {
    return kit::registerClass<polygonBoundingBoxDataClass>(ns);
}
// Takes the ellipse's own table; the members shared with other shapes are not registered again
// here.
bool registerDragonBonesEllipseBoundingBoxDataClass(se::Object* ns) {
    return kit::registerClass<ellipseBoundingBoxDataClass>(ns);
}
// The result of the registration goes back to the caller untouched, as in the neighbouring
// functions.
bool registerDragonBonesRectangleBoundingBoxDataClass(se::Object* ns) {
    return kit::registerClass<rectangleBoundingBoxDataClass>(ns);
}
// Bone data is also the type of the parent field in SlotData, so both tables refer to this class.
bool registerDragonBonesBoneDataClass(se::Object* ns) { return kit::registerClass<boneDataClass>(ns); }
// The skeleton data counterpart of Armature, whose getArmatureData returns this type.
bool registerDragonBonesArmatureDataClass(se::Object* ns) { return kit::registerClass<armatureDataClass>(ns); }
bool registerDragonBonesSkinDataClass(se::Object* ns) { return kit::registerClass<skinDataClass>(ns); }
bool registerDragonBonesSlotDataClass(se::Object* ns) { return kit::registerClass<slotDataClass>(ns); }
// The doubled name follows the native class, DragonBonesData, and has to match the declaration
// used by callers.
bool registerDragonBonesDragonBonesDataClass(se::Object* ns) { return kit::registerClass<dragonBonesDataClass>(ns); }
bool registerDragonBonesTextureDataClass(se::Object* ns) { return kit::registerClass<textureDataClass>(ns); }
bool registerDragonBonesCCTextureDataClass(se::Object* ns) { return kit::registerClass<ccTextureDataClass>(ns); }
bool registerDragonBonesTextureAtlasDataClass(se::Object* ns) { return kit::registerClass<textureAtlasDataClass>(ns); }
// The last link from a bound atlas to its Texture2D is in this table, not in that of the parent
// class.
bool registerDragonBonesCCTextureAtlasDataClass(se::Object* ns) {
    return kit::registerClass<ccTextureAtlasDataClass>(ns);
}
