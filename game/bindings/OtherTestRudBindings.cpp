/*
 * Builds a compile-time description that pairs script names with OtherTestRud members and with the
 * value types a call is converted through, then registers it on "cc". Instance functions act on
 * the object behind the script value, while getInstance and destroy need none. Script gets an
 * object either from the constructor or from getInstance, and the two ways differ in who owns it.
 */
#include "game/bindings/OtherTestRudBindings.h"

#include "game/device/OtherTestRud.h"
#include "scripting/auto/SingletonScriptObject.h"
#include "scripting/kit/Kit.h"

// Counterpart of KIT_DECLARE_BOUND_NAMES in the header, so it stays at global scope, outside the
// unnamed namespace.
KIT_BOUND_NAMES(OtherTestRud, OtherTestRud);

namespace {

using kit::form;
using kit::function;
using kit::staticFunction;

// Objects made by the script constructor are the script's own and deleted by
// the finalizer; the singleton's object never deletes it.
constexpr auto otherTestRudClass = kit::boundClass<OtherTestRud>(
    "OtherTestRud", "js_OtherTestRud_OtherTestRud_",
    kit::constructor<>(),
    function("getManufacturer", form<kit::String()>(&OtherTestRud::getManufacturer)),
    function("getModel", form<kit::String()>(&OtherTestRud::getModel)),
    function("writeZirerLog", form<kit::Void(kit::String, kit::String)>(&OtherTestRud::writeZirerLog)),
    function("getMacaddr", form<kit::String()>(&OtherTestRud::getMacaddr)),
    function("otherZirerInterface", form<kit::Void(kit::Int, kit::String)>(&OtherTestRud::otherZirerInterface)),
    function("getSystem", form<kit::String()>(&OtherTestRud::getSystem)),
    function("uploadlog", form<kit::Int(kit::String, kit::String)>(&OtherTestRud::uploadlog)),
    function("getDevice", form<kit::String()>(&OtherTestRud::getDevice)),
    function("restart", form<kit::Void(kit::Int)>(&OtherTestRud::restart)),
    staticFunction("destroy", form<kit::Void()>(&kit::destroySingleton<OtherTestRud>)),
    staticFunction("getInstance", form<kit::Ptr<OtherTestRud>()>(&OtherTestRud::getInstance)));

} // namespace

bool registerOtherTestRudBindings(se::Object* global) {
    // The description is a template argument here, so it must remain a compile-time constant.
    return kit::registerModule(global, "cc", {kit::registerClass<otherTestRudClass>});
}
