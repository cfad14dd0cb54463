// Loading a 100-bone, 50-animation skeleton from JSON and from binary (beside
// the JSON parse alone), and one frame of 100 animated skeletons: animation
// state update, apply and world transforms (beside the world transforms alone).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "benchmarks/support/PerCallReporter.h"
#include "spine-runtime/spine.h"
#include "tests/spine-runtime/SkelBytes.h"

namespace {

// Generates one synthetic skeleton as JSON text and again as binary bytes, then times the runtime
// on it. Both inputs are built on first use and kept, and the loading benchmarks read them anew in
// each iteration, while the crowd loads its data once before timing starts. A star-shaped clip
// polygon makes a second, separate scene. Each benchmark ends with countCalls, because the
// reporter keeps a time only for runs with a "calls" counter. The main function then looks those
// times up by benchmark function name and prints a summary.
constexpr int boneCount = 100, animationCount = 50, keyCount = 6, skeletonCount = 100;

// Bones in four chains of 25 under the root; every animation turns and moves
// every bone with Bézier keys; ten slots show regions.
std::string projectJson() {
    std::string json = R"({ "skeleton": { "spine": "3.8.99" }, "bones": [ { "name": "b0" })";
    // Bone 9 hangs from 5, 5 from 1 and 1 from the root. A parent has a lower index than its
    // child, so it is listed first.
    for (int i = 1; i < boneCount; ++i)
        json += R"(, { "name": "b)" + std::to_string(i) + R"(", "parent": "b)" + std::to_string(i <= 4 ? 0 : i - 4) +
                R"(", "x": 10, "length": 10, "rotation": )" + std::to_string(i % 7) + " }";
    json += R"(], "slots": [)";
    // Slots sit on bones 0, 9, 18 and so on to 81. Their attachment name "r" has to match the key
    // under the same slot in the skin below, or nothing would show.
    for (int i = 0; i < 10; ++i)
        json += std::string(i ? "," : "") + R"( { "name": "s)" + std::to_string(i) + R"(", "bone": "b)" +
                std::to_string(i * 9) + R"(", "attachment": "r" })";
    json += R"(], "skins": [ { "name": "default", "attachments": {)";
    for (int i = 0; i < 10; ++i)
        json += std::string(i ? "," : "") + R"( "s)" + std::to_string(i) + R"(": { "r": { "width": 8, "height": 8 } })";
    json += R"(} } ], "animations": {)";
    for (int a = 0; a < animationCount; ++a) {
        json += std::string(a ? "," : "") + R"( "a)" + std::to_string(a) + R"(": { "bones": {)";
        for (int b = 0; b < boneCount; ++b) {
            // Keys lie at 0 to 1.0 s in steps of 0.2. Angles stay within -15 to 14: animation 3,
            // bone 20, key 4 gives 27 % 30 - 15 = 12. The translate keys name no curve and so are
            // linear.
            json += std::string(b ? "," : "") + R"( "b)" + std::to_string(b) + R"(": { "rotate": [)";
            for (int k = 0; k < keyCount; ++k)
                json += std::string(k ? "," : "") + R"( { "time": )" + std::to_string(k * 0.2) + R"(, "angle": )" +
                        std::to_string((a + b + k) % 30 - 15) + R"(, "curve": 0.25, "c3": 0.75 })";
            json += R"(], "translate": [)";
            for (int k = 0; k < keyCount; ++k)
                json += std::string(k ? "," : "") + R"( { "time": )" + std::to_string(k * 0.2) + R"(, "x": )" +
                        std::to_string(k % 3) + " }";
            json += "] }";
        }
        json += "} }";
    }
    return json + "} }";
}

