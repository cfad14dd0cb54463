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

} // namespace kestrel::test
