// Script that runs inside a bound call: converting an argument may call its
// toString, valueOf, Symbol.toPrimitive or getters, and that script may free
// or re-initialise the call's receiver or the natives of its other
// arguments. On a small module "inner" whose Owner owns and frees its Parts
// as the skeleton runtimes do (unbinding their script objects), such a call
// is refused with the usual report and never reaches a freed native; one
// whose natives survive goes on. Run under the sanitizer build, a call that
// used a freed native is a heap-use-after-free report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "scripting/kit/Kit.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/kit/NativeObjectDetach.h"

namespace kestrel::test {
namespace {

std::vector<std::string> calls;

class Owner;

// A part of an owner, freed by it; its script object is unbound then.
class Part {
public:
    Part(Owner* owner, int32_t id) : owner(owner), id(id) {}
    virtual ~Part() = default;

    std::string rename(const std::string& name) {
        calls.push_back("rename " + std::to_string(id) + " " + name);
        return label = name;
    }
    void moveTo(const kestrel::Vec2& point) {
        calls.push_back("moveTo " + std::to_string(id) + " " + std::to_string(int(point.x)) + "," +
                        std::to_string(int(point.y)));
    }
    void tag(const std::vector<std::string>& tags) {
        calls.push_back("tag " + std::to_string(id) + " " + std::to_string(tags.size()));
    }
    void configure(const kestrel::ValueMap& options) {
        calls.push_back("configure " + std::to_string(id) + " " + std::to_string(options.size()));
    }
    void take(Part* other, const std::string& how) {
        calls.push_back("take " + std::to_string(id) + " " + std::to_string(other ? other->id : -1) + " " + how);
    }
    const std::string& getLabel() const { return label; }
    void setLabel(const std::string& text) {
        calls.push_back("setLabel " + std::to_string(id) + " " + text);
        label = text;
    }
    int32_t getId() const { return id; }

    Owner* owner;
    int32_t id;
    std::string label;
};

// Owns its parts; reset frees them and makes new ones, as re-initialising a
// skeleton renderer does.
class Owner {
public:
    explicit Owner(int32_t count) : count(count) { makeParts(); }
    ~Owner() { freeParts(); }

    Part* part(int32_t index) { return index >= 0 && size_t(index) < parts.size() ? parts[size_t(index)] : nullptr; }
    void reset() {
        freeParts();
        makeParts();
    }
    const std::vector<std::string>& names() const { return partNames; }

private:
    void makeParts() {
        for (int32_t i = 0; i < count; ++i) {
            parts.push_back(new Part(this, nextId++));
            partNames.push_back("part" + std::to_string(parts.back()->id));
        }
    }
    void freeParts() {
        for (Part* each : parts) {
            detachScriptObject(each);
            delete each;
        }
        parts.clear();
        partNames.clear();
    }

    int32_t count;
    int32_t nextId = 0;
    std::vector<Part*> parts;
    std::vector<std::string> partNames;
};

KIT_BOUND_NAMES(Owner, Owner);
KIT_BOUND_NAMES(Part, Part);

using kit::form;
using kit::function;

constexpr auto ownerClass = kit::boundClass<Owner>(
    "Owner", "js_inner_Owner_", kit::constructor<kit::Int>(), kit::ctorFunction(),
    function("part", form<kit::Ptr<Part>(kit::Int)>(&Owner::part)),
    function("reset", form<kit::Void()>(&Owner::reset)),
    function("names", form<kit::StringArray()>(&Owner::names)));

constexpr auto partClass = kit::boundClass<Part>(
    "Part", "js_inner_Part_", kit::finalizer(),
    function("rename", form<kit::String(kit::String)>(&Part::rename)),
    function("moveTo", form<kit::Void(kit::Vec2)>(&Part::moveTo)),
    function("tag", form<kit::Void(kit::StringArray)>(&Part::tag)),
    function("configure", form<kit::Void(kit::ValueMap)>(&Part::configure)),
    function("take", form<kit::Void(kit::Ptr<Part>, kit::String)>(&Part::take)),
    function("id", form<kit::Int()>(&Part::getId)),
    kit::property<kit::String>("label", &Part::getLabel, &Part::setLabel));

class ScriptInsideNativeCall : public KitEngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        JSBTypeRegistry::init();
        calls.clear();
        se::ScopedHandleScope scope;
        kit::registerModule(global(), "inner", {&kit::registerClass<ownerClass>, &kit::registerClass<partClass>});
        run("var owner = new inner.Owner(2); var part = owner.part(0); var other = owner.part(1);"
            "function freeing(value) { owner.reset(); return value; }");
        log.clear();
    }
};

