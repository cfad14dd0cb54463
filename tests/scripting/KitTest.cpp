// The binding kit, once per member shape, on a small module "test" of
// natives made for the purpose: argument counts, defaults, overloads,
// statics, accessors, constructors with "_ctor", "ctor", finalizers, pointer
// arguments and the exact report lines.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "scripting/kit/Kit.h"
#include "scripting/kit/JSBTypeRegistry.h"

namespace kestrel::test {
namespace {

// Small native classes are described to the kit as constexpr objects, registered into the script
// module "test" before each test, and then driven from script snippets. A test runs a snippet and
// compares its result, the entries in nativeCalls, the counts of living natives and the exact text
// in log.errorText. Expected report lines are built from the file and line stored in the
// description itself, found by siteOf, so they follow when a description moves. SetUp empties
// nativeCalls and the log. The counters of living objects run on from test to test, so they are
// compared with a value read earlier in the same test.
std::vector<std::string> nativeCalls;
// Raised by both constructors of Counter and lowered by its destructor. Once Counter::shared() has
// run, its static object stays in the count until the process ends, so tests compare differences
// and not absolute numbers.
int countersAlive = 0;

// The virtual destructor makes the class polymorphic, which lets the class lookup tell a
// SpecialCounter from a Counter when it is given only a Counter pointer. Each method has a
// different signature, so that each one exercises another kind of argument or result.
class Counter {
public:
    Counter() { ++countersAlive; }
    Counter(int32_t start, const std::string& label) : total(start), name(label) { ++countersAlive; }
    virtual ~Counter() { --countersAlive; }

    // Records the amount as it arrived and returns the new total, so a test can check both the
    // converted argument and the converted result. add(0) serves as a read of the total that needs
    // a bound native.
    int32_t add(int32_t amount) {
        nativeCalls.push_back("add " + std::to_string(amount));
        return total += amount;
    }
    // Leaves no entry in nativeCalls, so tests of this method can judge it only by its result and
    // the log.
    float sum(float a, float b, float c) { return a + b + c; }
    void configure(const std::string& path, bool front) {
        nativeCalls.push_back("configure " + path + (front ? " front" : " back"));
    }
    // The prefix of the result, "two:" or "three:", tells which overload the kit chose.
    std::string rename(const std::string& from, const std::string& to) { return "two:" + from + ">" + to; }
    std::string rename(const std::string& dir, const std::string& from, const std::string& to) {
        return "three:" + dir + "/" + from + ">" + to;
    }
    // As with rename, the result names the overload that ran. std::to_string prints a float with
    // six decimals, so 7.5 comes back as "float 7.500000".
    std::string pick(int32_t number) { return "int " + std::to_string(number); }
    std::string pick(float number) { return "float " + std::to_string(number); }
    // Stores the bare pointer without owning it. Passing null clears the partner, after which the
    // script function partnerTotal answers -1.
    void attach(Counter* other) { partner = other; }
    // Succeeds natively but returns a list whose one value is a uint8_t, which the test expects
    // the kit to refuse when it turns the result into a script value.
    kestrel::ValueVector badResult() { return {kestrel::Value(uint8_t(1))}; }
    // The values 0 and 3 leave a gap, so a converted 1 or 2 is recognisably a plain number carried
    // through and not one of the enumerators.
    enum class Mode { Off = 0, On = 3 };
    // Prints the three arguments as they arrived, the mode as its number, so ('text', 3, 7) gives
    // "text/3/7". The text is copied into the result at once and the pointer is not kept.
    std::string describe(const char* text, Mode mode, uint32_t count) {
        return std::string(text) + "/" + std::to_string(static_cast<int>(mode)) + "/" + std::to_string(count);
    }
    // Anything other than On becomes On, so script false, converted to 0, comes back as 3.
    Mode flip(Mode mode) { return mode == Mode::On ? Mode::Off : Mode::On; }
    static int32_t twice(int32_t n) { return 2 * n; }
    // The object is a function-local static: made at the first call, shared by all tests in the
    // process and never to be deleted by a script object's finalizer. Its total starts at 100 and
    // keeps whatever a test adds to it.
    static Counter* shared() {
        static Counter one(100, "shared");
        return &one;
    }