// The same project in the binary format.
std::string projectBinary() {
    // The format has no field names, so the order and number of these writes carry the meaning. A
    // change to the project above has to be made here too, or the two load times no longer compare
    // the same work.
    spine::test::SkelBytes b;
    b.string("hash").string("3.8.99").floats({0, 0, 0, 0}).flag(false);
    // Later references into this string table count from 1, with 0 for none, so varint(1) in a
    // slot or skin entry means "r".
    b.varint(2).string("r").string("unused");
    b.varint(boneCount);
    for (int i = 0; i < boneCount; ++i) {
        b.string("b" + std::to_string(i));
        // The root has no parent, and the reader expects no index for it.
        if (i > 0) b.varint(i <= 4 ? 0 : i - 4);
        // Rotation, x, y, two scales, two shears and length. Bone 9 gets rotation 2, x 10 and
        // length 10, as in the JSON.
        b.floats({static_cast<float>(i > 0 ? i % 7 : 0), i > 0 ? 10.0f : 0.0f, 0, 1, 1, 0, 0, i > 0 ? 10.0f : 0.0f});
        b.varint(0).flag(false);
    }
    b.varint(10);
    for (int i = 0; i < 10; ++i) b.string("s" + std::to_string(i)).varint(i * 9).integer(0xffffffff).integer(0xffffffff).varint(1).varint(0);
    b.varint(0).varint(0).varint(0);  // constraints
    b.varint(10);
    for (int i = 0; i < 10; ++i) {
        // Slot index, one attachment, its key "r", then a name reference of 0, which makes the key
        // serve as the name.
        b.varint(i).varint(1).varint(1).varint(0).byte(spine::AttachmentType_Region).varint(0);
        b.floats({0, 0, 0, 1, 1, 8, 8}).integer(0xffffffff);
    }
    b.varint(0).varint(0);  // other skins, events
    b.varint(animationCount);
    for (int a = 0; a < animationCount; ++a) {
        b.string("a" + std::to_string(a)).varint(0).varint(boneCount);
        for (int bone = 0; bone < boneCount; ++bone) {
            b.varint(bone).varint(2).byte(0).varint(keyCount);
            for (int k = 0; k < keyCount; ++k) {
                b.floats({k * 0.2f, static_cast<float>((a + bone + k) % 30 - 15)});
                // A curve leads from one key to the next, so the last key has none; a byte there
                // would shift everything after it. Type 2 is Bézier and takes four control values.
                if (k + 1 < keyCount) b.byte(2).floats({0.25f, 0, 0.75f, 1});
            }
            b.byte(1).varint(keyCount);
            for (int k = 0; k < keyCount; ++k) {
                b.floats({k * 0.2f, static_cast<float>(k % 3), 0});
                if (k + 1 < keyCount) b.byte(0);
            }
        }
        // Six empty counts for the remaining timeline groups. They have to be written even when
        // zero, since the reader takes each one.
        b.varint(0).varint(0).varint(0).varint(0).varint(0).varint(0);
    }
    return b.data;
}

// Lets skeletons load with no atlas: a region is made from its name alone, with no image lookup.
// Other attachment kinds still go to the base class, which holds a null atlas.
class AnyRegionLoader : public spine::AtlasAttachmentLoader {
public:
    AnyRegionLoader() : AtlasAttachmentLoader(nullptr) {}
    spine::RegionAttachment* newRegionAttachment(spine::Skin&, const spine::String& name, const spine::String&) override {
        return new spine::RegionAttachment(name);
    }
};

const std::string& json() {
    static const std::string text = projectJson();
    return text;
}
const std::string& binary() {
    static const std::string bytes = projectBinary();
    return bytes;
}

// The flag multiplies the 1 by the iteration count, and PerCallReporter divides by it again: 500
// iterations give 500 / 500 = 1 call, so the time per call is the time per iteration.
void countCalls(benchmark::State& state) {
    state.counters["calls"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariant);
}

void BM_ParseJsonOnly(benchmark::State& state) {
    for (auto _ : state) {
        // The document is created and destroyed inside the loop, so its allocations count, as they
        // do in the full loads. The iterative flag parses without recursion.
        rapidjson::Document document;
        document.Parse<rapidjson::kParseIterativeFlag>(json().data(), json().size());
        benchmark::DoNotOptimize(document.IsObject());
    }
    countCalls(state);
}
BENCHMARK(BM_ParseJsonOnly)->Unit(benchmark::kMillisecond);

void BM_LoadJson(benchmark::State& state) {
    AnyRegionLoader loader;
    spine::SkeletonJson reader(&loader);
    for (auto _ : state) {
        // The data is freed at the end of each iteration, so the figure covers loading and
        // destruction.
        std::unique_ptr<spine::SkeletonData> data(reader.readSkeletonData(json().data(), json().size()));
        if (!data) state.SkipWithError(reader.getError().buffer());
        benchmark::DoNotOptimize(data.get());
    }
    countCalls(state);
}
BENCHMARK(BM_LoadJson)->Unit(benchmark::kMillisecond);

