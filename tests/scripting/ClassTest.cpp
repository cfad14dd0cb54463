// se::ScriptClass installation, inheritance and the call context.
#include <gtest/gtest.h>

#include <limits>

#include "EngineFixture.h"
#include "scripting/jswrapper/v8/CallContext.h"
#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/FunctionEntry.h"

namespace kestrel::test {
namespace {

using ClassTest = EngineTest;

// Serves as both whoAmI and baseOnly of the parent class below, so the text "base" shows that a
// call ended in the parent's function.
bool returnsBaseText(se::CallContext& context) {
    context.rval().setString("base");
    return true;
}

// Takes the name whoAmI on the child class; its text differs from the parent's so that overriding
// can be told from inheriting.
bool returnsOwnText(se::CallContext& context) {
    context.rval().setString("derived");
    return true;
}

bool returnsStaticNumber(se::CallContext& context) {
    context.rval().setNumber(9);
    return true;
}

// The number at the given index of the list that the test below checks.
const double returnedNumbers[] = {0.0, -0.0, 1, -1, 2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0,
                                  1.5, -0.5, 1e300, std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};

// The first argument must be an index from 0 to 12, as it goes straight into the thirteen-entry
// array. The script that calls this passes the position in its own list, so both lists must keep
// the same length and order.
bool returnsNumberAt(se::CallContext& context) {
    context.rval().setNumber(returnedNumbers[context.args()[0].toInt32()]);
    return true;
}

// Accessors use V8's own callback signature, not se::CallContext, so the result goes back through
// setV8ReturnValue on the callback info.
void readsAnswer(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
    se::internal::setV8ReturnValue(se::Value(42), info);
}

TEST_F(ClassTest, ClassWithParentPrototypeInheritsItsMethods) {
    // Opened before anything that makes V8 handles, and destroyed last because locals die in
    // reverse order.
    se::ScopedHandleScope scope;
    se::ScriptClass* base = se::ScriptClass::create("Base", global(), nullptr, nullptr);
    ASSERT_NE(base, nullptr);
    // Members are added between create() and install(), and the script calls below run after both.
    base->defineFunction("whoAmI", &se::nativeFunctionEntry<returnsBaseText>);
    base->defineFunction("baseOnly", &se::nativeFunctionEntry<returnsBaseText>);
    base->defineProperty("answer", &readsAnswer, nullptr);
    ASSERT_TRUE(base->install());
    // The child class takes this prototype as its parent, so the test stops here if install() made
    // none.
    ASSERT_NE(base->getProto(), nullptr);
    EXPECT_TRUE(base->getProto()->isRooted());

    // Derived is created on this object instead of the global one, so script reaches it as
    // ns.Derived.
    se::RootedHandle ns(se::Object::createPlainObject());
    global()->setProperty("ns", se::Value(ns.get(), false));
    se::ScriptClass* derived = se::ScriptClass::create("Derived", ns.get(), base->getProto(), nullptr);
    // Same name as in the parent: the child's prototype is searched first, so this one hides the
    // parent's. baseOnly is left out here and has to be found one step up the chain.
    derived->defineFunction("whoAmI", &se::nativeFunctionEntry<returnsOwnText>);
    derived->defineStaticFunction("make", &se::nativeFunctionEntry<returnsStaticNumber>);
    ASSERT_TRUE(derived->install());

    EXPECT_EQ(eval("new ns.Derived().whoAmI()").toString(), "derived");
    EXPECT_EQ(eval("new ns.Derived().baseOnly()").toString(), "base");
    EXPECT_EQ(eval("new ns.Derived().answer").toInt32(), 42);
    EXPECT_TRUE(eval("new ns.Derived() instanceof Base").toBoolean());
    EXPECT_EQ(eval("ns.Derived.make()").toInt32(), 9);
    // typeof gives "undefined" for an undeclared name where a plain read would throw, so this can
    // check that the class did not leak into the global scope.
    EXPECT_EQ(eval("typeof Derived").toString(), "undefined");
    EXPECT_EQ(se::ScriptClass::getAllClasses().back(), derived);
}

TEST_F(ClassTest, ClassWithoutPrototypeObjectStillHasAnInternalField) {
    se::ScopedHandleScope scope;
    se::ScriptClass* cls = se::ScriptClass::create("Bare", global(), nullptr, nullptr);
    // Set before install(), which is where the prototype object would otherwise come from;
    // getProto() then stays null, unlike in the test above.
    cls->setCreateProto(false);
    ASSERT_TRUE(cls->install());
    EXPECT_EQ(cls->getProto(), nullptr);
    se::RootedHandle instance(se::Object::createObjectWithClass(cls));
    EXPECT_EQ(instance->getV8Object()->InternalFieldCount(), se::ScriptClass::kInternalFieldCount);
    // An instance made by script has no native pointer yet.
    EXPECT_EQ(eval("new Bare()").toObject()->getPrivateData(), nullptr);
}

// An instance the class made carries the class's mark, which no object made
// otherwise carries: not one that script made with `new`, not one of another
// class (a derived one included), not a plain object.
TEST_F(ClassTest, OnlyInstancesTheClassMadeCarryItsMark) {
    se::ScopedHandleScope scope;
    se::ScriptClass* base = se::ScriptClass::create("Marked", global(), nullptr, nullptr);
    ASSERT_TRUE(base->install());
    // A child of Marked is the closest case: it shares the prototype chain, yet its instances must
    // carry the child's mark and not the parent's.
    se::ScriptClass* derived = se::ScriptClass::create("MarkedChild", global(), base->getProto(), nullptr);
    ASSERT_TRUE(derived->install());
    se::RootedHandle made(se::Object::createObjectWithClass(base));
    se::RootedHandle child(se::Object::createObjectWithClass(derived));
    EXPECT_EQ(se::ScriptClass::classMarkOf(made->getV8Object()), base);
    EXPECT_EQ(se::ScriptClass::classMarkOf(child->getV8Object()), derived);
    // Bound or not, its native field reads as the native (null until bound).
    EXPECT_EQ(made->getV8Object()->GetAlignedPointerFromInternalField(0), nullptr);
    // The address of a local stands in for a native object. V8 takes only aligned pointers in such
    // a field, which an int's address satisfies.
    int native = 0;
    made->setPrivateData(&native);
    EXPECT_EQ(made->getV8Object()->GetAlignedPointerFromInternalField(0), &native);
    EXPECT_EQ(se::ScriptClass::classMarkOf(made->getV8Object()), base);
    // Unbinds before the local goes out of scope, so the script object keeps no pointer to it.
    made->clearPrivateData();
    // The last script makes an object that inherits from Marked.prototype without running the
    // constructor: the prototype alone must not give it the mark.
    for (const char* script : {"new Marked()", "new MarkedChild()", "({})", "Object.create(Marked.prototype)"}) {
        SCOPED_TRACE(script);
        const se::Value value = eval(script);
        ASSERT_TRUE(value.isObject());
        const void* mark = se::ScriptClass::classMarkOf(value.toObject()->getV8Object());
        EXPECT_NE(mark, base);
        EXPECT_NE(mark, derived);
    }
}

TEST_F(ClassTest, CleanupEmptiesTheClassListAndTheNextStartFillsIt) {
    // Counted first because starting the engine may register classes of its own; the later checks
    // are relative to this number.
    const size_t engineClasses = se::ScriptClass::getAllClasses().size();
    {
        // This scope closes before cleanup(), so no handle scope of the test is open while the
        // engine goes down.
        se::ScopedHandleScope scope;
        se::ScriptClass::create("Temporary", global(), nullptr, nullptr)->install();
    }
    EXPECT_EQ(se::ScriptClass::getAllClasses().size(), engineClasses + 1);
    engine->cleanup();
    EXPECT_TRUE(se::ScriptClass::getAllClasses().empty());
    // Starts the engine again by hand. The count must return to the first one and not to one more,
    // which shows that Temporary did not survive the restart.
    SetUp();
    EXPECT_EQ(se::ScriptClass::getAllClasses().size(), engineClasses);
}

TEST_F(ClassTest, CallContextFindsItsThisObjectOnceItExists) {
    se::ScopedHandleScope scope;
    int native = 0;
    // Built from a native pointer alone: the argument list is the shared empty list itself, hence
    // the comparison of addresses, and no script object is bound to the pointer yet.
    se::CallContext finalizerContext(&native);
    EXPECT_EQ(&finalizerContext.args(), &se::EmptyValueList);
    EXPECT_EQ(finalizerContext.thisObject(), nullptr);

    se::Value plain = eval("({})");
    plain.toObject()->setPrivateData(&native);
    // Taken after binding, so the difference measured below comes from the context alone.
    const int references = plain.toObject()->getRefCount();
    {
        se::CallContext context(&native);
        EXPECT_EQ(context.thisObject(), plain.toObject());
        // Asked twice on purpose: the context takes its reference at the first look-up and keeps
        // it, so the count grows by one and not by two.
        EXPECT_EQ(context.thisObject(), plain.toObject());
        EXPECT_EQ(plain.toObject()->getRefCount(), references + 1);
    }
    // The context gave its reference back when it was destroyed.
    EXPECT_EQ(plain.toObject()->getRefCount(), references);
    plain.toObject()->clearPrivateData();
}

// A native's number reaches script with its exact value: whole numbers in
// int32's range go back as integers, and -0, the numbers just past that
// range, fractions, infinity and NaN as they are.
TEST_F(ClassTest, NumbersReturnedByANativeKeepTheirValue) {
    se::ScopedHandleScope scope;
    global()->defineFunction("numberAt", &se::nativeFunctionEntry<returnsNumberAt>);
    // Object.is tells -0 from 0 and holds NaN equal to itself; === would miss the first and fail
    // on the second.
    EXPECT_TRUE(eval("[0, -0, 1, -1, 2147483647, 2147483648, -2147483648, -2147483649, 1.5, -0.5, 1e300, Infinity, NaN]"
                     ".every(function (n, i) { return Object.is(numberAt(i), n); })")
                    .toBoolean());
}

} // namespace
} // namespace kestrel::test