    int32_t total = 0;
    std::string name;
    Counter* partner = nullptr;
};

// Adds nothing of its own, so its total is 0 and its label empty. It exists to show that a derived
// object is accepted where a Counter is expected, while Stranger, which is unrelated, is refused.
class SpecialCounter : public Counter {};
class Stranger {};

// Stands for natives whose life is governed by reference counts. Its own alive counter shows
// whether the last reference was really dropped.
class Tally : public kestrel::Ref {
public:
    Tally() { ++alive; }
    ~Tally() override { --alive; }
    // Returns the new object with the creator's reference still held. Whoever calls it from a test
    // must drop that reference through lastMade, or the object outlives its script object.
    static Tally* make() {
        auto* tally = new Tally();
        lastMade = tally;
        return tally;
    }
    static inline int alive = 0;
    // A non-owning pointer to the latest result of make(). It is not cleared when that object is
    // deleted, so use it only while a reference is known to be held.
    static inline Tally* lastMade = nullptr;
};

KIT_BOUND_NAMES(Counter, Counter);
KIT_BOUND_NAMES(SpecialCounter, SpecialCounter);
KIT_BOUND_NAMES(Stranger, Stranger);
KIT_BOUND_NAMES(Tally, Tally);

using kit::form;
using kit::function;

// The prefix and the script name together form the name used in reports: "js_test_Counter_" and
// "add" give js_test_Counter_add. The order of forms inside one function matters, because they are
// tried as listed: pick has its float form first so that 7.5 reaches it. The casts choose one C++
// overload for each form. The object must stay constexpr, since it is used as a template argument
// of registerClass.
constexpr auto counterClass = kit::boundClass<Counter>(
    "Counter", "js_test_Counter_",
    kit::constructor<kit::Int, kit::String>(),
    function("add", form<kit::Int(kit::Int)>(&Counter::add)),
    function("sum", form<kit::Float(kit::Float, kit::Float, kit::Float)>(&Counter::sum)),
    function("configure", form<kit::Void(kit::String, kit::Bool)>(&Counter::configure).withDefaults(false)),
    function("rename",
             form<kit::String(kit::String, kit::String)>(
                 static_cast<std::string (Counter::*)(const std::string&, const std::string&)>(&Counter::rename)),
             form<kit::String(kit::String, kit::String, kit::String)>(
                 static_cast<std::string (Counter::*)(const std::string&, const std::string&, const std::string&)>(
                     &Counter::rename))),
    function("pick", form<kit::String(kit::Float)>(static_cast<std::string (Counter::*)(float)>(&Counter::pick)),
             form<kit::String(kit::Int)>(static_cast<std::string (Counter::*)(int32_t)>(&Counter::pick))),
    function("attach", form<kit::Void(kit::Ptr<Counter>)>(&Counter::attach)),
    function("badResult", form<kit::ValueVector()>(&Counter::badResult)),
    function("partnerTotal",
             form<kit::Int()>(+[](Counter* self) { return self->partner ? self->partner->total : -1; })),
    function("describe", form<kit::String(kit::CString, kit::Enum<Counter::Mode>, kit::Uint)>(&Counter::describe)),
    function("flip", form<kit::Enum<Counter::Mode>(kit::Enum<Counter::Mode>)>(&Counter::flip)),
    kit::ctorFunction(),
    kit::field<kit::Int>("total", &Counter::total),
    kit::staticFunction("twice", form<kit::Int(kit::Int)>(&Counter::twice)),
    kit::staticFunction("shared", form<kit::Ptr<Counter>()>(&Counter::shared)));

// Through inherits<Counter>() scripts see the members of Counter on a SpecialCounter and
// instanceof holds. The constructor takes no arguments, whereas that of Counter needs two.
constexpr auto specialCounterClass = kit::boundClass<SpecialCounter>(
    "SpecialCounter", "js_test_SpecialCounter_", kit::inherits<Counter>(), kit::constructor<>());

constexpr auto strangerClass =
    kit::boundClass<Stranger>("Stranger", "js_test_Stranger_", kit::constructor<>());

// A class with alternative constructors: nothing, a counter, or a size and a label.
class Holder {
public:
    // Each constructor leaves its own text in made, so describe() reveals which argument list was
    // taken.
    Holder() : made("empty") {}
    explicit Holder(Counter* counter) : held(counter), made("counter") {}
    Holder(int32_t size, const std::string& label) : made("sized " + std::to_string(size) + " " + label) {}
    // The suffix appears only when a counter is held. A Holder built from a counter with total 7
    // gives "counter holding 7", while one built from null gives just "counter", which still
    // differs from "empty".
    std::string describe() const { return made + (held ? " holding " + std::to_string(held->total) : ""); }

private:
    // Not owned: the counter must live at least as long as describe() may be called.
    Counter* held = nullptr;
    std::string made;
};

// The three lists have the counts 0, 1 and 2, so the count alone singles out a candidate. A count
// that fits is not enough, though: the number 5 matches the one-argument list and still fails, as
// it is no Counter.
constexpr auto holderClass = kit::boundClass<Holder>(
    "Holder", "js_test_Holder_",
    kit::constructors<std::tuple<>, std::tuple<kit::Ptr<Counter>>, std::tuple<kit::Int, kit::String>>(),
    function("describe", form<kit::String()>(&Holder::describe)));

// The result of make is declared Created and not Ptr as for Counter::shared, because it hands out
// a new object. The finalizer test expects two references on it afterwards.
constexpr auto tallyClass = kit::boundClass<Tally>(
    "Tally", "js_test_Tally_", kit::constructor<>(),
    kit::staticFunction("make", form<kit::Created<Tally>()>(&Tally::make)));

// An extendable class: scripts subclass it with cc.Class.extend.
int widgetsMade = 0;

class Widget {
public:
    // Counting here lets a test prove that a script subclass reached the native constructor
    // exactly once.
    explicit Widget(int32_t size) : width(size) { ++widgetsMade; }
    int32_t size() const { return width; }

private:
    int32_t width;
};

KIT_BOUND_NAMES(Widget, Widget);

// A native that holds a script function, as labels, audio and network
// delegates do; deleting it releases the function's script object.
int listenersAlive = 0;

class Listener {
public:
    // The constructor and destructor only keep the count. The held function is released by the
    // destruction of the se::Value member.
    Listener() { ++listenersAlive; }
    ~Listener() { --listenersAlive; }
    se::Value function;
};

KIT_BOUND_NAMES(Listener, Listener);

// Keeps the function natively and on the listener's script object, so the two
// become unreachable together.
bool js_test_Listener_listen(kit::Call& call) {
    // The receiver is checked before the arguments, the same order the generated members keep, so
    // a call without a native is reported as such whatever its arguments are.
    auto* listener = static_cast<Listener*>(call.nativeThisObject());
    if (!listener) {
        call.reportInvalidNative();
        return false;
    }
    if (!call.hasArgumentCount(1)) return false;
    listener->function = se::Value(call.args()[0].toObject(), false);
    // The property gives the script engine its own view of the link from the listener to the
    // function. With the native reference alone, the collector could not see from the script side
    // that the two belong together.
    call.thisObject()->setProperty("_listening", call.args()[0]);
    return true;
}

// A hand-written function sits in the description beside generated members and gets its script
// name here, "listen", while the converter keeps its own C++ name.
constexpr auto listenerClass = kit::boundClass<Listener>(
    "Listener", "js_test_Listener_", kit::constructor<>(),
    KIT_HAND_WRITTEN("listen", js_test_Listener_listen));

// Left out of SetUp: the two tests that need it register it themselves in module "ext", one after
// defining cc.Class and one without it. ctorFunction() is required here, because the constructor
// of a script subclass creates the native by calling this.ctor.
constexpr auto widgetClass = kit::boundClass<Widget>(
    "Widget", "js_ext_Widget_", kit::constructor<kit::Int>(), kit::extendable("ext"), kit::ctorFunction(),
    function("size", form<kit::Int()>(&Widget::size)));

// A hand-written function with its own reports, and a read-only property, on a
// plain object "tools".
int32_t toolsVersion = 3;

// hasArgumentCount writes the count report itself, so a plain return false is enough after it. A
// wrong type needs its own report before returning false. In both cases the caller then adds the
// "Failed to invoke" line.
bool js_test_tools_halve(kit::Call& call) {
    if (!call.hasArgumentCount(1)) return false;
    if (!call.args()[0].isNumber()) {
        call.reportPrecondition("value is invalid!");
        return false;
    }
    call.rval().setNumber(call.args()[0].toNumber() / 2);
    return true;
}

// There is no class behind these members, so they can be defined on any plain object. The version
// property has a getter and no setter, and the getter reads toolsVersion at each access, so a
// later change of the variable is seen by scripts.
constexpr auto toolsMembers = kit::members(
    "js_test_tools_", KIT_HAND_WRITTEN("halve", js_test_tools_halve),
    kit::property<kit::Int>("version", +[] { return toolsVersion; }));

// A member of a native class with a fast entry, as optimised code calls it:
// callFast gets the receiver's checked native; whatever it refuses goes
// through convert, which reports as every member does.
struct FastAdd {
    // Puts the member on the prototype, where objects of derived classes find it too.
    static constexpr kit::Placement placement = kit::Placement::Prototype;
    kit::Named name;

