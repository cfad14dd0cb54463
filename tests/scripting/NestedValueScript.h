#pragma once
// Script helpers for the tests of deeply nested values, run once per script
// world: nest(levels, kinds) makes `levels` arrays and objects, each holding
// its level and then the next ('o' an object, 'a' an array, read round from
// the top; the innermost holds 'end'), without recursion; same(a, b) compares
// two values of numbers, strings, booleans, arrays and plain objects.
namespace kestrel::test {

inline constexpr const char* nestedValueScript = R"(
function nest(levels, kinds) {
  var inner = 'end';
  for (var level = levels; level >= 1; level--) {
    inner = kinds[(level - 1) % kinds.length] === 'o' ? { level: level, next: inner } : [level, inner];
  }
  return inner;
}
function same(a, b) {
  if (typeof a !== 'object' || a === null || typeof b !== 'object' || b === null) return a === b;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  var keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every(function (k) { return same(a[k], b[k]); });
}
)";

} // namespace kestrel::test
