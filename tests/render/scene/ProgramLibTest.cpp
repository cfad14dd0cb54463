// The program library against GL: templates, the define prelude, programs
// cached by template and exact defines, and the final sources that compile.
#include "gfx/DeviceFixture.h"

#include "render/gfx/NameHash.h"
#include "render/scene/ProgramLib.h"
#include "render/scene/ShaderDefines.h"

namespace kestrel::renderer::gfxtest {
namespace {

// COUNT has no value in the text itself, so a program made from this source needs an integer COUNT
// define. Substitution has to come before unrolling, because the loop form accepts literal bounds:
// with COUNT 3 the range reads (0, 3) and the body is copied with {i} as 0, 1 and 2.
const char* const kVertex = R"(precision highp float;
attribute vec2 a_position;
uniform lowp vec4 u_offsets[COUNT];
void main() {
    vec4 sum = vec4(0.0);
    #pragma for i in range(0, COUNT)
    sum += u_offsets[{i}];
    #pragma endFor
    gl_Position = vec4(a_position, 0.0, 1.0) + sum;
}
)";
// The GLSL preprocessor chooses the branch from the prelude's value, 1 for true and 0 for false,
// so one template gives programs with different output.
const char* const kFragment = R"(precision mediump float;
void main() {
#if USE_RED
    gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);
#else
    gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);
#endif
}
)";

// Tests find this template again through hashName("sprite"), so the name here and the name hashed
// there must stay equal.
ProgramLib::Template spriteTemplate() {
    return ProgramLib::Template{1, "sprite", kVertex, kFragment, {}};
}

using ProgramLibTest = DeviceTest;

// A is in both sets and gets a single line with the later set's 2, while B survives from the
// earlier set. Lines are ordered by name, not by how the map was written: F comes before N below.
// Booleans are written as 1 or 0, and an empty line closes the prelude.
TEST_F(ProgramLibTest, PreludeTakesEachNameFromTheLatestSet) {
    const ShaderDefines general(ValueMap{{"A", Value(int32_t{1})}, {"B", Value(true)}});
    const ShaderDefines specific(ValueMap{{"A", Value(int32_t{2})}});
    EXPECT_EQ(ProgramLib::definePrelude({&general, &specific}), "#define A 2\n#define B 1\n\n");
    const ShaderDefines negative(ValueMap{{"N", Value(int32_t{-1})}, {"F", Value(false)}});
    // Integers are written as unsigned 32-bit numbers, so -1 becomes 2^32 - 1 = 4294967295.
    EXPECT_EQ(ProgramLib::definePrelude({&negative}), "#define F 0\n#define N 4294967295\n\n");
}

TEST_F(ProgramLibTest, DuplicateTemplateKeepsTheFirstSources) {
    ProgramLib library(device, {spriteTemplate()});
    // The second sources are deliberately not GLSL: had they replaced the first ones, the program
    // below could not link.
    library.define("sprite", "not glsl", "not glsl", {});
    EXPECT_EQ(logs->count("W/renderer (194): Failed to define shader sprite: already exists.\n"), 1);
    const ShaderDefines defines(ValueMap{{"COUNT", Value(int32_t{2})}});
    Program* program = library.getProgram(hashName("sprite"), defines.hash(), {&defines});
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->isLinked()) << logs->text();
}

TEST_F(ProgramLibTest, FinalSourcesHaveThePreludeSubstitutionAndUnrolledLoops) {
    ProgramLib library(device, {spriteTemplate()});
    const ShaderDefines defines(ValueMap{{"COUNT", Value(int32_t{3})}, {"USE_RED", Value(true)}});
    Program* program = library.getProgram(hashName("sprite"), defines.hash(), {&defines});
    ASSERT_NE(program, nullptr);
    const std::string& vertex = program->getVertexSource();
    // rfind with position 0 can match only at the very start, so this checks a prefix: the prelude
    // must come before all other text of the source.
    EXPECT_EQ(vertex.rfind("#define COUNT 3\n#define USE_RED 1\n\n", 0), 0u) << vertex;
    // Two steps show in this one line: the lowp qualifier is gone and COUNT has become 3.
    EXPECT_NE(vertex.find("uniform vec4 u_offsets[3];"), std::string::npos) << vertex;
    // The range's end is exclusive, so COUNT 3 gives indices 0 to 2. The last copy must be there,
    // and a copy for index 3 would read past the array.
    EXPECT_NE(vertex.find("sum += u_offsets[2];"), std::string::npos) << vertex;
    EXPECT_EQ(vertex.find("sum += u_offsets[3];"), std::string::npos) << vertex;
    EXPECT_EQ(vertex.find("precision"), std::string::npos) << vertex;
    EXPECT_EQ(vertex.find("#pragma"), std::string::npos) << vertex;
    EXPECT_TRUE(program->isLinked()) << logs->text();
}