    // Builds the report name from the prefix, here js_test_Counter_addFast, and passes on the site
    // where the member was described.
    constexpr kit::Binding binding(const char* prefix) const { return {name.bindingName(prefix), name.site}; }
    template <typename Self>
    bool convert(kit::Call& call) const {
        // The slow path repeats the whole call from the start: receiver, count, conversion, native
        // call. nativeThisOrReport has already written its report when it gives null, so this
        // branch only returns.
        auto* self = call.nativeThisOrReport<Self>();
        if (!self || !call.hasArgumentCount(1)) return false;
        int32_t amount = 0;
        if (!seval_to_int32(call.args()[0], &amount)) {
            call.reportArgumentError();
            return false;
        }
        // Only this path hands the new total back to the script. callFast drops it, so callers of
        // addFast must not depend on a result.
        call.rval().setInt32(self->add(amount));
        return true;
    }
    constexpr int fastArity() const { return 1; }
    // Refusing means returning false before the native is touched. convert then carries out the
    // call anew, so a refusal after add() had run would add the amount twice. Only values that are
    // already 32-bit integers are taken: 2 passes, while 2.5 is left to convert.
    bool callFast(Counter* self, const kit::FastArgument* values) const {
        if (!values[0].value->IsInt32()) return false;
        self->add(values[0].value.As<v8::Int32>()->Value());
        return true;
    }
};

// Kept apart from counterClass and put on the prototype of Counter by the one test that needs it.
// The shared prefix makes its reports look like those of any other Counter member.
constexpr auto fastCounterMembers = kit::members<Counter>("js_test_Counter_", FastAdd{kit::Named("addFast")});

// Each of these is a pointer to the registerClass instance for one description, the form in which
// registerModule takes its list.
constexpr auto registerCounterClass = &kit::registerClass<counterClass>;
constexpr auto registerSpecialCounterClass = &kit::registerClass<specialCounterClass>;
constexpr auto registerStrangerClass = &kit::registerClass<strangerClass>;
constexpr auto registerTallyClass = &kit::registerClass<tallyClass>;
constexpr auto registerHolderClass = &kit::registerClass<holderClass>;
constexpr auto registerListenerClass = &kit::registerClass<listenerClass>;

// The site a member's (or the constructor's) report lines carry: its description line.
template <typename Item>
auto siteIfNamed(const Item& item, const char* scriptName, int) -> decltype(item.name.site, kit::Site{}) {
    // First choice for an item with a name: the trailing 0 that siteOf passes is an int and
    // matches this overload exactly. Another name yields a site with a null file, which siteOf
    // reads as not found.
    return std::string(item.name.script) == scriptName ? item.name.site : kit::Site{nullptr, 0};
}
// Second choice, since turning the int 0 into a long ranks below an exact match. It takes items
// that carry a site but no name, which is how a constructor is found under the word "constructor".
// The comma in decltype only tests that item.site exists; the type is kit::Site.
template <typename Item>
auto siteIfNamed(const Item& item, const char* scriptName, long) -> decltype(item.site, kit::Site{}) {
    return std::string(scriptName) == "constructor" ? item.site : kit::Site{nullptr, 0};
}
// The ellipsis ranks last, so this catches items that have neither form of site. Without it,
// siteOf would not compile for a description that contains such an item.
template <typename Item>
kit::Site siteIfNamed(const Item&, const char*, ...) {
    return {nullptr, 0};
}

// Walks the items in order and keeps the first site found; once a file is set, later items are not
// asked. A name that no item has fails the test at this point, and the site returned then has a
// null file.
template <typename Description>
kit::Site siteOf(const Description& description, const char* scriptName) {
    kit::Site found{nullptr, 0};
    std::apply(
        [&](const auto&... item) {
            ((found = found.file ? found : siteIfNamed(item, scriptName, 0)), ...);
        },
        description.items);
    EXPECT_NE(found.file, nullptr) << scriptName;
    return found;
}

class KitTest : public KitEngineTest {
protected:
    // The registry is set up before the classes are registered, and Counter is listed before
    // SpecialCounter, which inherits from it. The log is cleared last, so that whatever set-up
    // wrote there does not disturb tests that compare the whole error text.
    void SetUp() override {
        EngineTest::SetUp();
        JSBTypeRegistry::init();
        nativeCalls.clear();
        se::ScopedHandleScope scope;
        kit::registerModule(global(), "test",
                            {registerCounterClass, registerSpecialCounterClass, registerStrangerClass,
                             registerTallyClass, registerListenerClass, registerHolderClass});
        log.clear();
    }