void BM_LoadBinary(benchmark::State& state) {
    AnyRegionLoader loader;
    spine::SkeletonBinary reader(&loader);
    // This pointer stays good through the loop because the bytes live in a static that is not
    // changed after it is built.
    const auto* bytes = reinterpret_cast<const unsigned char*>(binary().data());
    for (auto _ : state) {
        std::unique_ptr<spine::SkeletonData> data(reader.readSkeletonData(bytes, static_cast<int>(binary().size())));
        if (!data) state.SkipWithError(reader.getError().buffer());
        benchmark::DoNotOptimize(data.get());
    }
    countCalls(state);
}
BENCHMARK(BM_LoadBinary)->Unit(benchmark::kMillisecond);

// 100 skeletons of one data, each playing its own animation; each switches to
// the next one every 40 frames with a 0.2 s crossfade, so some are mixing.
struct Crowd {
    // Members are destroyed from last to first: the states and skeletons go before the data they
    // were given raw pointers to. Keep this order when adding members.
    AnyRegionLoader loader;
    std::unique_ptr<spine::SkeletonData> data;
    std::unique_ptr<spine::AnimationStateData> stateData;
    std::vector<std::unique_ptr<spine::Skeleton>> skeletons;
    std::vector<std::unique_ptr<spine::AnimationState>> states;
    int frame = 0;

    Crowd() {
        spine::SkeletonBinary reader(&loader);
        data.reset(reader.readSkeletonData(reinterpret_cast<const unsigned char*>(binary().data()),
                                           static_cast<int>(binary().size())));
        stateData = std::make_unique<spine::AnimationStateData>(data.get());
        // At 60 frames a second a mix lasts about 12 frames of every 40, so roughly 30 of the 100
        // skeletons are mixing at a time.
        stateData->setDefaultMix(0.2f);
        for (int i = 0; i < skeletonCount; ++i) {
            skeletons.push_back(std::make_unique<spine::Skeleton>(data.get()));
            states.push_back(std::make_unique<spine::AnimationState>(stateData.get()));
            // There are half as many animations as skeletons, so skeletons 0 and 50 both start on
            // animation 0.
            states.back()->setAnimation(0, data->getAnimations()[static_cast<size_t>(i % animationCount)], true);
        }
    }
    void animate() {
        ++frame;
        for (int i = 0; i < skeletonCount; ++i) {
            spine::AnimationState& state = *states[static_cast<size_t>(i)];
            // Adding i spreads the switches, two or three a frame, instead of having all at once.
            // Skeleton 39 goes to animation 40 at frame 1, to 80 % 50 = 30 at frame 41 and to 20
            // at frame 81.
            if ((frame + i) % 40 == 0)
                state.setAnimation(0, data->getAnimations()[static_cast<size_t>((i + frame) % animationCount)], true);
            // The order matters: update advances the time, apply writes the bones' local pose, and
            // the world transforms are computed from that pose.
            state.update(1 / 60.0f);
            state.apply(*skeletons[static_cast<size_t>(i)]);
            skeletons[static_cast<size_t>(i)]->updateWorldTransform();
        }
    }
};

void BM_AnimateHundredSkeletons(benchmark::State& state) {
    Crowd crowd;
    for (auto _ : state) crowd.animate();
    countCalls(state);
}
BENCHMARK(BM_AnimateHundredSkeletons)->Unit(benchmark::kMicrosecond);

void BM_WorldTransformsOnlyHundredSkeletons(benchmark::State& state) {
    // No animation is applied here, so the same pose is transformed in every iteration.
    Crowd crowd;
    for (auto _ : state)
        for (auto& skeleton : crowd.skeletons) skeleton->updateWorldTransform();
    countCalls(state);
}
BENCHMARK(BM_WorldTransformsOnlyHundredSkeletons)->Unit(benchmark::kMicrosecond);


// A clipping slot whose polygon is a concave star of 256 corners, on a bone
// that turns every frame: the clip's start each frame, beside splitting that
// polygon into convex parts (what every start once did).
constexpr int clipCorners = 256;

struct ClippedStar {
    AnyRegionLoader loader;
    std::unique_ptr<spine::SkeletonData> data;
    std::unique_ptr<spine::Skeleton> skeleton;
    spine::SkeletonClipping clipping;
    int frame = 0;

