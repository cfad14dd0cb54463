#pragma once
// The canvas classes of "jsb" registered in a test engine, the buffers that
// script received, and report lines matched with their shared line number.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "scripting/auto/CanvasBindings.h"
#include "scripting/kit/ClassRegister.h"
#include "scripting/manual/CanvasManualBindings.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "text/CanvasRenderingContext2D.h"

namespace kestrel::test {

class CanvasScriptTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        JSBTypeRegistry::init();
        se::ScopedHandleScope scope;
        jsb = kit::namespaceObject(global(), "jsb");
        kit::registerModule(global(), "jsb",
                            {registerCanvasGradientClass, registerCanvasRenderingContext2DClass});
        registerCanvasManualMembers(global());
        // What the script adapter does: keep the attached object on its owner.
        run("jsb.registerNativeRef = function (owner, target) {"
            "  (owner.__nativeRefs || (owner.__nativeRefs = [])).push(target); };");
        log.clear();
    }
    void TearDown() override {
        jsb.setUndefined();
        EngineTest::TearDown();
        JSBTypeRegistry::destroy();
    }

    se::Value run(const std::string& text) {
        se::ScopedHandleScope scope;
        return eval(text);
    }

    // The bytes of the typed array held by the global variable, or nothing
    // when it holds no typed array.
    std::vector<uint8_t> bytesOf(const char* variable) {
        se::ScopedHandleScope scope;
        se::Value value;
        uint8_t* data = nullptr;
        size_t length = 0;
        if (!global()->getProperty(variable, &value) || !value.isObject() ||
            !value.toObject()->getTypedArrayData(&data, &length)) {
            return {};
        }
        return std::vector<uint8_t>(data, data + length);
    }

    static std::vector<uint8_t> bytesOf(const kestrel::CanvasRenderingContext2D& canvas) {
        const kestrel::Data& data = canvas.getPixelBuffer();
        return std::vector<uint8_t>(data.bytes(), data.bytes() + data.length());
    }

    // The whole error log matches the lines, each of the form
    // "E/jswrapper (@): <text>", where every "@" stands for one and the same
    // line number and "%" for the binding's source path.
    void expectReport(const std::vector<std::string>& lines) const {
        std::string pattern;
        bool lineSeen = false;
        for (const std::string& line : lines) {
            const std::string full = "E/jswrapper (@): " + line;
            for (const char c : full) {
                if (c == '@') {
                    pattern += lineSeen ? "\\1" : "(\\d+)";
                    lineSeen = true;
                } else if (c == '%') {
                    pattern += "[^,:]+";
                } else if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
                    pattern += std::string("\\") + c;
                } else {
                    pattern += c;
                }
            }
        }
        EXPECT_TRUE(std::regex_match(log.errorText, std::regex(pattern))) << log.errorText;
    }

    se::Value jsb;
};

} // namespace kestrel::test