    static std::string failedInvoke(const kit::Site& site, const std::string& name) {
        const std::string line = std::to_string(site.line);
        return "E/jswrapper (" + line + "): [ERROR] Failed to invoke " + name + ", location: " + site.file + ":" +
               line + "\n";
    }
    // The line that opens a report about a receiver, an argument or a new value. Count reports do
    // not have it; they use countLine instead.
    static std::string location(const kit::Site& site, const std::string& name) {
        const std::string line = std::to_string(site.line);
        return "E/jswrapper (" + line + "): jsb: ERROR: File " + site.file + ": Line: " + line +
               ", Function: " + name + "\n";
    }
    // The tail depends on the function described. With one form it names both counts, as in "0,
    // was expecting 1"; with several overloads or constructor lists it is the actual count alone,
    // such as "1".
    static std::string countLine(const kit::Site& site, const std::string& tail) {
        const std::string line = std::to_string(site.line);
        return "E/jswrapper (" + line + "): [ERROR] (" + site.file + ", " + line + "): wrong number of arguments: " +
               tail + "\n";
    }
    // Adds no line break, unlike the other helpers: these messages end without one, so the "Failed
    // to invoke" line follows directly on the same line of the log.
    static std::string tagged(const kit::Site& site, const std::string& text) {
        return "E/jswrapper (" + std::to_string(site.line) + "): " + text;
    }
};

// true is converted to 1 for an integer parameter, so the total goes from 1 to 5 and then to 6.
TEST_F(KitTest, ExactCountCallsTheNativeWithConvertedArguments) {
    run("var c = new test.Counter(1, 'c');");
    EXPECT_EQ(run("c.add(4)").toInt32(), 5);
    EXPECT_EQ(run("c.add(true)").toInt32(), 6);
    EXPECT_FLOAT_EQ(run("c.sum(1.5, 2, -0.5)").toFloat(), 3.0f);
    EXPECT_EQ(nativeCalls, (std::vector<std::string>{"add 4", "add 1"}));
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

// Conversions follow script habits where they can. The unsigned parameter wraps -1 to 4294967295
// and cuts 2.9 to 2, undefined becomes the text "undefined", and true arrives as mode 1, although
// no enumerator has that value. The string 'on' is refused, so that call yields undefined.
TEST_F(KitTest, KindsReachTheNativeAsDeclared) {
    run("var c = new test.Counter(0, 'c');");
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"c.describe('text', 3, 7)", "text/3/7"},
        {"c.describe(undefined, true, -1)", "undefined/1/4294967295"},
        {"c.describe({}, 0, 2.9)", "[object Object]/0/2"},
        {"c.flip(3)", "0"},
        {"c.flip(false)", "3"},
        {"c.describe('t', 'on', 1)", "undefined"},
    };
    for (const auto& each : cases) EXPECT_EQ(run("String(" + std::string(each.call) + ")").toString(), each.result);
}

// Both too few and too many arguments are refused when there is a single form without defaults.
// The native must not have run, which the empty nativeCalls proves at the end.
TEST_F(KitTest, WrongCountsAreReportedWithoutCallingTheNative) {
    const kit::Site site = siteOf(counterClass, "add");
    const struct {
        const char* call;
        const char* counts;
    } cases[] = {{"c.add()", "0, was expecting 1"}, {"c.add(1, 2)", "2, was expecting 1"}};
    run("var c = new test.Counter(0, 'c');");
    for (const auto& each : cases) {
        log.clear();
        EXPECT_TRUE(run(std::string("typeof ") + each.call + " === 'undefined'").toBoolean()) << each.call;
        EXPECT_EQ(log.errorText, countLine(site, each.counts) + failedInvoke(site, "js_test_Counter_add"))
            << each.call;
    }
    EXPECT_TRUE(nativeCalls.empty());
}

// The float parameter refuses strings, NaN and Booleans, unlike the integer one, which takes true.
// The expected text holds a single report for each call, even for the last, whose arguments are
// all of unsuitable kinds.
TEST_F(KitTest, EveryArgumentIsConvertedBeforeOneFailureReport) {
    const kit::Site site = siteOf(counterClass, "sum");
    run("var c = new test.Counter(0, 'c');");
    for (const char* call : {"c.sum('1', 2, 3)", "c.sum(1, NaN, 3)", "c.sum(1, 2, true)", "c.sum({}, [], null)"}) {
        log.clear();
        EXPECT_TRUE(run(std::string(call) + " === undefined").toBoolean()) << call;
        EXPECT_EQ(log.errorText, location(site, "js_test_Counter_sum") +
                                     tagged(site, "js_test_Counter_sum : Error processing arguments") +
                                     failedInvoke(site, "js_test_Counter_sum"))
            << call;
    }
}

// The first call has a bad receiver and also a wrong count, and only the receiver is reported. The
// second has the right prototype but no native, since Object.create does not run the constructor.
TEST_F(KitTest, MemberWithoutNativeObjectReportsBeforeCounting) {
    const kit::Site site = siteOf(counterClass, "add");
    EXPECT_TRUE(run("test.Counter.prototype.add.call({}, 1, 2, 3) === undefined").toBoolean());
    EXPECT_EQ(log.errorText, location(site, "js_test_Counter_add") +
                                 tagged(site, "js_test_Counter_add : Invalid Native Object") +
                                 failedInvoke(site, "js_test_Counter_add"));
    log.clear();
    run("Object.create(test.Counter.prototype).add(1)");
    EXPECT_NE(log.errorText.find("js_test_Counter_add : Invalid Native Object"), std::string::npos);
    EXPECT_TRUE(nativeCalls.empty());
}

// A member's receiver must be an object of its class (or a derived one) that
// carries the native: one of another class, an unbound value or an object
// that only inherits a bound one is refused before the native is reached.
TEST_F(KitTest, MembersRefuseAReceiverOfAnotherClassOrNone) {
    // plain gets its native from ctor and so carries it itself. heir and child merely have a bound
    // object on their prototype chain, which does not count as carrying one.
    run("var c = new test.Counter(1, 'c'); var special = new test.SpecialCounter();"
        "var stranger = new test.Stranger(); var tally = new test.Tally(); var holder = new test.Holder();"
        "var plain = Object.create(test.Counter.prototype); plain.ctor(4, 'plain');"
        "var heir = Object.create(plain); var child = Object.create(c);");
    const struct {
        const char* receiver;
        bool accepted;
    } cases[] = {
        {"c", true},          {"special", true},     {"plain", true},
        {"stranger", false},  {"tally", false},      {"holder", false},
        {"undefined", false}, {"null", false},       {"5", false},
        {"'text'", false},    {"heir", false},       {"child", false},
        {"test.Counter.prototype", false},            {"test.Counter", false},
    };
    for (const auto& each : cases) {
        log.clear();
        nativeCalls.clear();
        run(std::string("test.Counter.prototype.add.call(") + each.receiver + ", 1)");
        EXPECT_EQ(nativeCalls.size(), each.accepted ? 1u : 0u) << each.receiver;
        EXPECT_EQ(log.errorText.find("js_test_Counter_add : Invalid Native Object") == std::string::npos,
                  each.accepted)
            << each.receiver << ": " << log.errorText;
    }
    // Accessors check the same way: a stranger given the class's prototype
    // neither reads nor writes a counter's field.
    log.clear();
    // With its prototype replaced, stranger finds the accessors of Counter by ordinary lookup, so
    // only the check inside them stands between it and the native field.
    EXPECT_TRUE(run("Object.setPrototypeOf(stranger, test.Counter.prototype); stranger.total = 9;"
                    "stranger.total === undefined")
                    .toBoolean());
    EXPECT_NE(log.errorText.find("js_test_Counter_set_total : Invalid Native Object"), std::string::npos);
    EXPECT_NE(log.errorText.find("js_test_Counter_get_total : Invalid Native Object"), std::string::npos);
    // Only the accepted calls added to their counters.
    EXPECT_EQ(run("c.total").toInt32(), 2);
    // plain started at 4 and was accepted once, so it stands at 5. heir reaches the same getter
    // through the chain, with itself as receiver, and gets undefined.
    EXPECT_TRUE(run("heir.total === undefined && plain.total === 5").toBoolean());
}

// "ctor", and the constructor called as a function, bind a new native only
// to an object that may carry one of its class: never into an object another
// class's template made, nor over a native an object already carries.
TEST_F(KitTest, ConstructingIntoAnExistingObjectChecksIt) {
    // Covers both ways in, the ctor member and the constructor called as a plain function, with a
    // receiver from another class, one that is already bound, and one that may be bound.
    const kit::Site site = siteOf(counterClass, "constructor");
    const std::string refused = "js_test_Counter_constructor : Invalid Native Object";
    const std::string bound = "js_test_Counter_constructor : Native object already exists";
    const struct {
        const char* construct;
        const std::string* report;  // null: the object now carries a counter
    } cases[] = {
        {"test.Counter.prototype.ctor.call(target, 5, 'x')", &refused},
        {"test.Counter.call(target, 5, 'x')", &refused},
        {"test.Counter.call(counter, 5, 'x')", &bound},
        {"test.Counter.call(plain, 5, 'x')", nullptr},
        {"test.Counter.call(special, 5, 'x')", &bound},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.construct);
        // A single string fits none of the Holder lists, so target is an object of Holder without
        // a native. It is therefore refused for its class and not for being bound already. The
        // objects are made anew each round, because one case binds plain, and the log is cleared
        // next to drop the report from making target.
        run("var target = new test.Holder('no such list'); var counter = new test.Counter(1, 'c');"
            "var plain = Object.create(test.Counter.prototype); var special = new test.SpecialCounter();");
        log.clear();
        run(each.construct);
        if (each.report) {
            EXPECT_EQ(log.errorText, location(site, "js_test_Counter_constructor") + tagged(site, *each.report) +
                                         failedInvoke(site, "js_test_Counter_constructor"));
        } else {
            EXPECT_TRUE(log.errorText.empty()) << log.errorText;
            EXPECT_EQ(run("plain.add(0)").toInt32(), 5);
        }
        log.clear();
        // What the objects were stays what they are.
        EXPECT_TRUE(run("target.describe() === undefined && counter.add(0) === 1 && special.add(0) === 0").toBoolean())
            << log.errorText;
        // target must still be without a native. Had a Counter been bound into it, describe()
        // would treat that memory as a Holder instead of reporting.
        EXPECT_NE(log.errorText.find("js_test_Holder_describe : Invalid Native Object"), std::string::npos);
    }
}