    ClippedStar() {
        std::string vertices;
        for (int i = 0; i < clipCorners; ++i) {
            // Even corners lie at radius 100 and odd ones at 60: corner 0 is (100, 0), corner 1 an
            // inner one, corner 64 (0, 100). The count has to be even for the two to alternate
            // across the closing edge.
            const double angle = 6.283185307179586 * i / clipCorners, radius = i % 2 == 0 ? 100 : 60;
            vertices += (i ? ", " : "") + std::to_string(radius * std::cos(angle)) + ", " +
                        std::to_string(radius * std::sin(angle));
        }
        // The vertex count is in corners, so 256 goes with 512 numbers.
        const std::string json = R"({ "bones": [ { "name": "root" } ], "slots": [ { "name": "clip", "bone": "root",
            "attachment": "clip" } ], "skins": [ { "name": "default", "attachments": { "clip": { "clip": {
            "type": "clipping", "vertexCount": )" + std::to_string(clipCorners) + R"(, "vertices": [ )" + vertices +
                                 " ] } } } } ] }";
        spine::SkeletonJson reader(&loader);
        data.reset(reader.readSkeletonData(json.data(), json.size()));
        skeleton = std::make_unique<spine::Skeleton>(data.get());
    }
    spine::Slot& slot() { return *skeleton->getSlots()[0]; }
    size_t start() {
        // One degree further each call, from 1 to 359 and then 0. The world transform has to
        // follow, since the clip polygon is placed by the bone's world values.
        skeleton->getRootBone()->setRotation(float(++frame % 360));
        skeleton->updateWorldTransform();
        const size_t parts = clipping.clipStart(slot(), static_cast<spine::ClippingAttachment*>(slot().getAttachment()));
        // A clipping object holds one clip at a time, so this one has to end before the next call
        // can start another.
        clipping.clipEnd();
        return parts;
    }
};

void BM_ClipStartStar(benchmark::State& state) {
    ClippedStar star;
    for (auto _ : state) benchmark::DoNotOptimize(star.start());
    countCalls(state);
}
BENCHMARK(BM_ClipStartStar)->Unit(benchmark::kMicrosecond);

void BM_SplitStarIntoConvexParts(benchmark::State& state) {
    ClippedStar star;
    auto* clip = static_cast<spine::ClippingAttachment*>(star.slot().getAttachment());
    // The length is in floats, two for each corner: 512 here.
    spine::Vector<float> polygon(clip->getWorldVerticesLength());
    star.skeleton->updateWorldTransform();
    clip->computeWorldVertices(star.slot(), 0, polygon.size(), polygon.data(), 0, 2);
    // Both buffers live outside the loop, so later iterations can reuse their storage. The
    // triangles from the first step are the input of the second.
    spine::Vector<int> triangles;
    spine::Vector<spine::Vector<float>> parts;
    for (auto _ : state) {
        spine::SkeletonClipping::triangulate(polygon, triangles);
        spine::SkeletonClipping::decompose(polygon, triangles, parts);
        benchmark::DoNotOptimize(parts.data());
    }
    countCalls(state);
}
BENCHMARK(BM_SplitStarIntoConvexParts)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kestrel::bench::PerCallReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Gives 0 for a benchmark that did not run, for instance one left out by a filter. The names
    // have to follow the benchmark functions: after a rename the summary would print 0.
    auto value = [&](const char* name) {
        const auto found = reporter.nanosecondsPerCall.find(name);
        return found != reporter.nanosecondsPerCall.end() ? found->second : 0.0;
    };
    std::printf("\n%d bones, %d animations (JSON %zu bytes, binary %zu bytes):\n", boneCount, animationCount,
                json().size(), binary().size());
    // Times are kept in nanoseconds, so 12,500,000 prints as 12.50 ms; the microsecond lines
    // divide by 1e3.
    std::printf("  load from JSON    %8.2f ms   (JSON parse alone %.2f ms)\n", value("BM_LoadJson") / 1e6,
                value("BM_ParseJsonOnly") / 1e6);
    std::printf("  load from binary  %8.2f ms\n", value("BM_LoadBinary") / 1e6);
    std::printf("  %d skeletons, one frame: %8.1f us   (world transforms alone %.1f us)\n", skeletonCount,
                value("BM_AnimateHundredSkeletons") / 1e3, value("BM_WorldTransformsOnlyHundredSkeletons") / 1e3);
    std::printf("  clip start of a %d-corner star, per frame: %8.1f us   (splitting it into convex parts %.1f us)\n",
                clipCorners, value("BM_ClipStartStar") / 1e3, value("BM_SplitStarIntoConvexParts") / 1e3);
    benchmark::Shutdown();
    return 0;
}
