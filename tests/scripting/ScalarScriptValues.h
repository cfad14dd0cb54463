#pragma once
// Script values whose conversion to a scalar GL argument differs from one
// another's: NaN and -0, values past 2^31 and 2^32, negative numbers,
// booleans, strings, objects, boxed values, symbols, BigInts, null and
// undefined. Shared by the tests of the scalar conversions and of the calls.

namespace kestrel::test {

inline const char* const kScalarScriptValues[] = {
    "0", "-0", "NaN", "1.9", "-1.9", "-1", "255", "256", "257", "65535", "65536", "65537",
    "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296", "4294967297",
    "-4294967297", "1e20", "-1e20", "3.5e38", "1e39", "Infinity", "-Infinity", "5e-324",
    "true", "false", "'5'", "''", "'abc'", "({})", "[]", "[7]", "new Number(3)", "new Boolean(true)",
    "function () {}", "null", "undefined", "Symbol()", "10n",
};

} // namespace kestrel::test