// A missing second argument becomes false, which the native records as "back". Count reports name
// the full number of parameters, 2, even though one argument is enough.
TEST_F(KitTest, DefaultsFillTheMissingTrailingParameters) {
    const kit::Site site = siteOf(counterClass, "configure");
    run("var c = new test.Counter(0, 'c'); c.configure('a'); c.configure('b', false); c.configure('d', true);");
    EXPECT_EQ(nativeCalls, (std::vector<std::string>{"configure a back", "configure b back", "configure d front"}));
    EXPECT_TRUE(log.errorText.empty());
    const struct {
        const char* call;
        const char* counts;
    } cases[] = {{"c.configure()", "0, was expecting 2"}, {"c.configure('a', true, 1)", "3, was expecting 2"}};
    for (const auto& each : cases) {
        log.clear();
        run(each.call);
        EXPECT_EQ(log.errorText, countLine(site, each.counts) + failedInvoke(site, "js_test_Counter_configure"));
    }
    EXPECT_EQ(nativeCalls.size(), 3u);
}

// rename is decided by the number of arguments. Both forms of pick take one, so there the order of
// the description decides.
TEST_F(KitTest, OverloadsAreTriedInOrderAtTheirOwnCount) {
    run("var c = new test.Counter(0, 'c');");
    EXPECT_EQ(run("c.rename('a', 'b')").toString(), "two:a>b");
    EXPECT_EQ(run("c.rename('d', 'a', 'b')").toString(), "three:d/a>b");
    // The float form comes first; what it refuses (Booleans, NaN) the integer form takes.
    EXPECT_EQ(run("c.pick(7.5)").toString(), "float 7.500000");
    EXPECT_EQ(run("c.pick(true)").toString(), "int 1");
    EXPECT_EQ(run("c.pick(NaN)").toString(), "int 0");
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;

    const kit::Site renameSite = siteOf(counterClass, "rename");
    run("c.rename('a')");
    EXPECT_EQ(log.errorText, countLine(renameSite, "1") + failedInvoke(renameSite, "js_test_Counter_rename"));
    // A count that fits but whose conversions all fail gets the same report.
    log.clear();
    const kit::Site pickSite = siteOf(counterClass, "pick");
    EXPECT_TRUE(run("c.pick('x') === undefined").toBoolean());
    EXPECT_EQ(log.errorText, countLine(pickSite, "1") + failedInvoke(pickSite, "js_test_Counter_pick"));
}

// Calling twice with 5 as its receiver still gives 2 * 2 = 4, because a static function does not
// look at its receiver.
TEST_F(KitTest, StaticsNeedNoInstanceAndKeepTheCountRule) {
    EXPECT_EQ(run("test.Counter.twice(21)").toInt32(), 42);
    EXPECT_EQ(run("test.Counter.twice.call(5, 2)").toInt32(), 4);
    EXPECT_TRUE(log.errorText.empty());
    const kit::Site site = siteOf(counterClass, "twice");
    run("test.Counter.twice()");
    EXPECT_EQ(log.errorText, countLine(site, "0, was expecting 1") + failedInvoke(site, "js_test_Counter_twice"));
}

