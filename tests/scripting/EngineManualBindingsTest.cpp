// The hand-written engine bindings from script: PlistParser.getInstance and
// parse, sys.localStorage (also across a script restart), listFilesRecursively
// and jsb.onError, over a temporary writable folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "EngineFixture.h"
#include "NestedValueScript.h"
#include "files/FileUtils.h"
#include "scripting/auto/EngineBindings.h"
#include "scripting/manual/EngineManualBindings.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "tests/support/NativeLogRecorder.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

// Exercises the hand-written bindings from script: plist parsing and writing, local storage,
// recursive listing and the error callback. This function registers the generated classes first,
// because the hand-written members are added to them, and as a free function it also serves as the
// register callback of a restart. Each test points FileUtils at a temporary writable folder before
// registration, since local storage is created there. Results are checked through script values,
// the script log for refused calls and, for plist readers, the native log.
bool registerEngineModules(se::Object* global) {
    registerEngineBindings(global);
    return registerEngineManualBindings(global);
}

class EngineManualBindingsTest : public EngineTest {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("kestrel-manual-bindings-" + std::to_string(::getpid()));
        fs::remove_all(root);
        // Not made here: registering local storage makes the writable folder.
        FileUtils::getInstance()->setWritablePath((root / "writable").string() + "/");
        EngineTest::SetUp();
        JSBTypeRegistry::init();
        // Stays open to the end of the set-up, because registration creates script objects.
        se::ScopedHandleScope scope;
        registerEngineModules(global());
        log.clear();
    }
    // The folder goes last, because local storage keeps its file in there while the engine is up.
    void TearDown() override {
        EngineTest::TearDown();
        JSBTypeRegistry::destroy();
        fs::remove_all(root);
    }

    // A script restart: clean-up, then a start that registers the modules again.
    void restart() {
        engine->cleanup();
        // Start runs the callback, so it is added before it. SetUp instead registers by hand after
        // the start. Script variables do not survive a restart, and a failed assertion here leaves
        // only this function, not the calling test.
        engine->addRegisterCallback(&registerEngineModules);
        ASSERT_TRUE(engine->start());
    }
    se::Value run(const std::string& text) {
        se::ScopedHandleScope scope;
        return eval(text);
    }
    std::string runText(const std::string& text) { return run(text).toString(); }
    // The text travels as a global property instead of being pasted into the script, so its
    // quotes, backslashes and line breaks need no escaping. A parse that yields null comes back as
    // the text "null".
    std::string parsedAsJson(const std::string& plist) {
        se::ScopedHandleScope scope;
        se::Value text(plist);
        global()->setProperty("plistText", text);
        return eval("JSON.stringify(jsb.PlistParser.getInstance().parse(plistText))").toString();
    }

    fs::path root;
};

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

