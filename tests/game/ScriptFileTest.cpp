// Script files and modules: the compiled companion (encrypted, and gzipped,
// by the test itself) preferred over the plain script, its failures, module
// caching, relative requires, the requireModule rewrite, and module folders
// whose names hold script syntax.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <zlib.h>

#include "tests/support/TemporaryTree.h"
#include "files/Xxtea.h"
#include "scripting/manual/ScriptFiles.h"
#include "tests/scripting/EngineFixture.h"

namespace kestrel::test {
namespace {

// Compresses in a single deflate call, which can finish only because the output buffer is sized to
// the worst case beforehand.
std::string gzipped(const std::string& text) {
    z_stream stream{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own zlib wrapper.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after deflateInit2, so it takes the chosen wrapper and level into
    // account.
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the oversized buffer down to the bytes written. It has to happen before deflateEnd,
    // while the stream still holds its totals.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The key comes by value because xxtea_encrypt takes a mutable pointer, and key.data() gives one
// only on a copy of our own.
std::string encrypted(const std::string& bytes, std::string key) {
    uint32_t length = 0;
    unsigned char* cipher =
        xxtea_encrypt(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                      static_cast<uint32_t>(bytes.size()), reinterpret_cast<unsigned char*>(key.data()),
                      static_cast<uint32_t>(key.size()), &length);
    // Copied by explicit length, since cipher bytes may include zeros that would end a C string
    // early. The buffer belongs to the caller and is freed straight after.
    std::string out(reinterpret_cast<char*>(cipher), length);
    std::free(cipher);
    return out;
}

class ScriptFileTest : public EngineTest {
protected:
    // Resets the state that outlives a test. CompanionUnderTheConfiguredKey leaves its key set, so
    // without the reset here later tests would decrypt with it. The log is cleared last, so that
    // only messages from the test body are checked.
    void SetUp() override {
        EngineTest::SetUp();
        setScriptDecryptKey("");
        installScriptFileDelegate();
        clearModuleCache();
        log.clear();
    }
    // The cached exports are script objects, so the cache is emptied before the base teardown
    // runs.
    void TearDown() override {
        clearModuleCache();
        EngineTest::TearDown();
    }

    // Runs a script file and gives the global "result" it leaves.
    std::string runAndReadResult(const std::string& path) {
        se::ScopedHandleScope scope;
        // The marker is set anew for each run. A script that fails to load then reads as 'nothing
        // ran' and not as the result of the run before it.
        eval("var result = 'nothing ran';");
        runScriptFile(path, nullptr);
        return eval("result").toString();
    }

    // Opens no handle scope of its own; the tests that call it open one first and keep it while
    // they use the exports. A failed load marks the test failed but does not stop it.
    se::Value loadModule(const std::string& path, const std::string& directory = "") {
        se::Value exports;
        EXPECT_TRUE(doModuleRequire(path, &exports, directory)) << path << log.errorText;
        return exports;
    }

    TemporaryTree folder;
};

// The last dot counts wherever it stands, even in a folder name: "dir.v2/file" is cut to "dir" and
// becomes "dir.jsc". A path without a dot, or with its only dot at the very start, gets the
// extension appended.
TEST_F(ScriptFileTest, CompanionPathReplacesTheLastExtension) {
    const struct {
        const char* path;
        const char* companion;
    } cases[] = {
        {"main.js", "main.jsc"},
        {"jsb-adapter/jsb-builtin.js", "jsb-adapter/jsb-builtin.jsc"},
        {"noext", "noext.jsc"},
        {".hidden", ".hidden.jsc"},
        {"dir.v2/file", "dir.jsc"},
    };
    for (const auto& each : cases) EXPECT_EQ(compiledScriptPath(each.path), each.companion) << each.path;
}

// The second pass overwrites the same companion with a gzipped script. Nothing in the file name
// tells the two apart, so the loader has to go by the content.
TEST_F(ScriptFileTest, CompiledCompanionIsPreferredPlainOrGzipped) {
    const std::string plain = folder.write("main.js", "result = 'plain';");
    for (const bool gzip : {false, true}) {
        const std::string script = gzip ? gzipped("result = 'compiled gzip';") : "result = 'compiled';";
        // Compression comes first and encryption second, so the loader must decrypt before it can
        // inflate.
        folder.write("main.jsc", encrypted(script, std::string(16, '\0')));
        EXPECT_EQ(runAndReadResult(plain), gzip ? "compiled gzip" : "compiled");
    }
    // With the companion gone the same path runs the plain script, which shows that the choice is
    // made on every run and not remembered.
    std::remove(folder.path("main.jsc").c_str());
    EXPECT_EQ(runAndReadResult(plain), "plain");
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(ScriptFileTest, CompanionUnderTheConfiguredKey) {
    setScriptDecryptKey("game-secret-key!");
    const std::string plain = folder.write("keyed.js", "result = 'plain';");
    folder.write("keyed.jsc", encrypted("result = 'keyed';", "game-secret-key!"));
    EXPECT_EQ(runAndReadResult(plain), "keyed");
}

// Covers two stages of failure: text that is no cipher at all, and a cipher that decrypts to the
// two gzip marker bytes followed by something that cannot be inflated. Both end in the same
// message, which names the companion, and neither script runs.
TEST_F(ScriptFileTest, UndecryptableCompanionNeverFallsBackToThePlainFile) {
    const std::string plain = folder.write("main.js", "result = 'plain';");
    for (const std::string& companion :
         {std::string("not a cipher"), encrypted(std::string("\x1f\x8b") + "broken gzip", std::string(16, '\0'))}) {
        folder.write("main.jsc", companion);
        // Without this the message from the first companion would satisfy the check for the
        // second.
        log.clear();
        EXPECT_EQ(runAndReadResult(plain), "nothing ran");
        EXPECT_NE(log.errorText.find("Can't decrypt code for " + folder.path("main.jsc")), std::string::npos)
            << log.errorText;
    }
}

// The message names the plain path that was asked for, not the companion tried in its place.
TEST_F(ScriptFileTest, MissingScriptIsLogged) {
    EXPECT_EQ(runAndReadResult(folder.path("absent.js")), "nothing ran");
    EXPECT_NE(log.errorText.find("ScriptEngine::onGetStringFromFile " + folder.path("absent.js") +
                                 " not found, possible missing file.\n"),
              std::string::npos);
}

TEST_F(ScriptFileTest, DataReaderGivesTheDecryptedBytes) {
    const std::string plain = folder.write("data.js", "plain bytes");
    folder.write("data.jsc", encrypted(gzipped("inflated bytes"), std::string(16, '\0')));
    std::string seen;
    int calls = 0;
    // The callback has run by the time the call returns, so the checks below need no waiting.
    engine->getFileDelegate().onGetDataFromFile(plain, [&](const uint8_t* bytes, size_t length) {
        seen.assign(reinterpret_cast<const char*>(bytes), length);
        ++calls;
    });
    EXPECT_EQ(seen, "inflated bytes");
    EXPECT_EQ(calls, 1);
    // Asked about the plain path, the delegate answers with the companion's, the file whose bytes
    // it really reads.
    EXPECT_EQ(engine->getFileDelegate().onGetFullPath(plain), folder.path("data.jsc"));
    EXPECT_TRUE(engine->getFileDelegate().onCheckFileExist(plain));
}

TEST_F(ScriptFileTest, ModuleIsEvaluatedOnceAndCachedByFullPath) {
    se::ScopedHandleScope scope;
    eval("var loads = 0;");
    folder.write("lib/counter.js", "loads++; exports.name = 'counter';");
    const se::Value first = loadModule(folder.path("lib/counter"));
    // Spelled with its extension this time. Both spellings resolve to one full path, so the same
    // exports object comes back and loads stays at 1.
    const se::Value second = loadModule(folder.path("lib/counter.js"));
    ASSERT_TRUE(first.isObject());
    EXPECT_TRUE(first.toObject()->strictEquals(second.toObject()));
    EXPECT_EQ(eval("loads").toInt32(), 1);
    // A load leaves no exports behind in the global module object, where the next module could
    // pick them up.
    EXPECT_TRUE(eval("module.exports === undefined").toBoolean());
    clearModuleCache();
    loadModule(folder.path("lib/counter"));
    EXPECT_EQ(eval("loads").toInt32(), 2);
}

TEST_F(ScriptFileTest, ModuleExportsEitherWay) {
    se::ScopedHandleScope scope;
    folder.write("assigns.js", "module.exports = { kind: 'assigned' };");
    folder.write("adds.js", "exports.kind = 'added';");
    global()->setProperty("a", loadModule(folder.path("assigns")));
    global()->setProperty("b", loadModule(folder.path("adds")));
    EXPECT_EQ(eval("a.kind + ' ' + b.kind").toString(), "assigned added");
}

// 'lib' resolves to the index.js of a folder and 'util' to a file beside main.js. The rewrite of
// requireModule must match the whole name, or myrequireModule would be changed too.
TEST_F(ScriptFileTest, RelativeRequiresFromTheModuleFolder) {
    se::ScopedHandleScope scope;
    folder.write("scripts/lib/index.js", "exports.from = 'index';");
    folder.write("scripts/util.js", "exports.from = 'util';");
    folder.write("scripts/main.js",
                 "var lib = requireModule('lib'); var util = requireModule('util');"
                 "function myrequireModule(x) { return 'untouched ' + x; }"
                 "exports.text = lib.from + ' ' + util.from + ' ' + myrequireModule('z') + ' ' + currentScriptDir;");
    // Must come before the load, because main.js calls requireModule while it is being evaluated.
    defineScriptLoaders(engine->getGlobalObject());
    global()->setProperty("m", loadModule(folder.path("scripts/main")));
    EXPECT_EQ(eval("m.text").toString(), "index util untouched z " + folder.path("scripts"));
}

// The first load throws and returns false. The second evaluates the file again, giving "2:1"; had
// the failure been cached, attempts would have stayed at 1.
TEST_F(ScriptFileTest, FailedModuleIsNotCachedAsLoaded) {
    se::ScopedHandleScope scope;
    eval("var attempts = 0;");
    folder.write("flaky.js", "attempts++; if (attempts === 1) throw new Error('first load fails'); exports.ok = 1;");
    se::Value exports;
    EXPECT_FALSE(doModuleRequire(folder.path("flaky"), &exports, ""));
    global()->setProperty("second", loadModule(folder.path("flaky")));
    EXPECT_EQ(eval("attempts + ':' + second.ok").toString(), "2:1");
}

TEST_F(ScriptFileTest, FolderNameWithScriptSyntaxStaysOneString) {
    se::ScopedHandleScope scope;
    eval("var injected = false;");
    // The quote would close a single-quoted string and let the assignment run if the folder were
    // pasted into script unescaped. The backslash, double quote and line break must also come back
    // unchanged in currentScriptDir.
    const std::string strangeFolder = "o'); injected = true; ('\\x\"\n";
    folder.write(strangeFolder + "/mod.js", "exports.dir = currentScriptDir;");
    global()->setProperty("m", loadModule(folder.path(strangeFolder + "/mod")));
    EXPECT_FALSE(eval("injected").toBoolean());
    EXPECT_EQ(eval("m.dir").toString(), folder.path(strangeFolder));
}

TEST_F(ScriptFileTest, RequireEvaluatesEveryTime) {
    se::ScopedHandleScope scope;
    eval("var runs = 0;");
    const std::string path = folder.write("again.js", "runs++; runs * 10;");
    defineScriptLoaders(engine->getGlobalObject());
    // Each call gives the value of the script's last expression: 10, then 20, so 30 in all. A
    // cached result would add up to 20.
    EXPECT_EQ(eval("require('" + path + "') + require('" + path + "')").toInt32(), 30);
    log.clear();
    eval("require()");
    EXPECT_NE(log.errorText.find("wrong number of arguments: 0, was expecting 1"), std::string::npos);
    EXPECT_NE(log.errorText.find("Failed to invoke require"), std::string::npos);
}

// The message repeats the path as the caller wrote it, without an extension, and the exports value
// is left untouched.
TEST_F(ScriptFileTest, MissingModuleReportsAnEmptyBuffer) {
    se::Value exports;
    EXPECT_FALSE(doModuleRequire(folder.path("nowhere"), &exports, folder.path("dir")));
    EXPECT_TRUE(exports.isUndefined());
    EXPECT_NE(log.errorText.find("doModuleRequire " + folder.path("nowhere") + ", buffer is empty!"),
              std::string::npos);
}

} // namespace
} // namespace kestrel::test
