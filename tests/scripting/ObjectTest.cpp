// se::Object: values across V8, properties, arrays, buffers, calls, rooting,
// private data and the finalizers of collected objects.
#include <gtest/gtest.h>

#include <cstring>

#include "EngineFixture.h"
#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Utils.h"

namespace kestrel::test {
namespace {

using ObjectTest = EngineTest;

TEST_F(ObjectTest, StringWithEmbeddedZeroRoundTrips) {
    se::ScopedHandleScope scope;
    // The explicit length of 5 keeps the zero byte and the text after it; built from the pointer
    // alone, the string would end after "ab".
    const std::string text("ab\0cd", 5);
    v8::Local<v8::Value> jsValue;
    se::internal::toV8Value(engine->getIsolate(), se::Value(text), &jsValue);
    se::Value back;
    se::internal::fromV8Value(engine->getIsolate(), jsValue, &back);
    ASSERT_TRUE(back.isString());
    EXPECT_EQ(back.toString(), text);
    // The first half goes through the conversion functions directly. This half lets script measure
    // the text, so a zero that cut it short on the way in would show as a length of 2.
    EXPECT_TRUE(global()->setProperty("zeroText", se::Value(text)));
    EXPECT_EQ(eval("zeroText.length").toInt32(), 5);
}

// Script strings reach native code as the bytes V8's own Utf8Value gives,
// on both sides of the short-text buffer (85 units) and for texts whose
// UTF-8 form is longer than their unit count.
TEST_F(ObjectTest, ScriptStringsConvertToTheBytesOfUtf8Value) {
    se::ScopedHandleScope scope;
    const char* const expressions[] = {
        "''",
        "'a/b'",
        "'a\\u0000b'",
        "'caf\\u00e9 \\u00ff'",                       // one-byte, not ASCII
        "'\\u4e2d\\u6587'",                           // three bytes each
        "'\\ud83d\\ude00'",                           // a surrogate pair: four bytes
        "'x\\ud800y'",                                // a lone lead surrogate
        "'\\udc00'",                                  // a lone trail surrogate
        "'\\ud800'.repeat(85)",                       // the longest short text, all three-byte
        "'\\ud800'.repeat(86)",                       // one past it
        "'a'.repeat(85)",
        "'a'.repeat(86)",
        "'\\u00e9'.repeat(200) + '\\ud83d\\ude00'",   // long, mixed widths
        "'ab'.repeat(3000) + 'cd'.repeat(3000)",      // a long concatenation (cons string)
        "'\\u4e2d'.repeat(100000)",
    };
    v8::Isolate* isolate = engine->getIsolate();
    for (const char* expression : expressions) {
        // The source is compiled and run through V8 directly, not with eval(), because the raw V8
        // value is needed twice: once for Utf8Value as the reference result and once for
        // fromV8Value.
        v8::Local<v8::Context> context = isolate->GetCurrentContext();
        v8::Local<v8::Script> script =
            v8::Script::Compile(context, v8::String::NewFromUtf8(isolate, expression).ToLocalChecked())
                .ToLocalChecked();
        v8::Local<v8::Value> jsValue = script->Run(context).ToLocalChecked();
        v8::String::Utf8Value expected(isolate, jsValue);
        se::Value converted;
        se::internal::fromV8Value(isolate, jsValue, &converted);
        ASSERT_TRUE(converted.isString()) << expression;
        EXPECT_EQ(converted.toString(), std::string(*expected, static_cast<size_t>(expected.length())))
            << expression;
    }
    // A value that held a longer text before keeps only the new one.
    se::Value reused(std::string(500, 'z'));
    v8::Local<v8::Value> shortText = v8::String::NewFromUtf8Literal(isolate, "ok");
    se::internal::fromV8Value(isolate, shortText, &reused);
    EXPECT_EQ(reused.toString(), "ok");
}

TEST_F(ObjectTest, PropertiesRoundTrip) {
    se::ScopedHandleScope scope;
    se::RootedHandle object(se::Object::createPlainObject());
    EXPECT_TRUE(object->setProperty("number", se::Value(1.5)));
    EXPECT_TRUE(object->setProperty("text", se::Value("t")));
    se::Value value(7);
    EXPECT_TRUE(object->getProperty("number", &value));
    EXPECT_EQ(value.toNumber(), 1.5);
    // value still holds 1.5 from the read before, so the undefined checked next shows that a
    // failed read resets its output instead of leaving the old value there.
    EXPECT_FALSE(object->getProperty("missing", &value));
    EXPECT_TRUE(value.isUndefined());
    EXPECT_TRUE(object->deleteProperty("text"));
    EXPECT_FALSE(object->getProperty("text", &value));
}

TEST_F(ObjectTest, RootingCounts) {
    se::ScopedHandleScope scope;
    se::Object* object = se::Object::createPlainObject();
    // Unrooting an object that has no root must change nothing. If the count went to -1 here, the
    // two root() calls would bring it to 1 and the next unroot() to 0, and the isRooted() check
    // after it would fail.
    object->unroot();
    EXPECT_FALSE(object->isRooted());
    object->root();
    object->root();
    object->unroot();
    EXPECT_TRUE(object->isRooted());
    object->unroot();
    EXPECT_FALSE(object->isRooted());
    // Drops the creation reference, which this test still owns because no private data was ever
    // set on the object.
    object->decRef();
}

// An object without private data has no registered wrapper to find again, so each read makes a new
// se::Object. Identity on the script side has to be asked with strictEquals(), not by comparing
// pointers.
TEST_F(ObjectTest, PlainObjectFromScriptIsWrappedAnewEachTime) {
    se::ScopedHandleScope scope;
    eval("var shared = {};");
    se::Value first;
    se::Value second;
    ASSERT_TRUE(global()->getProperty("shared", &first));
    ASSERT_TRUE(global()->getProperty("shared", &second));
    EXPECT_NE(first.toObject(), second.toObject());
    EXPECT_TRUE(first.toObject()->strictEquals(second.toObject()));
    EXPECT_TRUE(first.isAutoRooted());
}

TEST_F(ObjectTest, TypedArraysAndBuffers) {
    se::ScopedHandleScope scope;
    // The size is given in bytes, not elements. Ten bytes hold two whole 4-byte floats, so script
    // sees a length of 2, while the buffer underneath keeps all 10 bytes.
    se::RootedHandle floats(se::Object::createTypedArray(se::Object::TypedArrayType::FLOAT32, nullptr, 10));
    ASSERT_TRUE(floats);
    EXPECT_EQ(floats->getTypedArrayType(), se::Object::TypedArrayType::FLOAT32);
    global()->setProperty("floats", se::Value(floats.get(), false));
    EXPECT_EQ(eval("floats.length").toInt32(), 2);
    EXPECT_EQ(eval("floats.buffer.byteLength").toInt32(), 10);

    EXPECT_EQ(se::Object::createTypedArray(se::Object::TypedArrayType::NONE, nullptr, 4), nullptr);
    EXPECT_TRUE(log.hasErrorLine(
        "E/jswrapper (233): Don't pass se::Object::TypedArrayType::NONE to createTypedArray API!"));
    // The clamped type is a real typed array in script, but it can't be created from native code:
    // the result is nullptr, as for NONE.
    EXPECT_EQ(se::Object::createTypedArray(se::Object::TypedArrayType::UINT8_CLAMPED, nullptr, 4), nullptr);

    const uint8_t bytes[] = {1, 2, 3, 4};
    se::RootedHandle view(se::Object::createUint8TypedArray(bytes, sizeof(bytes)));
    uint8_t* data = nullptr;
    size_t length = 0;
    ASSERT_TRUE(view->getTypedArrayData(&data, &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(memcmp(data, bytes, 4), 0);

    // With no source bytes the buffer must come back zero-filled, which the loop below checks byte
    // by byte.
    se::RootedHandle zeroed(se::Object::createArrayBufferObject(nullptr, 8));
    ASSERT_TRUE(zeroed->isArrayBuffer());
    ASSERT_TRUE(zeroed->getArrayBufferData(&data, &length));
    ASSERT_EQ(length, 8u);
    for (size_t i = 0; i < length; ++i) EXPECT_EQ(data[i], 0);

    se::Value subView;
    // The view starts 2 bytes into an 8-byte buffer and has two 2-byte elements.
    // getTypedArrayData() must therefore report 4 bytes, and a pointer 2 bytes past the start of
    // the buffer, not the buffer's own start.
    ASSERT_TRUE(engine->evalString("new Int16Array(new ArrayBuffer(8), 2, 2)", -1, &subView));
    EXPECT_EQ(subView.toObject()->getTypedArrayType(), se::Object::TypedArrayType::INT16);
    uint8_t* bufferStart = nullptr;
    ASSERT_TRUE(subView.toObject()->getTypedArrayData(&data, &length));
    EXPECT_EQ(length, 4u);
    se::Value buffer;
    subView.toObject()->getProperty("buffer", &buffer);
    // This overwrites length with the size of the whole buffer, so the view's length has to be
    // checked before it.
    buffer.toObject()->getArrayBufferData(&bufferStart, &length);
    EXPECT_EQ(data - bufferStart, 2);
}

TEST_F(ObjectTest, ArraysAndKeys) {
    se::ScopedHandleScope scope;
    se::RootedHandle array(se::Object::createArrayObject(3));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(array->setArrayElement(i, se::Value(i * 10)));
    uint32_t length = 0;
    ASSERT_TRUE(array->getArrayLength(&length));
    EXPECT_EQ(length, 3u);
    se::Value element;
    ASSERT_TRUE(array->getArrayElement(2, &element));
    EXPECT_EQ(element.toInt32(), 20);
    std::vector<std::string> keys;
    ASSERT_TRUE(array->getAllKeys(&keys));
    // The keys of an array are its indices as strings; "length" is not among them.
    EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_TRUE(array->isArray());

    se::Value object = eval("({b: 1, a: 2})");
    // Emptied first so that the comparison below sees nothing but the keys of the second object.
    keys.clear();
    ASSERT_TRUE(object.toObject()->getAllKeys(&keys));
    // Keys come in the order they were added, not sorted.
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));
}

// A sparse array claims any length up to 2^32 - 1: lists past 2^24 elements
// are refused with a line, so no binding walks or copies one that long.
TEST_F(ObjectTest, ArrayLengthsPastTheLongestListAreRefused) {
    // The rows are 2^24, the longest list taken, the first length past it, and 2^32 - 1, the
    // longest array script allows. Setting the length alone makes a sparse array, so no row
    // allocates that many elements.
    const struct {
        const char* length;
        bool taken;
    } cases[] = {{"16777216", true}, {"16777217", false}, {"4294967295", false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.length);
        se::ScopedHandleScope scope;
        // Each row looks for the refusal in the log, so a line left by the row before would make a
        // false match.
        log.clear();
        se::Value array = eval(std::string("var sparse = []; sparse.length = ") + each.length + "; sparse");
        // Starts at a value no row expects: a refused length must be written as 0, not left at 7.
        uint32_t length = 7;
        EXPECT_EQ(array.toObject()->getArrayLength(&length), each.taken);
        EXPECT_EQ(length, each.taken ? 16777216u : 0u);
        EXPECT_EQ(log.errorText.find("is longer than the 16777216 a binding takes") != std::string::npos, !each.taken)
            << log.errorText;
    }
}

TEST_F(ObjectTest, TextOfObjects) {
    se::ScopedHandleScope scope;
    struct Case {
        const char* script;
        const char* text;
    };
    const Case cases[] = {
        {"({})", "[object Object]"},
        {"new ArrayBuffer(2)", "[object ArrayBuffer]"},
        {"(function f() { return 1; })", "function f() { return 1; }"},
        {"[1, 2]", "1,2"},
        {"new Uint8Array([3, 4])", "3,4"},
    };
    // The Value returned by eval() lives until the end of the full expression, so the object it
    // holds is still there for toString().
    for (const Case& c : cases) EXPECT_EQ(eval(c.script).toObject()->toString(), c.text) << c.script;
    // A built-in counts as a native function; one written in script does not, even with an empty
    // body.
    EXPECT_TRUE(eval("Math.max").toObject()->isNativeFunction());
    EXPECT_FALSE(eval("(function () {})").toObject()->isNativeFunction());
}

TEST_F(ObjectTest, JsonObjects) {
    se::ScopedHandleScope scope;
    se::RootedHandle parsed(se::Object::createJSONObject("{\"a\": [1, 2]}"));
    ASSERT_TRUE(parsed);
    se::Value a;
    ASSERT_TRUE(parsed->getProperty("a", &a));
    EXPECT_TRUE(a.toObject()->isArray());
    // Two ways to get nullptr: text that doesn't parse, and "42", which is valid JSON but not an
    // object. Neither may leave an ERROR line, so a parse failure has to be caught inside the call
    // and not reported as a script exception.
    EXPECT_EQ(se::Object::createJSONObject("{not json"), nullptr);
    EXPECT_EQ(se::Object::createJSONObject("42"), nullptr);
    EXPECT_EQ(log.errorText.find("ERROR"), std::string::npos) << log.errorText;
}

TEST_F(ObjectTest, CallsPassArgumentsAndThis) {
    se::ScopedHandleScope scope;
    se::Value function = eval("(function (a, b) { return this.base + a + b; })");
    se::Value receiver = eval("({base: 100})");
    se::Value result;
    // 103 is 100 from the receiver plus 1 and 2, so a lost receiver or a lost argument changes the
    // sum.
    ASSERT_TRUE(function.toObject()->call(se::ValueList{se::Value(1), se::Value(2)}, receiver.toObject(), &result));
    EXPECT_EQ(result.toInt32(), 103);
}

TEST_F(ObjectTest, CallWithReleasedThisOrArgumentFailsCleanly) {
    se::Value function;
    se::Object* stale = nullptr;
    {
        se::ScopedHandleScope scope;
        function = eval("(function () {})");
        // The raw pointer keeps the creation reference, so the se::Object is still allocated after
        // the world it belonged to has gone. The last line of the test gives that reference back.
        stale = se::Object::createPlainObject();
    }
    // The block above has closed its handle scope by now, so no local handle is open while the
    // script world is taken down.
    engine->cleanup();
    log.clear();
    // The old world's objects are detached; a new world starts.
    engine->addRegisterCallback([](se::Object*) { return true; });
    ASSERT_TRUE(engine->start());
    se::ScopedHandleScope newScope;
    se::Value liveFunction = eval("var called = 0; (function () { called++; })");
    // Three released objects are tried in turn: the receiver, an argument and the function itself.
    // Each call must return false and name its own reason in the log.
    EXPECT_FALSE(liveFunction.toObject()->call(se::EmptyValueList, stale));
    EXPECT_TRUE(log.hasDebugLine("D/jswrapper (546): This object is released!"));
    // The first argument is live, so the log must name argv[1]: the arguments are checked one by
    // one and the index is counted from 0.
    EXPECT_FALSE(liveFunction.toObject()->call(se::ValueList{se::Value(1), se::Value(stale, false)}, nullptr));
    EXPECT_TRUE(log.hasDebugLine("D/jswrapper (556): se::Object::call argv[1] is released!"));
    EXPECT_FALSE(function.toObject()->call(se::EmptyValueList, nullptr));
    EXPECT_TRUE(log.hasDebugLine("D/jswrapper (532): Function object is released!"));
    // The live function never ran: the objects are checked before the call enters script.
    EXPECT_EQ(eval("called").toInt32(), 0);
    stale->decRef();
}

TEST_F(ObjectTest, PrivateDataThroughTheHolderObject) {
    se::ScopedHandleScope scope;
    int native = 0;
    se::Value plain = eval("({})");
    se::Object* object = plain.toObject();
    object->setPrivateData(&native);
    EXPECT_EQ(object->getPrivateData(), &native);
    // The pointer is also read from the V8 object itself, since native code that has no se::Object
    // at hand gets to it that way.
    EXPECT_EQ(se::internal::getPrivatePointer(engine->getIsolate(), object->getV8Object()), &native);
    EXPECT_TRUE(se::internal::hasPrivatePointer(engine->getIsolate(), object->getV8Object()));
    // The holder lies under a private key: script sees no property at all.
    global()->setProperty("bound", plain);
    // Reflect.ownKeys lists symbols and non-enumerable keys as well, so an ordinary hidden
    // property would still be found by this check.
    EXPECT_TRUE(eval("!('__cc_private_data' in bound) && Reflect.ownKeys(bound).length === 0").toBoolean());
    // The same script object comes back as the registered se::Object.
    global()->setProperty("holderTarget", plain);
    se::Value again;
    global()->getProperty("holderTarget", &again);
    EXPECT_EQ(again.toObject(), object);

    // Clearing has to undo both directions: the pointer kept on the V8 object and the map entry
    // from native to se::Object. native is a local variable, so a leftover entry would point to a
    // dead address.
    object->clearPrivateData();
    EXPECT_EQ(se::internal::getPrivatePointer(engine->getIsolate(), object->getV8Object()), nullptr);
    EXPECT_FALSE(eval("'__cc_private_data' in holderTarget").toBoolean());
    EXPECT_EQ(se::NativePtrToSeObjectMap::find(&native), se::NativePtrToSeObjectMap::end());
    // The detached holder instance is collected without touching the freed record.
    engine->collectGarbage();
}

TEST_F(ObjectTest, NativeReferencesGoThroughTheScriptFunctionsOfJsb) {
    se::ScopedHandleScope scope;
    se::RootedHandle owner(se::Object::createPlainObject());
    se::RootedHandle other(se::Object::createPlainObject());
    // Without a global jsb, and below with a jsb that lacks the function, the call returns false
    // and throws nothing.
    EXPECT_FALSE(owner->registerNativeRef(other.get()));
    eval("var jsb = {};");
    EXPECT_FALSE(owner->registerNativeRef(other.get()));
    // The stubs record their arguments and whether this is the global object. The expected text
    // ends in true for both calls, so they are made with the global as receiver, not with jsb.
    eval("var refs = [];"
         "jsb.registerNativeRef = function (a, b) { refs.push(['add', a, b, this === window]); };"
         "jsb.unregisterNativeRef = function (a, b) { refs.push(['remove', a, b, this === window]); };");
    owner->setProperty("name", se::Value("owner"));
    other->setProperty("name", se::Value("other"));
    EXPECT_TRUE(owner->registerNativeRef(other.get()));
    EXPECT_TRUE(owner->unregisterNativeRef(other.get()));
    EXPECT_EQ(eval("refs.map(r => r[0] + ':' + r[1].name + ':' + r[2].name + ':' + r[3]).join()").toString(),
              "add:owner:other:true,remove:owner:other:true");
}

TEST_F(ObjectTest, ObjectsThatOutliveTheirScriptWorldFailCleanly) {
    se::Value survivor;
    {
        se::ScopedHandleScope scope;
        // survivor is declared outside the block, so it keeps its se::Object past the handle scope
        // and past cleanup().
        survivor = eval("({a: [1, 2], f: function () {}})");
    }
    engine->cleanup();
    se::Object* object = survivor.toObject();
    se::Value value;
    uint32_t length = 7;
    std::vector<std::string> keys;
    int native = 0;
    // From here on each operation meets an object whose V8 side has gone: it must return false or
    // a neutral value without reaching into V8.
    EXPECT_FALSE(object->getProperty("a", &value));
    EXPECT_FALSE(object->setProperty("b", se::Value(1)));
    EXPECT_FALSE(object->deleteProperty("a"));
    EXPECT_FALSE(object->getArrayLength(&length));
    EXPECT_FALSE(object->getAllKeys(&keys));
    EXPECT_FALSE(object->call(se::EmptyValueList, nullptr));
    EXPECT_FALSE(object->isFunction());
    // The real text can't be asked for any more, so the plain-object text stands in for it.
    EXPECT_EQ(object->toString(), "[object Object]");
    // Private data is not taken on a detached object: the getter still gives nullptr, and clearing
    // it afterwards does no harm.
    object->setPrivateData(&native);
    EXPECT_EQ(object->getPrivateData(), nullptr);
    object->clearPrivateData();
    // The one reference left is that of survivor; cleanup() and the failed calls neither leaked
    // nor dropped any.
    EXPECT_EQ(object->getRefCount(), 1);
}

int plainFinalized = 0;
void countPlainFinalize(void*) { ++plainFinalized; }

TEST_F(ObjectTest, PlainObjectWithPrivateDataIsFinalizedOnceWhenCollectedOrCleanedUp) {
    // The counter is shared by the whole program, so it starts from 0 here in case the test is
    // repeated in one run.
    plainFinalized = 0;
    int collected = 0;
    int kept = 0;
    {
        se::ScopedHandleScope scope;
        se::Object* object = se::Object::createPlainObject();
        object->setFinalizeCallback(&countPlainFinalize);
        object->setPrivateData(&collected);
        se::Object* survivor = se::Object::createPlainObject();
        survivor->setFinalizeCallback(&countPlainFinalize);
        survivor->setPrivateData(&kept);
        // The global property is what keeps this second object alive; the first has no holder in
        // script. Neither is rooted.
        global()->setProperty("survivor", se::Value(survivor, false));
    }
    // The collection comes after the handle scope has closed, because the local handles inside it
    // would keep both objects alive.
    engine->collectGarbage();
    EXPECT_EQ(plainFinalized, 1);
    EXPECT_EQ(se::NativePtrToSeObjectMap::find(&collected), se::NativePtrToSeObjectMap::end());
    EXPECT_NE(se::NativePtrToSeObjectMap::find(&kept), se::NativePtrToSeObjectMap::end());
    engine->cleanup();
    // One finalizer call comes from the collection and one from cleanup(). A third would mean that
    // the collected object was finalized again.
    EXPECT_EQ(plainFinalized, 2);
}

int thingFinalized = 0;
// Deletes the native, so a Thing must be bound to an int made with new, never to a local one.
void finalizeThing(void* native) {
    ++thingFinalized;
    delete static_cast<int*>(native);
}

class BoundObjectTest : public EngineTest {
protected:
    // The restart test calls this again after cleanup(), so it has to leave a complete state each
    // time: a running engine, a counter at 0 and a class made in the new script world.
    void SetUp() override {
        EngineTest::SetUp();
        thingFinalized = 0;
        se::ScopedHandleScope scope;
        thingClass = se::ScriptClass::create("Thing", global(), nullptr, nullptr);
        ASSERT_NE(thingClass, nullptr);
        thingClass->defineFinalizeFunction(&finalizeThing);
        ASSERT_TRUE(thingClass->install());
    }