// Searches for the end of the report instead of comparing the whole text, which leaves room for
// lines that the failed conversion writes first.
TEST_F(KitTest, ResultThatCannotBeConvertedIsReportedAfterTheNativeRan) {
    const kit::Site site = siteOf(counterClass, "badResult");
    run("var c = new test.Counter(0, 'c');");
    EXPECT_TRUE(run("c.badResult() === undefined").toBoolean());
    EXPECT_NE(log.errorText.find(tagged(site, "js_test_Counter_badResult : Error processing arguments") +
                                 failedInvoke(site, "js_test_Counter_badResult")),
              std::string::npos)
        << log.errorText;
}

// Accessors report under the prefix with get_ or set_ before the field name, while both share the
// site of the one field description. A refused write leaves the old value, here 10.
TEST_F(KitTest, FieldAccessorReadsWritesAndRefusesBadValues) {
    run("var c = new test.Counter(3, 'c');");
    EXPECT_EQ(run("c.total").toInt32(), 3);
    EXPECT_EQ(run("c.total = 9; c.add(1)").toInt32(), 10);
    const kit::Site site = siteOf(counterClass, "total");
    run("c.total = 'many';");
    EXPECT_EQ(log.errorText, location(site, "js_test_Counter_set_total") +
                                 tagged(site, "js_test_Counter_set_total : Error processing new value") +
                                 failedInvoke(site, "js_test_Counter_set_total"));
    EXPECT_EQ(run("c.total").toInt32(), 10);
}

// Inside _ctor the native is already bound, as this.add(0) answers 5, and the script arguments are
// passed on unchanged. The ownership map then holds one entry, the native of c.
TEST_F(KitTest, ConstructorMakesTheNativeAndThenCallsCtorScript) {
    run("var seen = []; test.Counter.prototype._ctor = function(a, b) { seen.push(this.add(0), a, b); };"
        "var c = new test.Counter(5, 'five');");
    EXPECT_EQ(run("seen.join(',')").toString(), "5,5,five");
    EXPECT_EQ(run("c instanceof test.Counter").toBoolean(), true);
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
    EXPECT_EQ(se::ScriptOwnedNativePtrMap::size(), 1u);
}

// With a single constructor list, a wrong count gets the same "Error processing arguments" report
// as a failed conversion, with no count line. The script's _ctor still runs once, on an object
// that has no native, so its members are refused afterwards.
TEST_F(KitTest, FailedConstructorStillCallsCtorScriptAndLeavesNoNative) {
    const kit::Site site = siteOf(counterClass, "constructor");
    const int aliveBefore = countersAlive;
    for (const char* construct : {"new test.Counter('x', 'y')", "new test.Counter(1)"}) {
        log.clear();
        run(std::string("var called = 0; test.Counter.prototype._ctor = function() { called++; };"
                        "var broken = ") +
            construct + ";");
        EXPECT_EQ(run("called").toInt32(), 1) << construct;
        EXPECT_EQ(log.errorText, location(site, "js_test_Counter_constructor") +
                                     tagged(site, "js_test_Counter_constructor : Error processing arguments") +
                                     failedInvoke(site, "js_test_Counter_constructor"))
            << construct;
        log.clear();
        run("broken.add(1)");
        EXPECT_NE(log.errorText.find("js_test_Counter_add : Invalid Native Object"), std::string::npos);
    }
    EXPECT_EQ(countersAlive, aliveBefore);
}

// null fits the pointer list, so it builds a Holder with no counter and does not fall through to
// an error.
TEST_F(KitTest, AlternativeConstructorsTakeTheFirstListThatFits) {
    run("var counter = new test.Counter(7, 'seven');");
    const std::vector<std::pair<std::string, std::string>> made = {
        {"new test.Holder()", "empty"},
        {"new test.Holder(counter)", "counter holding 7"},
        {"new test.Holder(null)", "counter"},
        {"new test.Holder(3, 'cm')", "sized 3 cm"},
    };
    for (const auto& [construct, described] : made) {
        EXPECT_EQ(run(construct + ".describe()").toString(), described) << construct;
    }
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;

    // No list fits: a number where a counter goes, an object of another
    // class, or a count no list has. The object is left without a native.
    const kit::Site site = siteOf(holderClass, "constructor");
    // With several lists the report gives just the count received, even where that count fits a
    // list and only the conversion failed, as for the number 5.
    for (const auto& [construct, count] : std::vector<std::pair<std::string, std::string>>{
             {"new test.Holder(5)", "1"}, {"new test.Holder(new test.Stranger())", "1"},
             {"new test.Holder(1, 'a', 2)", "3"}}) {
        log.clear();
        run("var called = 0; test.Holder.prototype._ctor = function() { called++; }; var broken = " + construct);
        EXPECT_EQ(log.errorText, countLine(site, count) + failedInvoke(site, "js_test_Holder_constructor"))
            << construct;
        EXPECT_EQ(run("called").toInt32(), 1) << construct;
        log.clear();
        run("broken.describe()");
        EXPECT_NE(log.errorText.find("js_test_Holder_describe : Invalid Native Object"), std::string::npos);
        // Removes the script hook, so that the next round starts from a prototype without one.
        run("delete test.Holder.prototype._ctor");
    }
}

// The second ctor call must leave the first native in place: the total stays 3 and does not become
// 50. An object made with new is bound already, so ctor is refused there as well.
TEST_F(KitTest, CtorMemberBindsAPlainReceiverOnceAndRefusesAgain) {
    run("var p = Object.create(test.Counter.prototype); p.ctor(2, 'p');");
    EXPECT_EQ(run("p.add(1)").toInt32(), 3);
    const kit::Site site = siteOf(counterClass, "constructor");
    log.clear();
    run("p.ctor(50, 'again');");
    EXPECT_EQ(log.errorText, location(site, "js_test_Counter_constructor") +
                                 tagged(site, "js_test_Counter_constructor : Native object already exists") +
                                 failedInvoke(site, "js_test_Counter_constructor"));
    EXPECT_EQ(run("p.add(0)").toInt32(), 3);
    run("var c = new test.Counter(7, 'c'); c.ctor(1, 'x');");
    EXPECT_EQ(run("c.add(0)").toInt32(), 7);
}