// Every kind of conversion that runs script, each freeing the receiver's
// native from inside it: the call is refused as a call on a freed native
// is, and the native is never reached. One test per kind, so that each
// shows its own fault under the sanitizer.
struct FreeingConversion {
    const char* kind;
    const char* call;
    const char* binding;
};

const FreeingConversion freeingConversions[] = {
    // A string from a function, an array or a typed array is its script
    // text (a plain object's is "[object Object]", with no script run).
    {"toString", "part.rename(Object.assign(function () {}, { toString: function () { return freeing('x'); } }))",
     "js_inner_Part_rename"},
    {"valueOf",
     "part.rename(Object.assign(function () {}, { toString: null, valueOf: function () { return freeing('x'); } }))",
     "js_inner_Part_rename"},
    {"toPrimitive", "part.rename(Object.assign([], { [Symbol.toPrimitive]: function () { return freeing('x'); } }))",
     "js_inner_Part_rename"},
    {"elementText", "part.rename([1, { toString: function () { return freeing('x'); } }])", "js_inner_Part_rename"},
    {"typedArrayJoin", "part.rename(Object.assign(new Uint8Array(2), { join: function () { return freeing('x'); } }))",
     "js_inner_Part_rename"},
    {"optionGetter", "part.moveTo({ get x() { return freeing(1); }, y: 2 })", "js_inner_Part_moveTo"},
    {"elementGetter", "part.tag(Object.defineProperty(['a', 'b'], 1, { get: function () { return freeing('b'); } }))",
     "js_inner_Part_tag"},
    {"inheritedElement",
     "part.tag(Object.setPrototypeOf(['a', , 'c'], Object.defineProperty([], 1, "
     "{ get: function () { return freeing('b'); } })))",
     "js_inner_Part_tag"},
    {"mapGetter", "part.configure({ get speed() { return freeing(3); } })", "js_inner_Part_configure"},
    {"proxyKeys",
     "part.configure(new Proxy({ a: 1 }, { ownKeys: function (t) { owner.reset(); return Reflect.ownKeys(t); } }))",
     "js_inner_Part_configure"},
    {"setterValue", "part.label = [{ toString: function () { return freeing('x'); } }]", "js_inner_Part_set_label"},
};

class FreedByItsArgument : public ScriptInsideNativeCall, public ::testing::WithParamInterface<FreeingConversion> {};

TEST_P(FreedByItsArgument, TheCallIsRefused) {
    const FreeingConversion& each = GetParam();
    const std::string freed = " " + std::to_string(run("part.id()").toInt32()) + " ";
    run(each.call);
    for (const std::string& call : calls) EXPECT_EQ(call.find(freed), std::string::npos) << call;
    EXPECT_NE(log.errorText.find(std::string(each.binding) + " : Invalid Native Object"), std::string::npos)
        << log.errorText;
    // The receiver stays refused; the owner's new parts work.
    log.clear();
    EXPECT_TRUE(run("part.id() === undefined && owner.part(0).id() > 1").toBoolean()) << log.errorText;
}

INSTANTIATE_TEST_SUITE_P(EachKindOfConversion, FreedByItsArgument, ::testing::ValuesIn(freeingConversions),
                         [](const ::testing::TestParamInfo<FreeingConversion>& info) { return info.param.kind; });