    // A new instance bound to a fresh native; the creation reference belongs to the map entry.
    se::Object* makeBoundThing(int* native) {
        se::Object* object = se::Object::createObjectWithClass(thingClass);
        object->setPrivateData(native);
        return object;
    }

    se::ScriptClass* thingClass = nullptr;
};

TEST_F(BoundObjectTest, PrivateDataThroughTheInternalField) {
    se::ScopedHandleScope scope;
    int* native = new int(5);
    se::Object* object = makeBoundThing(native);
    // An object of a script class keeps its native in an internal field, so it needs no holder
    // object. The check for "__cc_private_data" below confirms that no property of that name shows
    // up.
    EXPECT_EQ(object->getV8Object()->InternalFieldCount(), se::ScriptClass::kInternalFieldCount);
    EXPECT_EQ(object->getHandleWrap().unwrap(engine->getIsolate()), native);
    EXPECT_FALSE(object->getV8Object()
                     ->Has(engine->getContext(), v8::String::NewFromUtf8Literal(engine->getIsolate(), "__cc_private_data"))
                     .FromJust());
    se::Object* found = se::Object::findObjectByNativePointer(native);
    EXPECT_EQ(found, object);
    // The lookup hands out a reference of its own, which is given back here; the pointer stays
    // valid through the map entry's reference.
    found->decRef();
    global()->setProperty("thing", se::Value(object, false));
    se::Value back;
    global()->getProperty("thing", &back);
    EXPECT_EQ(back.toObject(), object);
}

TEST_F(BoundObjectTest, WeakObjectIsCollectedAndFinalizedOnceAcrossARestart) {
    // The second round repeats everything in a restarted engine, so state left over from the first
    // world would show as a wrong count or map size.
    for (int round = 0; round < 2; ++round) {
        {
            se::ScopedHandleScope scope;
            makeBoundThing(new int(round));
            EXPECT_EQ(se::NativePtrToSeObjectMap::size(), 1u);
        }
        engine->collectGarbage();
        EXPECT_EQ(thingFinalized, 1) << "round " << round;
        EXPECT_EQ(se::NativePtrToSeObjectMap::size(), 0u);
        // Another collection and a cleanup follow a finalizer that has already run; the count must
        // stay at 1, or the int would be deleted twice.
        engine->collectGarbage();
        engine->cleanup();
        EXPECT_EQ(thingFinalized, 1) << "round " << round;
        // Starts the engine again and sets the counter back to 0, which is why both rounds expect
        // 1. After the last round it leaves a running engine for TearDown.
        SetUp();
    }
}

TEST_F(BoundObjectTest, RootedObjectSurvivesCollectionAndIsFinalizedAtCleanup) {
    int* native = new int(1);
    se::Object* object = nullptr;
    {
        se::ScopedHandleScope scope;
        object = makeBoundThing(native);
        object->root();
    }
    engine->collectGarbage();
    EXPECT_EQ(thingFinalized, 0);
    // The reference added here keeps the se::Object itself alive through cleanup(). The count is 2
    // before it, cleanup() drops the one of the map entry, and the remaining 1 is released at the
    // end.
    object->incRef();
    engine->cleanup();
    // A root holds off the collector but not cleanup(), which finalizes the object all the same.
    EXPECT_EQ(thingFinalized, 1);
    // Detached from V8: releasing it makes no V8 call.
    EXPECT_EQ(object->getRefCount(), 1);
    object->decRef();
}

TEST_F(BoundObjectTest, ObjectHeldOnlyByScriptSurvivesCollection) {
    {
        se::ScopedHandleScope scope;
        se::Object* object = makeBoundThing(new int(2));
        // No root is set: the property in script is enough to keep the object, and its native,
        // through a collection. Once the property is null, the next collection finalizes it.
        global()->setProperty("kept", se::Value(object, false));
    }
    engine->collectGarbage();
    EXPECT_EQ(thingFinalized, 0);
    eval("kept = null;");
    engine->collectGarbage();
    EXPECT_EQ(thingFinalized, 1);
}

} // namespace
} // namespace kestrel::test
