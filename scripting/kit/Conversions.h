#pragma once
// Conversions between script values and engine values. seval_to_<type> reads a
// script value into a native one, <type>_to_seval writes a native value into a
// script value; each returns whether it succeeded. Engine thread only, inside
// an open handle scope.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Color.h"
#include "core/Data.h"
#include "core/Value.h"
#include "core/math/Mat4.h"
#include "core/math/Rect.h"
#include "core/math/Size.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"
#include "scripting/jswrapper/v8/Value.h"
#include "spine-runtime/String.h"
#include "spine-runtime/Vector.h"

// Records from script. A value that is not an object logs and leaves `out`
// alone; a missing or non-number field writes the type's default and fails.
bool seval_to_Vec2(const se::Value& value, kestrel::Vec2* out);
bool seval_to_Vec3(const se::Value& value, kestrel::Vec3* out);
bool seval_to_Color4B(const se::Value& value, kestrel::Color4B* out);
// A typed array of at least 64 bytes (its first 16 floats), or an object with
// the keys m00 to m15. A shorter typed array is refused: identity, false.
bool seval_to_Mat4(const se::Value& value, kestrel::Mat4* out);
bool seval_to_Data(const se::Value& value, kestrel::Data* out);

// Records to script: new plain objects (or arrays) of numbers.
bool Vec2_to_seval(const kestrel::Vec2& v, se::Value* out);
bool Vec3_to_seval(const kestrel::Vec3& v, se::Value* out);
bool Vec4_to_seval(const kestrel::Vec4& v, se::Value* out);
bool Size_to_seval(const kestrel::Size& v, se::Value* out);
bool Rect_to_seval(const kestrel::Rect& v, se::Value* out);
bool Color3F_to_seval(const kestrel::Color3F& v, se::Value* out);
bool Mat4_to_seval(const kestrel::Mat4& v, se::Value* out);
// A Uint8Array over a copy of the bytes; Null for an empty buffer.
bool Data_to_seval(const kestrel::Data& v, se::Value* out);

// Primitives from script; none logs.
bool seval_to_boolean(const se::Value& value, bool* out);
bool seval_to_int32(const se::Value& value, int32_t* out);
bool seval_to_uint32(const se::Value& value, uint32_t* out);
bool seval_to_uint16(const se::Value& value, uint16_t* out);
bool seval_to_uint8(const se::Value& value, uint8_t* out);
bool seval_to_int8(const se::Value& value, int8_t* out);
bool seval_to_size(const se::Value& value, uint32_t* out);
bool seval_to_ulong(const se::Value& value, uint32_t* out);
bool seval_to_float(const se::Value& value, float* out);
bool seval_to_double(const se::Value& value, double* out);
bool seval_to_std_string(const se::Value& value, std::string* out);

// Primitives to script; all succeed.
bool boolean_to_seval(bool v, se::Value* out);
bool int32_to_seval(int32_t v, se::Value* out);
bool uint32_to_seval(uint32_t v, se::Value* out);
bool int16_to_seval(int16_t v, se::Value* out);
bool uint8_to_seval(uint8_t v, se::Value* out);
bool long_to_seval(int32_t v, se::Value* out);
// Only the low 32 bits, read as a signed integer.
bool longlong_to_seval(int64_t v, se::Value* out);
bool float_to_seval(float v, se::Value* out);
bool double_to_seval(double v, se::Value* out);
bool std_string_to_seval(const std::string& v, se::Value* out);

// Standard containers.
bool std_vector_string_to_seval(const std::vector<std::string>& v, se::Value* out);
bool std_vector_int_to_seval(const std::vector<int32_t>& v, se::Value* out);
bool std_vector_float_to_seval(const std::vector<float>& v, se::Value* out);
bool seval_to_std_vector_string(const se::Value& value, std::vector<std::string>* out);
bool seval_to_std_vector_float(const se::Value& value, std::vector<float>* out);
// The Spine runtime's string lists. A string without text becomes null in
// script; from script every element must be a string, else the list is
// emptied and the conversion fails (also for a value that is not an array).
bool spine_Vector_String_to_seval(const spine::Vector<spine::String>& v, se::Value* out);
bool seval_to_spine_Vector_String(const se::Value& value, spine::Vector<spine::String>* out);

// The engine variant and its containers.
bool ccvalue_to_seval(const kestrel::Value& v, se::Value* out);
bool ccvaluevector_to_seval(const kestrel::ValueVector& v, se::Value* out);
bool ccvaluemap_to_seval(const kestrel::ValueMap& v, se::Value* out);
bool ccvaluemapintkey_to_seval(const kestrel::ValueIntKeyMap& v, se::Value* out);
bool seval_to_ccvalue(const se::Value& value, kestrel::Value* out);
bool seval_to_ccvaluevector(const se::Value& value, kestrel::ValueVector* out);
bool seval_to_ccvaluemap(const se::Value& value, kestrel::ValueMap* out);
