// Parse time of the largest skeleton export from JSON and from ".dbbin", each
// beside a plain RapidJSON parse of the same bytes (plus a copy of the packed
// arrays for the binary form); and 100 armatures advanced and posed per frame,
// beside a plain pass that multiplies the same number of bone matrices and
// beside the same frames with every global transform decomposed.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/animation/WorldClock.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/armature/Slot.h"
#include "dragonbones-runtime/model/DragonBonesData.h"
#include "dragonbones-runtime/parser/BinaryDataParser.h"
#include "dragonbones-runtime/parser/JSONDataParser.h"
#include "tests/dragonbones-runtime/HeadlessFactory.h"

namespace {

const char* const JsonExport = "core_element_weapon_1000_ske.json";
const char* const BinaryExport = "core_element_weapon_1000_ske.dbbin";
const char* const PosedExport = "HelloDragonBones_mecha_1002_101d_show_mecha_1002_101d_show_ske.json";
constexpr int ArmatureCount = 100;

std::string fixture(const char* name) {
    std::ifstream in(std::string(KESTREL_SOURCE_DIR) + "/tests/dragonbones-runtime/fixtures/" + name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void BM_ParseJson(benchmark::State& state) {
    const std::string bytes = fixture(JsonExport);
    dragonBones::JSONDataParser parser;
    for (auto _ : state) {
        dragonBones::DragonBonesData* data = parser.parseDragonBonesData(bytes.data(), bytes.size());
        if (!data) state.SkipWithError("the export did not parse");
        else data->returnToPool();
    }
}
BENCHMARK(BM_ParseJson)->Unit(benchmark::kMicrosecond);

void BM_BaselineRapidJsonParseOfTheJson(benchmark::State& state) {
    const std::string bytes = fixture(JsonExport);
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse<rapidjson::kParseIterativeFlag>(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(document.IsObject());
    }
}
BENCHMARK(BM_BaselineRapidJsonParseOfTheJson)->Unit(benchmark::kMicrosecond);

void BM_ParseBinary(benchmark::State& state) {
    const std::string bytes = fixture(BinaryExport);
    dragonBones::BinaryDataParser parser;
    for (auto _ : state) {
        dragonBones::DragonBonesData* data = parser.parseDragonBonesData(bytes.data(), bytes.size());
        if (!data) state.SkipWithError("the export did not parse");
        else data->returnToPool();
    }
}
BENCHMARK(BM_ParseBinary)->Unit(benchmark::kMicrosecond);

// The header parsed by RapidJSON and the array block copied once.
void BM_BaselineRapidJsonHeaderAndArrayCopy(benchmark::State& state) {
    const std::string bytes = fixture(BinaryExport);
    uint32_t headerLength = 0;
    std::memcpy(&headerLength, bytes.data() + 8, 4);
    std::vector<char> arrays(bytes.size() - 12 - headerLength);
    for (auto _ : state) {
        rapidjson::Document header;
        header.Parse<rapidjson::kParseIterativeFlag>(bytes.data() + 12, headerLength);
        std::memcpy(arrays.data(), bytes.data() + 12 + headerLength, arrays.size());
        benchmark::DoNotOptimize(header.IsObject());
        benchmark::DoNotOptimize(arrays.data());
    }
}
BENCHMARK(BM_BaselineRapidJsonHeaderAndArrayCopy)->Unit(benchmark::kMicrosecond);

// 100 armatures advanced one frame per iteration; with `decompose`, every
// bone's and slot's rotation, skew and scale are also decomposed from its
// matrix after each frame (what keeping them current at every update costs
// beyond the position, which every update writes).
void advance100Armatures(benchmark::State& state, bool decompose) {
    dbtest::HeadlessFactory factory;
    const std::string bytes = fixture(PosedExport);
    if (!factory.parseDragonBonesData(bytes.data(), bytes.size(), "mecha", 1.0f)) {
        state.SkipWithError("the export did not parse");
        return;
    }
    dragonBones::WorldClock* clock = factory.getClock();
    std::vector<dragonBones::Armature*> armatures;
    size_t bones = 0;
    for (int i = 0; i < ArmatureCount; ++i) {
        dragonBones::Armature* armature = factory.buildArmature("mecha_1002_101d", "mecha");
        armature->getAnimation()->play("idle");
        armature->advanceTime(0.013f * static_cast<float>(i));  // not all in step
        clock->add(armature);
        armatures.push_back(armature);
        bones += armature->getBones().size();
    }
    for (auto _ : state) {
        factory.getDragonBonesInstance()->advanceTime(1.0f / 60.0f);
        if (!decompose) continue;
        for (dragonBones::Armature* armature : armatures) {
            for (dragonBones::Bone* bone : armature->getBones()) bone->updateGlobalTransform();
            for (dragonBones::Slot* slot : armature->getSlots()) slot->updateGlobalTransform();
        }
    }
    state.counters["bones"] = static_cast<double>(bones);
    for (dragonBones::Armature* armature : armatures) armature->dispose();
    factory.getDragonBonesInstance()->advanceTime(0.0f);
}

void BM_Advance100Armatures(benchmark::State& state) { advance100Armatures(state, false); }
BENCHMARK(BM_Advance100Armatures)->Unit(benchmark::kMicrosecond);

void BM_Advance100ArmaturesDecomposingEveryGlobalTransform(benchmark::State& state) {
    advance100Armatures(state, true);
}
BENCHMARK(BM_Advance100ArmaturesDecomposingEveryGlobalTransform)->Unit(benchmark::kMicrosecond);

// Each bone's local matrix copied in and multiplied by its parent's, for the
// same number of bones in armature-sized chains.
void BM_BaselinePlainBonePass(benchmark::State& state) {
    const size_t perArmature = 20;
    const size_t count = perArmature * ArmatureCount;
    struct M { float a, b, c, d, tx, ty; };
    std::vector<M> local(count, M{0.99f, 0.05f, -0.05f, 0.99f, 1.0f, 2.0f});
    std::vector<M> global(count);
    std::vector<size_t> parent(count);
    for (size_t i = 0; i < count; ++i) parent[i] = i % perArmature == 0 ? i : i - 1;
    for (auto _ : state) {
        std::memcpy(global.data(), local.data(), count * sizeof(M));
        for (size_t i = 0; i < count; ++i) {
            if (parent[i] == i) continue;
            const M& p = global[parent[i]];
            M& m = global[i];
            const M l = m;
            m = {p.a * l.a + p.c * l.b, p.b * l.a + p.d * l.b, p.a * l.c + p.c * l.d, p.b * l.c + p.d * l.d,
                 p.a * l.tx + p.c * l.ty + p.tx, p.b * l.tx + p.d * l.ty + p.ty};
        }
        benchmark::DoNotOptimize(global.data());
    }
    state.counters["bones"] = static_cast<double>(count);
}
BENCHMARK(BM_BaselinePlainBonePass)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