// The cache compares the content of the defines, not the address of the set: two and twoAgain are
// separate objects with equal values and must lead to the same program.
TEST_F(ProgramLibTest, SameTemplateAndDefinesShareOneProgram) {
    ProgramLib library(device, {spriteTemplate()});
    const ShaderDefines two(ValueMap{{"COUNT", Value(int32_t{2})}});
    const ShaderDefines twoAgain(ValueMap{{"COUNT", Value(int32_t{2})}});
    const ShaderDefines four(ValueMap{{"COUNT", Value(int32_t{4})}});
    Program* first = library.getProgram(hashName("sprite"), two.hash(), {&two});
    Program* other = library.getProgram(hashName("sprite"), four.hash(), {&four});
    EXPECT_NE(first, other);
    EXPECT_EQ(library.getProgram(hashName("sprite"), two.hash(), {&two}), first);
    EXPECT_EQ(library.getProgram(hashName("sprite"), twoAgain.hash(), {&twoAgain}), first);
    // Four lookups so far made two programs, one for COUNT 2 and one for COUNT 4.
    EXPECT_EQ(library.programCount(), 2u);
    // An unknown template gives null instead of a program. The lookup after it checks that the
    // miss did not disturb the entries already cached.
    EXPECT_EQ(library.getProgram(hashName("nosuch"), two.hash(), {&two}), nullptr);
    EXPECT_EQ(library.getProgram(hashName("sprite"), two.hash(), {&two}), first);
}

// The hash passed to getProgram is only a first filter. The tests hand in the same number for
// different defines, so the library has to compare the defines themselves before it returns a
// cached program.
TEST_F(ProgramLibTest, DefineSetsWithOneHashNeverShareAProgram) {
    ProgramLib library(device, {spriteTemplate()});
    const ShaderDefines red(ValueMap{{"COUNT", Value(int32_t{1})}, {"USE_RED", Value(true)}});
    const ShaderDefines green(ValueMap{{"COUNT", Value(int32_t{1})}, {"USE_RED", Value(false)}});
    const uint32_t collidingHash = 12345;  // as if both folded to one hash
    Program* redProgram = library.getProgram(hashName("sprite"), collidingHash, {&red});
    Program* greenProgram = library.getProgram(hashName("sprite"), collidingHash, {&green});
    ASSERT_NE(redProgram, nullptr);
    ASSERT_NE(greenProgram, nullptr);
    EXPECT_NE(redProgram, greenProgram);
    EXPECT_NE(greenProgram->getVertexSource().find("#define USE_RED 0"), std::string::npos);
    // By now two programs sit under the one hash. Asking for red again must pick the matching
    // entry, not simply the one stored last.
    EXPECT_EQ(library.getProgram(hashName("sprite"), collidingHash, {&red}), redProgram);

    // An integer and a boolean of one name write one prelude but substitute differently.
    const ShaderDefines asInteger(ValueMap{{"COUNT", Value(int32_t{1})}});
    // Comparing prelude texts would not be enough here, since both sets write "#define COUNT 1".
    // The comparison has to see the type of the value too.
    const ShaderDefines asBoolean(ValueMap{{"COUNT", Value(true)}});
    EXPECT_NE(library.getProgram(hashName("sprite"), collidingHash, {&asInteger}),
              library.getProgram(hashName("sprite"), collidingHash, {&asBoolean}));
}

TEST_F(ProgramLibTest, ProgramThatFailsToCompileIsCachedAndNotRetried) {
    ProgramLib library(device, {{2, "broken", "void main() { this is not glsl }", kFragment, {}}});
    const ShaderDefines none;
    Program* program = library.getProgram(hashName("broken"), none.hash(), {&none});
    // A failed compile still returns a program object, so callers have to ask isLinked() and
    // cannot rely on a null check.
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->isLinked());
    // The first attempt has already logged its failure. Without clearing, the check below would
    // find that old message and could not tell whether a second compile took place.
    logs->clear();
    EXPECT_EQ(library.getProgram(hashName("broken"), none.hash(), {&none}), program);
    EXPECT_FALSE(logs->contains("Failed to compile")) << "no second compile";
}

} // namespace
} // namespace kestrel::renderer::gfxtest
