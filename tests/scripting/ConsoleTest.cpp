// The console replacements and the global "log".
#include <gtest/gtest.h>

#include <string>

#include "EngineFixture.h"
#include "scripting/jswrapper/v8/Console.h"

namespace kestrel::test {
namespace {

using ConsoleTest = EngineTest;

TEST_F(ConsoleTest, FormatsArguments) {
    struct Case {
        const char* call;
        const char* line;  // null: nothing logged
    };
    // Arguments fill the placeholders from left to right and the rest follow, separated by spaces:
    // '%d%d' with 1, 2, 3 uses up 1 and 2, giving "12", then adds " 3". An unsupported %o stays in
    // the text and takes no argument, so its 1 is appended. A failed assert drops its condition
    // before formatting; the number 0 does not count as failed here, only false does. The global
    // log prints a string but nothing for a number.
    const Case cases[] = {
        {"console.log('a %d b', 5)", "D/jswrapper (162): JS: a 5 b"},
        {"console.log('%s and %s', 'x', 'y')", "D/jswrapper (162): JS: x and y"},
        {"console.log('f=%f', 1.5)", "D/jswrapper (162): JS: f=1.5"},
        {"console.log('o=%o', 1)", "D/jswrapper (162): JS: o=%o 1"},
        {"console.log('x', 1, true)", "D/jswrapper (162): JS: x 1 true"},
        {"console.log('end %', 2)", "D/jswrapper (162): JS: end % 2"},
        {"console.log('%d%d', 1, 2, 3)", "D/jswrapper (162): JS: 12 3"},
        {"console.log('100%')", "D/jswrapper (143): JS: 100%"},
        {"console.log(null)", "D/jswrapper (143): JS: null"},
        {"console.debug('d')", "D/jswrapper (143): JS: [DEBUG]: d"},
        {"console.info('i %d', 1)", "D/jswrapper (162): JS: [INFO]: i 1"},
        {"console.warn('w')", "D/jswrapper (143): JS: [WARN]: w"},
        {"console.error('e')", "D/jswrapper (143): JS: [ERROR]: e"},
        {"console.assert(false, 'm')", "D/jswrapper (143): JS: [ASSERT]: m"},
        {"console.assert(false, 'n=%d', 4)", "D/jswrapper (162): JS: [ASSERT]: n=4"},
        {"console.assert(true, 'm')", nullptr},
        {"console.assert(0, 'm')", nullptr},
        {"console.log()", nullptr},
        {"log('plain')", "D/jswrapper (73): JS: plain"},
        {"log(5)", nullptr},
    };
    for (const Case& c : cases) {
        // The comparison below is with the whole captured text, so output of an earlier case must
        // be gone.
        log.clear();
        ASSERT_TRUE(engine->evalString(c.call)) << c.call;
        if (c.line) {
            EXPECT_EQ(log.debugText, std::string(c.line) + "\n") << c.call;
        } else {
            EXPECT_EQ(log.debugText, "") << c.call;
        }
    }
}

// An argument that fights the engine's own look-ups (a proxy whose traps
// throw, a getter of the private-data key that throws) converts as a plain
// object: the look-up's exception stays inside, later calls still work.
TEST_F(ConsoleTest, ArgumentsWhoseLookupsThrowAreLoggedAsObjects) {
    // The third value is a plain object with a proxy as its prototype: a look-up misses on the
    // object itself and reaches the throwing trap through the chain.
    const char* const hostile[] = {
        "new Proxy({}, { get: function () { throw new Error('trap'); }, has: function () { throw 1; } })",
        "Object.defineProperty({}, '__cc_private_data', { get: function () { throw new Error('getter'); } })",
        "Object.create(new Proxy({}, { get: function () { throw 2; } }))",
    };
    for (const char* value : hostile) {
        log.clear();
        se::Value result;
        // The trailing 'after' is the script's result, which it can only become if console.debug
        // returned without leaving an exception behind.
        EXPECT_TRUE(engine->evalString((std::string("console.debug(") + value + ", 1); 'after'").c_str(), -1, &result))
            << value;
        EXPECT_EQ(result.toString(), "after") << value;
        EXPECT_TRUE(log.hasDebugLine("D/jswrapper (162): JS: [DEBUG]: [object Object] 1")) << value << log.debugText;
    }
}

TEST_F(ConsoleTest, ForwardsToTheReplacedFunctionWithTheSameArguments) {
    se::ScopedHandleScope scope;
    // The replaced log is strict code, so a missing receiver stays undefined instead of turning
    // into the global object, and the test can tell how it was called.
    se::Value host = eval(
        "var received = [];"
        "var host = {console: {log: function () { 'use strict'; received.push(this === undefined ? 'no this' : 'this');"
        "                                          received.push(Array.prototype.slice.call(arguments).join('|')); },"
        "                      assert: function () { received.push('assert'); }}};"
        "host");
    // Works on the console of the object passed in, so the test can wrap its own recording
    // functions and leave the global console alone.
    se::installConsole(host.toObject());
    eval("'use strict'; host.console.log('a %d', 7, 'z'); host.console.log(); host.console.assert(true, 'q');");
    // The first call adds "no this" and its raw arguments "a %d|7|z"; the call without arguments
    // adds "no this" and an empty entry, hence the trailing comma. The assert that holds is not
    // forwarded.
    EXPECT_EQ(eval("received.join(',')").toString(), "no this,a %d|7|z,no this,");
    // The original function got the unformatted arguments, while the engine's log line has the 7
    // put in place.
    EXPECT_TRUE(log.hasDebugLine("D/jswrapper (162): JS: a 7 z"));
    // A failing assert is forwarded, so its entry is now the last one.
    eval("host.console.assert(false, 'q')");
    EXPECT_EQ(eval("received[received.length - 1]").toString(), "assert");
}

} // namespace
} // namespace kestrel::test