// null and undefined are accepted as "no counter" and give -1, the same number a refused call
// leaves behind; the log is what tells the two apart. The proxy throws on any property read, so
// the type check has to reject it without reading properties from the argument.
TEST_F(KitTest, PointerArgumentsOnlyFromTheExpectedClassOrItsDescendants) {
    run("var c = new test.Counter(0, 'c'); var partner = new test.Counter(11, 'p');"
        "var special = new test.SpecialCounter(); var stranger = new test.Stranger();");
    const struct {
        const char* argument;
        bool accepted;
        int32_t partnerTotal;
    } cases[] = {
        {"partner", true, 11}, {"special", true, 0},   {"null", true, -1},        {"undefined", true, -1},
        {"stranger", false, -1}, {"{}", false, -1}, {"5", false, -1}, {"'partner'", false, -1},
        {"new Proxy({}, { get: function () { throw new Error('trap'); } })", false, -1},
    };
    for (const auto& each : cases) {
        log.clear();
        // Clears the partner first. Otherwise a refused argument would leave the partner of the
        // previous round, and its total would be read instead of -1.
        run("c.attach(null);");
        run(std::string("c.attach(") + each.argument + ");");
        EXPECT_EQ(log.errorText.empty(), each.accepted) << each.argument << ": " << log.errorText;
        EXPECT_EQ(run("c.partnerTotal()").toInt32(), each.partnerTotal) << each.argument;
    }
    EXPECT_TRUE(run("special instanceof test.Counter").toBoolean());
}

// Relies on the shared counter still being at its starting total of 100. It lives for the whole
// process, so another test that adds to it earlier would change the 101 expected here.
TEST_F(KitTest, PointerResultsReuseTheBoundObject) {
    EXPECT_TRUE(run("test.Counter.shared() === test.Counter.shared()").toBoolean());
    EXPECT_EQ(run("test.Counter.shared().add(1)").toInt32(), 101);
}

// Follows four natives through the shutdown of the engine: a script-owned counter, the native
// singleton, a Tally made by script and one made natively. Only the singleton may remain.
TEST_F(KitTest, FinalizersDeleteOnlyScriptOwnedNativesAndDropReferences) {
    Counter::shared();  // the native-owned singleton exists before counting
    const int countersBefore = countersAlive;
    const int talliesBefore = Tally::alive;
    run("var made = new test.Counter(1, 'm'); var single = test.Counter.shared();"
        "var tally = new test.Tally(); var created = test.Tally.make();");
    EXPECT_EQ(countersAlive, countersBefore + 1);
    EXPECT_EQ(Tally::alive, talliesBefore + 2);
    // The creator's own reference plus the one of its script object.
    ASSERT_NE(Tally::lastMade, nullptr);
    EXPECT_EQ(Tally::lastMade->referenceCount(), 2);
    // Gives up the creator's reference, so the script object holds the last one and the clean-up
    // is what deletes the Tally. The pointer must not be used after that.
    Tally::lastMade->dropReference();

    engine->cleanup();
    EXPECT_EQ(countersAlive, countersBefore);
    EXPECT_EQ(Counter::shared()->name, "shared");
    EXPECT_EQ(Tally::alive, talliesBefore);
}

// Each listener holds its function natively, and the function is also a property of the listener's
// script object. If the native hold alone kept the function alive as a root, the count of live
// script objects would not return to its starting value.
TEST_F(KitTest, ANativeAndTheFunctionItHoldsGoTogetherInOneCollection) {
    const int listenersBefore = listenersAlive;
    const int64_t objectsBefore = se::Object::liveObjectCount();
    // The enclosing function keeps the listeners out of the global scope, so after it returns no
    // script variable refers to them.
    run("(function () { for (var i = 0; i < 8; i++) new test.Listener().listen(function () {}); })();");
    EXPECT_EQ(listenersAlive, listenersBefore + 8);
    engine->collectGarbage();
    engine->collectGarbage();
    EXPECT_EQ(listenersAlive, listenersBefore);
    EXPECT_EQ(se::Object::liveObjectCount(), objectsBefore);
    EXPECT_TRUE(run("var kept = new test.Listener(); kept.listen(function () {}); typeof kept._listening")
                    .toString() == "function");
}

// With a null pointer the lookup can use only the static type and gives the class of Counter. With
// a real object it goes by the dynamic type, so a Counter pointer to a SpecialCounter finds the
// derived class.
TEST_F(KitTest, ClassRegisterRecordsItsClassAndPrototype) {
    ASSERT_NE(bound_Counter_class, nullptr);
    EXPECT_EQ(bound_Counter_proto, bound_Counter_class->getProto());
    EXPECT_EQ(findScriptClass<Counter>(nullptr), bound_Counter_class);
    SpecialCounter special;
    Counter* asBase = &special;
    EXPECT_EQ(findScriptClass(asBase), bound_SpecialCounter_class);
    EXPECT_EQ(run("Object.keys(test).sort().join(',')").toString(), "Counter,Holder,Listener,SpecialCounter,Stranger,Tally");
    EXPECT_EQ(run("typeof test.Counter.prototype.ctor").toString(), "function");
}

// An object already under the module's name is extended in place and keeps its properties. A value
// that is no object, here the number 5, gives way to a new namespace. The first script expression
// yields "function" only if both conditions before the typeof hold.
TEST_F(KitTest, ModuleRegisterKeepsAnExistingNamespace) {
    se::ScopedHandleScope scope;
    run("var existing = { keep: 1 }; this.again = existing;");
    kit::registerModule(global(), "again", {registerStrangerClass});
    EXPECT_EQ(run("again === existing && again.keep === 1 && typeof again.Stranger").toString(), "function");
    run("this.odd = 5;");
    kit::registerModule(global(), "odd", {registerStrangerClass});
    EXPECT_EQ(run("typeof odd.Stranger").toString(), "function");
}

