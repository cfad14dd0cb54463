/*
 * Ties script names to SAPI5Helper members in one constant description and installs it as a class
 * on "cc". Calls such as speak and stop go to the object they are made on, so a script-constructed
 * helper and the one from getInstance are driven separately. destroy concerns the singleton alone.
 */
#include "game/bindings/SAPI5HelperBindings.h"

#include "game/speech/SAPI5Helper.h"
#include "scripting/auto/SingletonScriptObject.h"
#include "scripting/kit/Kit.h"

using kestrel::SAPI5Helper;

KIT_BOUND_NAMES(SAPI5Helper, SAPI5Helper);

namespace {

using kit::form;
using kit::function;
using kit::staticFunction;

// Objects made by the script constructor are the script's own: the finalizer
// deletes them, which releases their voice as destroy does the singleton's.
constexpr auto sapi5HelperClass = kit::boundClass<SAPI5Helper>(
    "SAPI5Helper", "js_SAPI5Helper_SAPI5Helper_",
    kit::constructor<>(),
    function("init", form<kit::Void()>(&SAPI5Helper::init)),
    function("speak", form<kit::Void(kit::String, kit::String)>(&SAPI5Helper::speak)),
    function("stop", form<kit::Void()>(&SAPI5Helper::stop)),
    function("isSpeaking", form<kit::Bool()>(&SAPI5Helper::isSpeaking)),
    function("setRate", form<kit::Void(kit::Int)>(&SAPI5Helper::setRate)),
    function("setVolume", form<kit::Void(kit::Uint)>(&SAPI5Helper::setVolume)),
    function("getUserUILanguage", form<kit::String()>(&SAPI5Helper::getUserUILanguage)),
    staticFunction("getInstance", form<kit::Ptr<SAPI5Helper>()>(&SAPI5Helper::getInstance)),
    staticFunction("destroy", form<kit::Void()>(&kit::destroySingleton<SAPI5Helper>)));

} // namespace

bool registerSAPI5HelperBindings(se::Object* global) {
    // A member becomes callable from script only through an entry in the description; adding it to
    // SAPI5Helper is not enough.
    return kit::registerModule(global, "cc", {kit::registerClass<sapi5HelperClass>});
}