TEST_F(EngineManualBindingsTest, HandWrittenMembersJoinTheGeneratedClasses) {
    struct Case {
        const char* owner;
        const char* member;
    };
    const Case cases[] = {
        {"jsb.PlistParser", "getInstance"},           {"jsb.PlistParser.prototype", "parse"},
        {"jsb.Device", "getDeviceMotionValue"},       {"jsb.FileUtils.prototype", "listFilesRecursively"},
        {"jsb", "onError"},                           {"sys.localStorage", "getItem"},
        {"sys.localStorage", "removeItem"},           {"sys.localStorage", "setItem"},
        {"sys.localStorage", "clear"},                {"sys.localStorage", "key"},
        {"jsb.CanvasRenderingContext2D.prototype", "_setPremultiply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.owner) + "." + c.member);
        EXPECT_EQ(runText(std::string("typeof ") + c.owner + "." + c.member), "function");
    }
    // The assignment raises no error but has no effect: the length still reads 0, the number of
    // stored items.
    run("sys.localStorage.length = 9;");
    EXPECT_EQ(run("sys.localStorage.length").toInt32(), 0);
}

TEST_F(EngineManualBindingsTest, DeviceMotionIsOneArrayOfNineZerosPerScriptWorld) {
    run("var motion = jsb.Device.getDeviceMotionValue();");
    EXPECT_EQ(runText("Array.isArray(motion) && motion.join(',')"), "0,0,0,0,0,0,0,0,0");
    run("motion[0] = 5;");
    // The call on the left runs first and refills the shared array, so the 5 written by script is
    // 0 again when the right side reads it.
    EXPECT_TRUE(run("jsb.Device.getDeviceMotionValue() === motion && motion[0] === 0").toBoolean());
    // The array belongs to the script world that made it; after a restart the call has to produce
    // one for the new world.
    restart();
    EXPECT_EQ(runText("jsb.Device.getDeviceMotionValue().join(',')"), "0,0,0,0,0,0,0,0,0");
}

// Calls the converter directly, without script, to show that the tabs and line breaks between
// elements do not reach the JSON.
TEST_F(EngineManualBindingsTest, PlistTextBecomesCompactJson) {
    EXPECT_EQ(plistToJsonText(plist("<dict>\n\t<key>a</key>\n\t<integer>1</integer>\n\t<key>b</key>\n\t<array>\n"
                                    "\t\t<string>x</string>\n\t\t<true/>\n\t</array>\n</dict>")),
              "{\"a\":1,\"b\":[\"x\",true]}");
}

// The plist is turned into JSON text and then parsed, so quotes, backslashes, line breaks and tabs
// in strings, and quotes in keys, must be escaped on the way or the parse would fail. Text that
// ends up as invalid JSON gives null.
TEST_F(EngineManualBindingsTest, ParseGivesTheObjectThePlistDescribes) {
    struct Case {
        std::string body;
        std::string json;
    };
    const Case cases[] = {
        {"<dict><key>a</key><integer>1</integer><key>b</key><array><string>x</string><true/></array></dict>",
         "{\"a\":1,\"b\":[\"x\",true]}"},
        {"<dict/>", "{}"},
        {"<dict><key>n</key><dict><key>r</key><real>2.5</real><key>f</key><false/></dict></dict>",
         "{\"n\":{\"r\":2.5,\"f\":false}}"},
        {"<dict><key>q</key><string>say &quot;hi&quot; \\ back</string></dict>", "{\"q\":\"say \\\"hi\\\" \\\\ back\"}"},
        {"<dict><key>lines</key><string>one\ntwo\tthree</string></dict>", "{\"lines\":\"one\\ntwo\\tthree\"}"},
        {"<dict><key>k&quot;</key><string></string></dict>", "{\"k\\\"\":\"\"}"},
        // Date and data elements give no value, so the text is not JSON.
        {"<dict><key>d</key><date>2020-01-01T00:00:00Z</date></dict>", "null"},
        {"<dict><key>broken</key>", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(parsedAsJson(plist(c.body)), c.json);
    }
    // Holds for the two null rows as well: a plist that cannot be converted leaves the script
    // error log empty.
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

// The plist writers of jsb.FileUtils with the kind of value each takes.
struct PlistWriter {
    const char* name;
    // True if the outermost value must be an array, false if it must be an object; the tests use
    // it to pair each writer with fitting values.
    bool takesArray;
};
constexpr PlistWriter plistWriters[] = {
    {"writeValueMapToFile", false}, {"writeToFile", false}, {"writeValueVectorToFile", true}};

// A value that contains itself would have no end when written, and the cycle may pass through a
// nested array or object, as in `o.list[1].back = o`. Depth is limited to 96 levels: 97 is the
// first depth refused, 40000 lies far beyond it. Each writer meets four of the eight rows.
TEST_F(EngineManualBindingsTest, PlistWritersRefuseValuesThatHoldThemselvesOrNestTooDeep) {
    run(nestedValueScript);
    run("var fu = jsb.FileUtils.getInstance(); var path = fu.getWritablePath() + 'refused.plist';");
    struct Case {
        const char* value;
        bool isArray;
        const char* reason;
    };
    const Case cases[] = {
        {"(function () { var o = {a: 1}; o.self = o; return o; })()", false, "it holds itself"},
        {"(function () { var o = {list: [1, {}]}; o.list[1].back = o; return o; })()", false, "it holds itself"},
        {"(function () { var a = [1]; a.push(a); return a; })()", true, "it holds itself"},
        {"(function () { var a = [{}]; a[0].list = a; return a; })()", true, "it holds itself"},
        {"nest(40000, 'o')", false, "its arrays and objects nest deeper than 96 levels"},
        {"nest(40000, 'a')", true, "its arrays and objects nest deeper than 96 levels"},
        {"nest(97, 'oa')", false, "its arrays and objects nest deeper than 96 levels"},
        {"nest(97, 'ao')", true, "its arrays and objects nest deeper than 96 levels"},
    };
    for (const PlistWriter& writer : plistWriters) {
        for (const Case& c : cases) {
            // A value of the wrong outer kind could be refused for that alone, which would hide
            // the reason under test.
            if (c.isArray != writer.takesArray) continue;
            SCOPED_TRACE(std::string(writer.name) + " " + c.value);
            log.clear();
            EXPECT_TRUE(run("fu." + std::string(writer.name) + "(" + c.value + ", path)").isUndefined());
            EXPECT_NE(log.errorText.find(std::string("Convert parameter to Value failed: ") + c.reason + "!\n"),
                      std::string::npos)
                << log.errorText;
            EXPECT_NE(log.errorText.find("js_engine_FileUtils_" + std::string(writer.name) +
                                         " : Error processing arguments"),
                      std::string::npos)
                << log.errorText;
            // No call in this test may succeed, so the path stays free throughout: a refused value
            // must not leave even a partial file.
            EXPECT_FALSE(run("fu.isFileExist(path)").toBoolean());
        }
    }
}

// Takes the writers' limit from the other side: 96 levels must be written and come back equal
// through every reader used here, and the same document with one more container around it, 97
// levels, must be refused by each of them.
TEST_F(EngineManualBindingsTest, EveryPlistReaderReadsBackTheDeepestNestingWrittenAndNamesADeeperDocument) {
    run(nestedValueScript);
    run("var fu = jsb.FileUtils.getInstance(); var path = fu.getWritablePath() + 'deep.plist';"
        "var deeperPath = fu.getWritablePath() + 'deeper.plist'; var parser = jsb.PlistParser.getInstance();");
    for (const PlistWriter& writer : plistWriters) {
        for (const char* kinds : {"oa", "ao", "o", "a"}) {
            // The first letter gives the outermost kind, so the map writers run with "oa" and "o"
            // and the array writer with "ao" and "a".
            if ((kinds[0] == 'a') != writer.takesArray) continue;
            SCOPED_TRACE(std::string(writer.name) + " " + kinds);
            // A new recorder per round, so the line count further down covers only this round's
            // readers. They report to the native log, not to the script log.
            NativeLogRecorder nativeLog;
            log.clear();
            run("var value = nest(96, '" + std::string(kinds) + "');");
            ASSERT_TRUE(run("fu." + std::string(writer.name) + "(value, path)").toBoolean());
            // The written text is kept for the readers that take text rather than a path, and as
            // the base of the deeper document.
            run("var text = fu.getStringFromFile(path);");
            if (writer.takesArray) {
                EXPECT_TRUE(run("same(fu.getValueVectorFromFile(path), value)").toBoolean());
            } else {
                EXPECT_TRUE(run("same(fu.getValueMapFromFile(path), value)").toBoolean());
                EXPECT_TRUE(run("same(fu.getValueMapFromData(text, text.length), value)").toBoolean());
            }
            EXPECT_TRUE(run("same(parser.parse(text), value)").toBoolean());
            EXPECT_EQ(log.errorText, "");
            EXPECT_EQ(nativeLog.text(), "");

            // One level more around the same document.
            const std::string tag = writer.takesArray ? "array" : "dict";
            const std::string key = writer.takesArray ? "" : "<key>outer</key>";
            // Puts the extra container directly inside the plist element; in a dictionary it needs
            // a key before its value. The replacement matches the opening tag literally, so a
            // writer that spelled the tag differently would leave the text unchanged and the
            // checks below would fail.
            run("var deeper = text.replace('<plist version=\"1.0\">', '<plist version=\"1.0\"><" + tag + ">" + key +
                "').replace('</plist>', '</" + tag + "></plist>');"
                "fu.writeStringToFile(deeper, deeperPath);");
            if (writer.takesArray) {
                // The FileUtils readers answer a refused document with an empty container, the
                // parser with null.
                EXPECT_EQ(runText("JSON.stringify(fu.getValueVectorFromFile(deeperPath))"), "[]");
            } else {
                EXPECT_EQ(runText("JSON.stringify(fu.getValueMapFromFile(deeperPath))"), "{}");
                EXPECT_EQ(runText("JSON.stringify(fu.getValueMapFromData(deeper, deeper.length))"), "{}");
            }
            EXPECT_TRUE(run("parser.parse(deeper) === null").toBoolean());
            const std::vector<std::string> lines = nativeLog.lines();
            // One line per refused read: file and parser make 2 for arrays, file, data and parser
            // make 3 for dictionaries. It is an assertion because the lines are indexed next, in
            // the order of the calls.
            ASSERT_EQ(lines.size(), writer.takesArray ? 2u : 3u) << nativeLog.text();
            EXPECT_NE(lines[0].find(" " + runText("deeperPath") + " not read: "), std::string::npos) << lines[0];
            if (!writer.takesArray) EXPECT_NE(lines[1].find(" plist data not read: "), std::string::npos) << lines[1];
            EXPECT_NE(lines.back().find(" plist text not read: "), std::string::npos) << lines.back();
            for (const std::string& line : lines) EXPECT_NE(line.find(" nest deeper than "), std::string::npos) << line;
        }
    }
}

// Both a missing and a surplus argument to `parse` are refused by count, before the text matters.
// After the restart a successful `init` shows that the new script object has a working native
// behind it.
TEST_F(EngineManualBindingsTest, PlistParserIsOneObjectUntilRestart) {
    run("var first = jsb.PlistParser.getInstance();");
    EXPECT_TRUE(run("first === jsb.PlistParser.getInstance() && first instanceof jsb.PlistParser").toBoolean());
    EXPECT_TRUE(run("first.init('UTF-8')").toBoolean());
    for (const char* call : {"first.parse()", "first.parse('<plist/>', 2)"}) {
        SCOPED_TRACE(call);
        log.clear();
        EXPECT_TRUE(run(call).isUndefined());
        EXPECT_NE(log.errorText.find("js_PlistParser_parse : wrong number of arguments: "), std::string::npos);
        EXPECT_NE(log.errorText.find("[ERROR] Failed to invoke js_PlistParser_parse"), std::string::npos);
    }
    restart();
    EXPECT_TRUE(run("jsb.PlistParser.getInstance().init('UTF-8')").toBoolean());
}

// Builds up one store step by step, so the expected lengths depend on the order of the calls.
// Values are stored as text: the number 1 comes back as the string "1".
TEST_F(EngineManualBindingsTest, LocalStorageStoresTextsByKey) {
    run("var ls = sys.localStorage; ls.setItem('a', 1);");
    EXPECT_EQ(runText("ls.getItem('a')"), "1");
    EXPECT_TRUE(run("typeof ls.getItem('a') === 'string' && ls.getItem('b') === null").toBoolean());
    EXPECT_EQ(run("ls.length").toInt32(), 1);
    EXPECT_EQ(runText("ls.key(0)"), "a");
    // An index past the end or below zero adds no text to the result; a null would show up as
    // "null".
    EXPECT_EQ(runText("ls.key(5) + '|' + ls.key(-1)"), "|");
    // The first call replaces a value and the second adds a key, so the length becomes 2. The
    // embedded zero character must survive in key and value; a key cut off there would be found
    // under 'with'.
    run("ls.setItem('a', 'replaced'); ls.setItem('with\\u0000nul', 'v\\u0000w');");
    EXPECT_EQ(runText("ls.getItem('a')"), "replaced");
    EXPECT_EQ(run("ls.getItem('with\\u0000nul') === 'v\\u0000w' && ls.getItem('with') === null").toBoolean(), true);
    EXPECT_EQ(run("ls.length").toInt32(), 2);
    run("ls.removeItem('a');");
    EXPECT_TRUE(run("ls.getItem('a') === null").toBoolean());
    // A key that is no string is the text it shows; letters beyond ASCII, a
    // lone surrogate and a long key read the same as when they were set, one
    // after another (the key's storage is kept between calls).
    run("ls.setItem('1', 'one'); ls.setItem('null', 'nothing'); ls.setItem('[object Object]', 'object');"
        "var long = new Array(300).join('k\\u00e9y'); ls.setItem(long, 'long'); ls.setItem('\\u00e9t\\u00e9', '\\u263a');"
        "ls.setItem('\\ud800', 'lone');");
    // The long key is 299 copies of a three-letter piece, 897 characters. Neither its first letter
    // nor the key without that letter may find it, so keys must match in full. The undefined key
    // is looked up as text too, and nothing was stored under it.
    EXPECT_TRUE(run("ls.getItem(1) === 'one' && ls.getItem(null) === 'nothing' && ls.getItem({}) === 'object'"
                    " && ls.getItem(undefined) === null && ls.getItem(long) === 'long' && ls.getItem('\\u00e9t\\u00e9')"
                    " === '\\u263a' && ls.getItem('k') === null && ls.getItem('\\ud800') === 'lone'"
                    " && ls.getItem(long.slice(1)) === null")
                    .toBoolean());
    // Only the key with the zero character is left after this, so `clear` still has an item to
    // remove.
    run("['1', 'null', '[object Object]', long, '\\u00e9t\\u00e9', '\\ud800'].forEach(function (k) { ls.removeItem(k); });");
    run("ls.clear();");
    EXPECT_EQ(run("ls.length").toInt32(), 0);
}

// Four rows fail on the argument count. `key('x')` has the right count but an argument that is no
// number, so its report comes from the conversion and reads differently.
TEST_F(EngineManualBindingsTest, LocalStorageRefusesWrongCountsAndIndexes) {
    struct Case {
        const char* call;
        const char* converter;
        const char* reported;
    };
    const Case cases[] = {
        {"sys.localStorage.setItem('a')", "JSB_localStorageSetItem", "): Invalid number of arguments\n"},
        {"sys.localStorage.getItem()", "JSB_localStorageGetItem", "): Invalid number of arguments\n"},
        {"sys.localStorage.removeItem('a', 'b')", "JSB_localStorageRemoveItem", "): Invalid number of arguments\n"},
        {"sys.localStorage.clear(1)", "JSB_localStorageClear", "): Invalid number of arguments\n"},
        {"sys.localStorage.key('x')", "JSB_localStorageKey", "Function: JSB_localStorageKey\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        log.clear();
        EXPECT_TRUE(run(c.call).isUndefined());
        EXPECT_NE(log.errorText.find(c.reported), std::string::npos) << log.errorText;
        EXPECT_NE(log.errorText.find(std::string("[ERROR] Failed to invoke ") + c.converter), std::string::npos);
    }
    // The incomplete `setItem` must not have stored its key.
    EXPECT_EQ(run("sys.localStorage.length").toInt32(), 0);
}

TEST_F(EngineManualBindingsTest, LocalStorageLastsAcrossRestartsInTheWritableFolder) {
    run("sys.localStorage.setItem('level', '7');");
    restart();
    EXPECT_EQ(runText("sys.localStorage.getItem('level')"), "7");
    // The value outlives the script world because it sits in this file, not in script memory.
    EXPECT_TRUE(fs::is_regular_file(root / "writable" / "jsb.sqlite"));
}

TEST_F(EngineManualBindingsTest, ListFilesRecursivelyFillsTheArray) {
    fs::create_directories(root / "tree" / "sub");
    std::ofstream(root / "tree" / "a.txt") << "a";
    std::ofstream(root / "tree" / "sub" / "b.txt") << "b";
    run("var fu = jsb.FileUtils.getInstance(); var dir = '" + (root / "tree").string() + "/';");
    // The array starts with ten entries and the listing has three, so old entries must be dropped
    // and not merely overwritten from the front.
    run("var out = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]; fu.listFilesRecursively(dir, out);");
    const std::string tree = (root / "tree").string();
    // Sorted on a copy, which makes the check independent of the listing order. Folders are listed
    // too, with a slash at the end.
    EXPECT_EQ(runText("out.slice().sort().join(',')"),
              tree + "/a.txt," + tree + "/sub/," + tree + "/sub/b.txt");

    struct Case {
        const char* call;
        const char* reported;
    };
    const Case cases[] = {
        {"var plain = {k: 1}; fu.listFilesRecursively(dir, plain)",
         "js_engine_FileUtils_listFilesRecursively : 2nd argument should be an Array"},
        {"fu.listFilesRecursively(dir)", "wrong number of arguments: 1, was expecting 2"},
        {"fu.listFilesRecursively.call({}, dir, [])",
         "js_engine_FileUtils_listFilesRecursively : Invalid Native Object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        log.clear();
        EXPECT_TRUE(run(c.call).isUndefined());
        EXPECT_NE(log.errorText.find(c.reported), std::string::npos) << log.errorText;
        EXPECT_NE(log.errorText.find("[ERROR] Failed to invoke js_engine_FileUtils_listFilesRecursively"),
                  std::string::npos);
    }
    // The refused call must not have written any entries into the object.
    EXPECT_EQ(runText("JSON.stringify(plain)"), "{\"k\":1}");
}

// The folder's conversion runs script after the call took its file utilities:
// one that deletes them (setDelegate(null)) refuses the call as a call on a
// deleted native, and nothing is listed. The fresh utilities still work.
TEST_F(EngineManualBindingsTest, ListFilesRecursivelyRefusesUtilitiesItsFolderConversionDeleted) {
    fs::create_directories(root / "tree");
    std::ofstream(root / "tree" / "a.txt") << "a";
    run("var dir = '" + (root / "tree").string() + "/';"
        "function deleting(value) { jsb.FileUtils.setDelegate(null); return value; }");
    // Three ways in which turning an argument into text runs script: a function's own toString,
    // the toString of an array element, and Symbol.toPrimitive on an array.
    const char* folders[] = {
        "Object.assign(function () {}, { toString: function () { return deleting(dir); } })",
        "[{ toString: function () { return deleting(dir); } }]",
        "Object.assign([], { [Symbol.toPrimitive]: function () { return deleting(dir); } })",
    };
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        // The previous round deleted the utilities, so each round needs a new instance to call on.
        run("var fu = jsb.FileUtils.getInstance(); var out = [];");
        log.clear();
        EXPECT_TRUE(run(std::string("fu.listFilesRecursively(") + folder + ", out)").isUndefined());
        EXPECT_NE(log.errorText.find("js_engine_FileUtils_listFilesRecursively : Invalid Native Object"),
                  std::string::npos)
            << log.errorText;
        EXPECT_EQ(run("out.length").toInt32(), 0);
    }
    // The counterpart: a folder of the same array shape whose conversion deletes nothing is
    // accepted, so the refusals above stem from the deletion and not from the argument's type.
    log.clear();
    run("var out = []; jsb.FileUtils.getInstance().listFilesRecursively("
        "[{ toString: function () { return dir; } }], out);");
    EXPECT_EQ(runText("out.join()"), (root / "tree").string() + "/a.txt");
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(EngineManualBindingsTest, OnErrorReceivesScriptErrorsOfItsOwnScriptWorld) {
    run("var seen = []; jsb.onError(function (location, message, stack) {"
        " seen.push([typeof location, message, typeof stack]); });");
    // Goes to the engine directly, because the `eval` helper treats a failing script as a test
    // failure.
    EXPECT_FALSE(engine->evalString("throw new Error('boom')"));
    EXPECT_EQ(runText("seen.length + ':' + seen[0].join(',')"), "1:string,Uncaught Error: boom,string");

    log.clear();
    // A wrong type and a missing argument share one message, which differs only in the count of
    // arguments provided.
    EXPECT_TRUE(run("jsb.onError(1)").isUndefined());
    EXPECT_NE(log.errorText.find("expect 1 arguments of Function type, 1 provided"), std::string::npos);
    EXPECT_TRUE(run("jsb.onError()").isUndefined());
    EXPECT_NE(log.errorText.find("expect 1 arguments of Function type, 0 provided"), std::string::npos);

    // The function of the previous world is gone after a restart; errors of
    // the new world reach nothing until the scripts install a new one.
    restart();
    // The old `seen` went away with its world. A new one is declared so that a callback wrongly
    // carried over would have something to fill.
    run("var seen = [];");
    EXPECT_FALSE(engine->evalString("throw new Error('after restart')"));
    EXPECT_EQ(run("seen.length").toInt32(), 0);
}

} // namespace
} // namespace kestrel::test
