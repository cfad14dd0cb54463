#pragma once
// Starts the script engine without a window for each test and cleans it up
// afterwards; captures the script log line by line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/JSBTypeRegistry.h"

namespace kestrel::test {

class CapturedScriptLog {
public:
    CapturedScriptLog() {
        se::setScriptLogSink([this](FILE* stream, std::string_view piece) {
            (stream == stderr ? errorText : debugText).append(piece);
            pieces.emplace_back(piece);
        });
    }
    ~CapturedScriptLog() { se::setScriptLogSink(nullptr); }

    bool hasDebugLine(const std::string& line) const { return contains(debugText, line + "\n"); }
    bool hasErrorLine(const std::string& line) const { return contains(errorText, line + "\n"); }
    void clear() {
        debugText.clear();
        errorText.clear();
        pieces.clear();
    }

    std::string debugText;
    std::string errorText;
    std::vector<std::string> pieces;

private:
    static bool contains(const std::string& text, const std::string& line) {
        return ("\n" + text).find("\n" + line) != std::string::npos;
    }
};

// The outcome of a call, its value left in the script variable `result`,
// whose arguments ran script that freed what the call uses: with a refusal,
// the log carries that line and `result` is undefined; without one, nothing
// was logged and the script condition `check` holds.
template <typename Eval>
void expectRefusedOrDone(Eval&& eval, const CapturedScriptLog& log, const char* refusal, const char* check) {
    if (refusal) {
        EXPECT_NE(log.errorText.find(refusal), std::string::npos) << log.errorText;
        EXPECT_TRUE(eval("result === undefined").toBoolean());
    } else {
        EXPECT_EQ(log.errorText, "");
        EXPECT_TRUE(eval(check).toBoolean()) << check;
    }
}

// The keys of the object's own properties (array indices among them) whose
// values are script objects still bound to a native. After script freed
// what those values stand for, none may be left: a binding that made one of
// them after the free carries a pointer to freed memory.
inline std::vector<std::string> keysOfBoundValues(const se::Value& value) {
    std::vector<std::string> bound;
    std::vector<std::string> keys;
    if (!value.isObject() || !value.toObject()->getAllKeys(&keys)) return bound;
    for (const std::string& key : keys) {
        se::Value property;
        if (value.toObject()->getProperty(key.c_str(), &property) && property.isObject() &&
            property.toObject()->getPrivateData() != nullptr)
            bound.push_back(key);
    }
    return bound;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = se::ScriptEngine::getInstance();
        engine->addRegisterCallback([](se::Object*) { return true; });
        ASSERT_TRUE(engine->start());
    }
    void TearDown() override { engine->cleanup(); }

    // Evaluates script text that must succeed and returns its value.
    se::Value eval(const std::string& text) {
        se::Value result;
        EXPECT_TRUE(engine->evalString(text.c_str(), -1, &result)) << text;
        return result;
    }
    se::Object* global() const { return engine->getGlobalObject(); }

    CapturedScriptLog log;
    se::ScriptEngine* engine = nullptr;
};

// An engine test whose bound classes note their types in the kit's registry,
// emptied after the engine; `run` evaluates in a handle scope of its own.
class KitEngineTest : public EngineTest {
protected:
    void TearDown() override {
        EngineTest::TearDown();
        ::JSBTypeRegistry::destroy();
    }
    se::Value run(const std::string& text) {
        se::ScopedHandleScope scope;
        return eval(text);
    }
};

} // namespace kestrel::test
