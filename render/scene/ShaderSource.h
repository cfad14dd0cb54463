#pragma once
// The text work of the program library on shader templates, done by a small
// scanner that knows identifiers and numbers rather than by regular
// expressions: precision stripping, substitution of integer defines and the
// unrolling of "#pragma for" loops. Only whole identifiers ever change.
#include <cstdint>
#include <map>
#include <string>

namespace kestrel::renderer {

// Removes precision statements ("precision highp float;", up to the ';' on
// the same line) and the words lowp, mediump and highp written as whole
// identifiers, each with the one blank after it.
std::string stripPrecision(const std::string& source);

// Replaces every whole identifier that names one of the values by the value's
// text. The name a preprocessor line asks about (#ifdef, #ifndef, #define,
// #undef, defined) is left alone so that such lines stay valid.
std::string substituteDefines(const std::string& source, const std::map<std::string, std::string>& values);

// Most copies one loop may unroll to.
constexpr int64_t kMaxUnrolledCopies = 1024;

// Replaces each "#pragma for NAME in range(BEGIN, END) BODY #pragma endFor"
// (BEGIN and END decimal digits) by BODY repeated for NAME from BEGIN to
// END - 1, every "{NAME}" in each copy replaced by the number. A loop of more
// than kMaxUnrolledCopies copies is logged and unrolled to nothing.
std::string unrollLoops(const std::string& source);

} // namespace kestrel::renderer