// Optimised code calls a fast entry with whatever receiver it was trained on:
// the entry takes only an object of the member's class (or a derived one);
// any other falls back to the callback, which refuses it with its report.
// Each receiver is tried by a function of its own, trained on all three and
// optimised by that very call, which must run and stay optimised: the check
// is the fast entry's, not a deoptimised call's.
TEST_F(KitTest, AFastEntryChecksItsReceiverWithOneTemplateCheck) {
    // Must come before the scripts below, since their % calls parse only with this flag set.
    v8::V8::SetFlagsFromString("--allow-natives-syntax");  // lets the script ask for optimisation
    {
        se::ScopedHandleScope scope;
        // Defining the member on the prototype of Counter is enough for all three receivers:
        // special inherits it, and stranger is given that prototype by the script.
        kit::defineMembers<fastCounterMembers>(kit::Bound<Counter>::proto);
    }
    run("var c = new test.Counter(0, 'c'); var special = new test.SpecialCounter();"
        "var stranger = new test.Stranger(); Object.setPrototypeOf(stranger, test.Counter.prototype);");
    const struct {
        const char* receiver;
        bool fast;
    } cases[] = {{"c", true}, {"special", true}, {"stranger", false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.receiver);
        const std::string function = std::string("addTo_") + each.receiver;
        // The training calls show the function all three kinds of receiver before it is optimised.
        // They also leave entries in the log and in nativeCalls, which is why both are cleared
        // before the measured call.
        run("function " + function + "(target, n) { target.addFast(n); }"
            "%PrepareFunctionForOptimization(" + function + ");" +
            function + "(c, 1); " + function + "(special, 1); " + function + "(stranger, 1);"
            "%OptimizeFunctionOnNextCall(" + function + ");");
        log.clear();
        nativeCalls.clear();
        const uint32_t before = fastBindingInvocationCount;
        run(function + "(" + each.receiver + ", 2);");
        ASSERT_NE(run("%GetOptimizationStatus(" + function + ") & 16").toInt32(), 0)
            << "V8 did not run the call optimised, or left the optimised code";
        // An accepted receiver raises the fast count by one and adds 2 exactly once, which shows
        // that the callback did not repeat the call. The stranger leaves the count and nativeCalls
        // untouched and gets the ordinary report.
        EXPECT_EQ(fastBindingInvocationCount - before, each.fast ? 1u : 0u);
        EXPECT_EQ(nativeCalls, each.fast ? std::vector<std::string>{"add 2"} : std::vector<std::string>{});
        EXPECT_EQ(log.errorText.find("js_test_Counter_addFast : Invalid Native Object") == std::string::npos, each.fast)
            << log.errorText;
    }
}

// The five are a good call, a call with a wrong count, a static call, a read and a write. The
// starting value is taken after the constructor has run, so that is not included.
TEST_F(KitTest, EveryEntryCountsItsInvocation) {
    run("var c = new test.Counter(0, 'c');");
    const uint32_t before = bindingInvocationCount;
    run("c.add(1); c.add(); test.Counter.twice(1); c.total; c.total = 2;");
    EXPECT_EQ(bindingInvocationCount - before, 5u);
}

// Uses a plain object instead of a class. The rooted handle keeps it alive while its members are
// defined and until the global property refers to it.
TEST_F(KitTest, HandWrittenFunctionsReportUnderTheirConverterNameAndLine) {
    se::ScopedHandleScope scope;
    se::RootedHandle tools(se::Object::createPlainObject());
    kit::defineMembers<toolsMembers>(tools.get());
    global()->setProperty("tools", se::Value(tools.get(), false));
    const kit::Site site = siteOf(toolsMembers, "halve");
    EXPECT_EQ(run("tools.halve(9)").toNumber(), 4.5);
    EXPECT_EQ(run("tools.version").toInt32(), 3);
    toolsVersion = 4;
    EXPECT_EQ(run("tools.version").toInt32(), 4);
    // The script is not in strict mode, so writing to a property without a setter is ignored and
    // raises no error, and the log stays empty.
    run("tools.version = 10;");
    EXPECT_EQ(run("tools.version").toInt32(), 4) << "a property without a setter is read-only";
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;

    const uint32_t before = bindingInvocationCount;
    run("tools.halve();");
    EXPECT_EQ(log.errorText, countLine(site, "0, was expecting 1") + failedInvoke(site, "js_test_tools_halve"));
    log.clear();
    EXPECT_TRUE(run("tools.halve('x') === undefined").toBoolean());
    EXPECT_EQ(log.errorText, location(site, "js_test_tools_halve") + tagged(site, "value is invalid!") +
                                 failedInvoke(site, "js_test_tools_halve"));
    EXPECT_EQ(bindingInvocationCount - before, 2u);
}

// The class system of the scripts: a subclass whose constructor runs "ctor".
const char* const scriptClassSystem = R"(
var cc = { Class: { extend: function (members) {
  var Base = this;
  var Sub = function () { this.ctor.apply(this, arguments); };
  Sub.prototype = Object.create(Base.prototype);
  Sub.prototype.constructor = Sub;
  for (var name in members) Sub.prototype[name] = members[name];
  return Sub;
} } };
)";

// The class system has to exist before the module is registered, because registration is when the
// class receives its extend property.
TEST_F(KitTest, AnExtendableClassIsSubclassedThroughItsExtendProperty) {
    run(scriptClassSystem);
    se::ScopedHandleScope scope;
    kit::registerModule(global(), "ext", {kit::registerClass<widgetClass>});
    EXPECT_TRUE(run("ext.Widget.extend === cc.Class.extend").toBoolean());
    EXPECT_TRUE(run("test.Stranger.extend === undefined").toBoolean()) << "only extendable classes get it";

    const int made = widgetsMade;
    // extend builds the prototype with Object.create, so no native is made until new Big(21) runs
    // this.ctor. That gives one Widget of size 21, and twice() returns 42.
    run("var Big = ext.Widget.extend({ twice: function () { return this.size() * 2; } });"
        "var big = new Big(21);");
    EXPECT_EQ(widgetsMade, made + 1) << "the subclass reached the native constructor";
    EXPECT_EQ(run("big.twice()").toInt32(), 42);
    EXPECT_TRUE(run("big instanceof ext.Widget && big instanceof Big").toBoolean());
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

// Here cc is not defined when the module is registered. Registration must still succeed, and the
// class works as usual except that it has no extend.
TEST_F(KitTest, WithoutTheClassSystemAnExtendableClassHasNoExtend) {
    se::ScopedHandleScope scope;
    kit::registerModule(global(), "ext", {kit::registerClass<widgetClass>});
    EXPECT_TRUE(run("typeof ext.Widget === 'function' && ext.Widget.extend === undefined").toBoolean());
    EXPECT_EQ(run("new ext.Widget(3).size()").toInt32(), 3);
}

} // namespace
} // namespace kestrel::test