// An argument whose native a later argument's conversion frees is refused
// with the argument line; the receiver is not touched.
TEST_F(ScriptInsideNativeCall, AnArgumentFreedByALaterConversionIsRefused) {
    run("var keeper = new inner.Owner(1); var receiver = keeper.part(0);");
    calls.clear();
    log.clear();
    run("receiver.take(part, [{ toString: function () { return freeing('how'); } }])");
    EXPECT_TRUE(calls.empty()) << calls.front();
    EXPECT_NE(log.errorText.find("js_inner_Part_take : Error processing arguments"), std::string::npos)
        << log.errorText;
    // With natives that survive the conversion, the same call goes through.
    log.clear();
    run("receiver.take(keeper.part(0), [{ toString: function () { return 'kept'; } }])");
    EXPECT_EQ(calls, (std::vector<std::string>{"take 0 0 kept"}));
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

// Script that changes bindings without touching the call's own natives (a
// conversion making and freeing other objects) leaves the call alone.
TEST_F(ScriptInsideNativeCall, ACallWhoseNativesSurviveTheConversionGoesOn) {
    run("var spare = new inner.Owner(1); spare.part(0);");
    log.clear();
    EXPECT_EQ(run("part.rename([{ toString: function () { spare.reset(); spare.part(0); return 'kept'; } }])")
                  .toString(),
              "kept");
    EXPECT_EQ(calls, (std::vector<std::string>{"rename 0 kept"}));
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

// The native of an object made by script lies under a private key: script
// neither sees, copies nor forges it.
TEST_F(ScriptInsideNativeCall, TheNativeOfAScriptMadeObjectIsOutOfScriptsReach) {
    run("var made = Object.create(inner.Owner.prototype); made.ctor(1);");
    EXPECT_EQ(run("made.part(0).id()").toInt32(), 0);
    EXPECT_TRUE(run("Object.getOwnPropertyNames(made).length === 0 && Object.getOwnPropertySymbols(made).length === 0"
                    " && made.__cc_private_data === undefined && !('__cc_private_data' in made)")
                    .toBoolean());
    log.clear();
    // A copy of its properties is no owner; nor is an object that names
    // another bound object (one with internal fields) as its holder.
    EXPECT_TRUE(run("var copy = Object.setPrototypeOf(Object.assign({}, made), inner.Owner.prototype);"
                    "copy.part(0) === undefined")
                    .toBoolean());
    EXPECT_NE(log.errorText.find("js_inner_Owner_part : Invalid Native Object"), std::string::npos);
    log.clear();
    EXPECT_TRUE(run("var forged = Object.create(inner.Owner.prototype); forged.__cc_private_data = owner;"
                    "forged.part(0) === undefined")
                    .toBoolean());
    EXPECT_NE(log.errorText.find("js_inner_Owner_part : Invalid Native Object"), std::string::npos);
    log.clear();
    run("var mark = Object.create(inner.Part.prototype); mark.__cc_private_data = part; other.take(mark, 'x');");
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(log.errorText.find("js_inner_Part_take : Error processing arguments"), std::string::npos);
    // Nor is an object that names one whose native a collection freed: its
    // field still holds the freed address until the frame ends.
    run("var orphan = (function () { return new inner.Owner(1).part(0); })();");
    engine->collectGarbage();
    engine->collectGarbage();
    log.clear();
    run("var stale = Object.create(inner.Part.prototype); stale.__cc_private_data = orphan;"
        "other.take(stale, 'x'); stale.rename('x');");
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(log.errorText.find("js_inner_Part_take : Error processing arguments"), std::string::npos);
    EXPECT_NE(log.errorText.find("js_inner_Part_rename : Invalid Native Object"), std::string::npos);
}

// "ctor" binds a new native only to an object of its class's template or of
// a script subclass of it.
TEST_F(ScriptInsideNativeCall, CtorBindsOnlyAnObjectItsClassOrAScriptSubclassMade) {
    const struct {
        const char* receiver;
        bool bound;
    } cases[] = {
        {"Object.create(inner.Owner.prototype)", true},
        {"(function () { function Sub() {} Sub.prototype = Object.create(inner.Owner.prototype);"
         " return new Sub(); })()",
         true},
        {"new Proxy(Object.create(inner.Owner.prototype), {})", false},
        {"globalThis", false},
        {"inner", false},
        {"{}", false},
        {"inner.Owner.prototype", false},
        {"Object.create(new Proxy(inner.Owner.prototype, {}))", false},
        {"function () {}", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.receiver);
        log.clear();
        run(std::string("var target = ") + each.receiver + "; inner.Owner.prototype.ctor.call(target, 1);");
        const bool reported =
            log.errorText.find("js_inner_Owner_constructor : Invalid Native Object") != std::string::npos;
        EXPECT_EQ(reported, !each.bound) << log.errorText;
        EXPECT_EQ(run("typeof inner.Owner.prototype.part.call(target, 0) === 'object'").toBoolean(), each.bound);
    }
}

} // namespace
} // namespace kestrel::test
