// The timeline, attachment, slot data and constraint classes of the "spine"
// namespace over a loaded skeleton: the members that check
// frame, curve and enumeration arguments and object classes, and edits from
// script that change the skeleton's pose.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EngineFixture.h"
#include "tests/support/ReadWholeFile.h"
#include "SpineSurfaceRows.h"
#include "scripting/auto/SpineBindings.h"
#include "scripting/auto/SpineConversions.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "tests/spine-runtime/SpineTestSupport.h"

namespace kestrel::test {
namespace {

// Publishes natives of one loaded project as script globals, which the tests then drive through
// eval. Ownership stays in C++ with the two pointers at the end of the class; script only gets
// objects that refer to those natives.
class SpinePartTwoTest : public SpineEngineTest {
protected:
    void SetUp() override {
        SpineEngineTest::SetUp();
        // A fatal failure inside the base SetUp returns from that function alone, so it has to be
        // checked here before anything below uses the engine.
        if (HasFatalFailure()) return;
        project = spine::test::loadProject("spineboy.atlas", "spineboy-pro.json");
        ASSERT_TRUE(project->data) << project->error;
        // The skeleton is built on a raw pointer to the project's data, so the project must
        // outlive it.
        skeleton = std::make_unique<spine::Skeleton>(project->data.get());
        // Gives the bones world values before script reads them; the constraint test takes its
        // "before" rotations from this pose.
        skeleton->updateWorldTransform();
        expose("data", project->data.get());
        expose("skel", skeleton.get());
        // A name missing from the fixture gives a null pointer here, which expose reports under
        // the global's name.
        expose("aimIk", skeleton->findIkConstraint("aim-ik"));
        expose("torsoTransform", skeleton->findTransformConstraint("aim-torso-transform"));
        expose("streaksSlotData", project->data->findSlot("portal-streaks2"));
    }
    void TearDown() override {
        // The base class is torn down while the natives still exist. The skeleton then goes before
        // the project, because it was built on the project's data.
        SpineEngineTest::TearDown();
        skeleton.reset();
        project.reset();
    }
    template <typename T>
    void expose(const char* name, T* native) {
        // ASSERT leaves expose alone, so SetUp carries on with the next call, but the failure
        // counts as fatal and gtest then skips the test body.
        ASSERT_NE(native, nullptr) << name;
        // The conversion below creates V8 handles from plain C++ code, outside any script call, so
        // a handle scope must be open first.
        se::ScopedHandleScope scope;
        se::Value value;
        ASSERT_TRUE(spinebinding::spineObjectToScript(native, &value)) << name;
        engine->getGlobalObject()->setProperty(name, value);
    }
    // Tells whether the script logged "<member> : Error processing arguments". The log is local to
    // the call, so a message from an earlier script cannot satisfy it. The script's own result is
    // ignored, which is why the tests check separately that refused writes changed nothing.
    bool refused(const std::string& script, const std::string& member) {
        CapturedScriptLog log;
        eval(script);
        return log.errorText.find(member + " : Error processing arguments") != std::string::npos;
    }

    // Declared before the skeleton because members are destroyed in reverse order: even without
    // TearDown the skeleton would go first.
    std::unique_ptr<spine::test::Project> project;
    std::unique_ptr<spine::Skeleton> skeleton;
};

TEST_F(SpinePartTwoTest, TimelinesArriveUnderTheirOwnClassesAndKeepTheirFrames) {
    // Top-level var makes these globals, so the later eval calls in this test share them. The
    // first rotate timeline and the first event timeline found serve for all checks; n is the
    // number of rotate frames.
    eval("var timelines = data.findAnimation('walk').getTimelines();"
         "var rotate = timelines.filter(function(t){ return t instanceof spine.RotateTimeline; })[0];"
         "var events = timelines.filter(function(t){ return t instanceof spine.EventTimeline; })[0];"
         "var n = rotate.getFrameCount();");
    // The length is tested too because every() is true of an empty array.
    EXPECT_TRUE(eval("timelines.length > 0 && timelines.every(function(t){ return t instanceof spine.Timeline; })")
                    .toBoolean());
    // At least two frames are needed: the checks below write frame 1 and shape curve 0, which runs
    // from frame 0 to frame 1.
    EXPECT_TRUE(eval("rotate !== undefined && events !== undefined && n >= 2").toBoolean());
    // Each rotate frame takes two numbers, time then angle, so frame i sits at indices 2i and 2i +
    // 1.
    EXPECT_TRUE(eval("rotate.getFrames().length === 2 * n").toBoolean());
    // The base prototype's function called on a rotate timeline must still give the rotate
    // timeline's own id, although both classes define getPropertyId.
    EXPECT_TRUE(eval("spine.Timeline.prototype.getPropertyId.call(rotate) === rotate.getPropertyId()").toBoolean());
    // Frames are copies; setFrame writes in place.
    EXPECT_TRUE(eval("var f = rotate.getFrames(); f[1] = 999; rotate.getFrames()[1] !== 999").toBoolean());
    // Frame 1 lies at indices 2 and 3, hence g[2] for the time and g[3] for the angle.
    EXPECT_TRUE(eval("rotate.setFrame(1, 0.5, 45); var g = rotate.getFrames(); g[2] === 0.5 && g[3] === 45")
                    .toBoolean());
    // Curves: the last frame has none, and an index past it or below 0 is refused.
    EXPECT_TRUE(eval("rotate.setStepped(0); rotate.getCurveType(0) === 1 && rotate.getCurvePercent(0, 0.7) === 0")
                    .toBoolean());
    // The percentage is clamped before it is used: 1.5 gives 1, while 0.25 on a linear curve stays
    // 0.25.
    EXPECT_TRUE(eval("rotate.setLinear(0); rotate.getCurvePercent(0, 1.5) === 1 &&"
                     "rotate.getCurvePercent(0, 0.25) === 0.25")
                    .toBoolean());
    // Stepped curves report type 1 above; a curve with control points reports type 2.
    EXPECT_TRUE(eval("rotate.setCurve(0, 0.25, 0, 0.75, 1); rotate.getCurveType(0) === 2").toBoolean());

    // Each row holds a script and the name its refusal is logged under. That name belongs to the
    // class defining the function, so rotate.setLinear is logged as CurveTimeline. With n frames
    // there are n - 1 curves: for n = 3, setFrame accepts indices 0 to 2 but the curve functions
    // only 0 and 1. A boolean is no index either, and an event frame needs a real event.
    const char* refusedCalls[][2] = {
        {"rotate.setFrame(n, 1, 2)", "js_spine_RotateTimeline_setFrame"},
        {"rotate.setFrame(-1, 1, 2)", "js_spine_RotateTimeline_setFrame"},
        {"rotate.setLinear(n - 1)", "js_spine_CurveTimeline_setLinear"},
        {"rotate.setStepped(-1)", "js_spine_CurveTimeline_setStepped"},
        {"rotate.setLinear(true)", "js_spine_CurveTimeline_setLinear"},
        {"rotate.getCurveType(n - 1)", "js_spine_CurveTimeline_getCurveType"},
        {"rotate.getCurvePercent(1e6, 0.5)", "js_spine_CurveTimeline_getCurvePercent"},
        {"rotate.setCurve(n - 1, 0, 0, 1, 1)", "js_spine_CurveTimeline_setCurve"},
        {"events.setFrame(0, null)", "js_spine_EventTimeline_setFrame"},
        {"events.setFrame(0, rotate)", "js_spine_EventTimeline_setFrame"},
        {"events.setFrame(events.getFrameCount(), events.getEvents()[0])", "js_spine_EventTimeline_setFrame"},
    };
    // The script text is added to the failure because the loop has one line for all rows.
    for (const auto& call : refusedCalls) EXPECT_TRUE(refused(call[0], call[1])) << call[0];
    // Refused writes left the frames as they were.
    EXPECT_TRUE(eval("var h = rotate.getFrames(); h.length === 2 * n && h[2] === 0.5 && h[3] === 45").toBoolean());

    // An event frame takes its time from the event; the timeline frees its own
    // events, so the frame holds a copy (storing the event itself twice would
    // free it twice with the skeleton data).
    EXPECT_TRUE(eval("var ev = events.getEvents()[0]; ev.setIntValue(7); var last = events.getFrameCount() - 1;"
                     "events.setFrame(last, ev); var stored = events.getEvents()[last];"
                     "stored !== ev && stored.getData() === ev.getData() && stored.getIntValue() === 7 &&"
                     "events.getFrames()[last] === ev.getTime() && events.getEvents()[0] === ev")
                    .toBoolean());
    // Storing the event that frame 0 already holds is the exception to copying: the frame must
    // keep that same object, still alive.
    EXPECT_TRUE(eval("events.setFrame(0, ev); events.getEvents()[0] === ev").toBoolean());
}

TEST_F(SpinePartTwoTest, AttachmentsCopyAndEditUnderClassChecks) {
    // The gun slot shows a region attachment, the torso and head slots meshes; having two meshes
    // gives copyTo a source and a different target.
    eval("var region = skel.findSlot('gun').getAttachment();"
         "var mesh = skel.findSlot('torso').getAttachment();"
         "var other = skel.findSlot('head').getAttachment();");
    EXPECT_TRUE(eval("region instanceof spine.RegionAttachment && mesh instanceof spine.MeshAttachment").toBoolean());
    // As with timelines, the base class's function must work on an object of a derived class.
    EXPECT_EQ(eval("spine.Attachment.prototype.getName.call(region)").toString(), "gun");

    // A region's offsets follow its offset and size only through updateOffset.
    EXPECT_TRUE(eval("var before = region.getOffset(); region.setRegionOffsetX(region.getRegionOffsetX() + 40);"
                     "region.getOffset()[0] === before[0]")
                    .toBoolean());
    // "before" comes from the previous eval and must be a copy, since it still holds the old
    // corner. The eight numbers are the x and y of four corners.
    EXPECT_TRUE(eval("region.updateOffset(); var after = region.getOffset();"
                     "after.length === 8 && after[0] !== before[0]")
                    .toBoolean());
    // The copy starts with a reference count of 0 and has a colour object of its own, so changing
    // its colour does not touch the original's.
    EXPECT_TRUE(eval("var c = region.copy(); c instanceof spine.RegionAttachment && c !== region &&"
                     "c.getRefCount() === 0 && c.getX() === region.getX() && c.getColor() !== region.getColor()")
                    .toBoolean());
    // Repeated calls give the same colour object. Without this, the inequality in the check above
    // would prove nothing about separate colours.
    EXPECT_TRUE(eval("region.getColor() === region.getColor()").toBoolean());

    // A mesh's vertices are copies; copyTo replaces them with the source's.
    EXPECT_TRUE(eval("var v = mesh.getVertices(); v[0] = 12345; mesh.getVertices()[0] !== 12345").toBoolean());
    // The receiver is the source and the argument the target, so the torso mesh takes on the
    // head's vertices and world length.
    EXPECT_TRUE(eval("other.copyTo(mesh); var mv = mesh.getVertices(), ov = other.getVertices();"
                     "mv.length === ov.length && mv.every(function(x, i){ return x === ov[i]; }) &&"
                     "mesh.getWorldVerticesLength() === other.getWorldVerticesLength()")
                    .toBoolean());
    // Triangles are listed as index triples, hence the multiple of three.
    EXPECT_TRUE(eval("mesh.getTriangles().length % 3 === 0 && mesh.getTriangles().length > 0").toBoolean());

    // The object rows pass null, a region where a vertex attachment or mesh is needed, and a plain
    // object. The number rows show that a numeric string is not converted and NaN is not accepted.
    // Blend modes 4 and -1 lie just outside the accepted range, whose upper end, 3, is set further
    // down.
    const char* refusedCalls[][2] = {
        {"other.copyTo(null)", "js_spine_VertexAttachment_copyTo"},
        {"other.copyTo(region)", "js_spine_VertexAttachment_copyTo"},
        {"mesh.setParentMesh(region)", "js_spine_MeshAttachment_setParentMesh"},
        {"mesh.setDeformAttachment({})", "js_spine_VertexAttachment_setDeformAttachment"},
        {"region.setX('1')", "js_spine_RegionAttachment_setX"},
        {"region.setX(NaN)", "js_spine_RegionAttachment_setX"},
        {"streaksSlotData.setBlendMode(4)", "js_spine_SlotData_setBlendMode"},
        {"streaksSlotData.setBlendMode(-1)", "js_spine_SlotData_setBlendMode"},
    };
    for (const auto& call : refusedCalls) EXPECT_TRUE(refused(call[0], call[1])) << call[0];

    // Null is a valid argument here, unlike for copyTo: it clears the link.
    EXPECT_TRUE(eval("mesh.setDeformAttachment(null); mesh.getDeformAttachment() === null").toBoolean());
    // The blend mode still reads 1 after both refused writes.
    EXPECT_TRUE(eval("streaksSlotData.getBlendMode() === 1 && streaksSlotData.getName() === 'portal-streaks2'")
                    .toBoolean());
    EXPECT_TRUE(eval("streaksSlotData.setBlendMode(3); streaksSlotData.getBlendMode() === 3").toBoolean());
}

TEST_F(SpinePartTwoTest, ConstraintMixesChangeThePose) {
    eval("var torso = skel.findBone('torso'); var arm = skel.findBone('rear-upper-arm');");
    // With both mixes at 0 the constraints leave the pose alone, so rotations read now are a
    // baseline without them.
    EXPECT_TRUE(eval("torsoTransform.getRotateMix() === 0 && aimIk.getMix() === 0").toBoolean());
    EXPECT_EQ(eval("aimIk.getData().getName()").toString(), "aim-ik");
    // The bone list is a new array on each call, but its elements are the same bone objects, so
    // they can be compared by identity.
    EXPECT_TRUE(eval("torsoTransform.getData() instanceof spine.TransformConstraintData &&"
                     "torsoTransform.getTarget() === skel.findBone('aim-constraint-target') &&"
                     "torsoTransform.getBones()[0] === torso && torsoTransform.getBones() !== torsoTransform.getBones()")
                    .toBoolean());

    // Full mixes pull the torso towards the aim target and the arm towards the crosshair.
    EXPECT_TRUE(eval("var torsoBefore = torso.getWorldRotationX(); var armBefore = arm.getWorldRotationX();"
                     "torsoTransform.setRotateMix(1); aimIk.setMix(1); skel.updateWorldTransform();"
                     "Math.abs(torso.getWorldRotationX() - torsoBefore) > 0.5 &&"
                     "Math.abs(arm.getWorldRotationX() - armBefore) > 0.5")
                    .toBoolean());
    // The data keeps the loaded mixes.
    EXPECT_TRUE(eval("torsoTransform.getData().getRotateMix() === 0 && aimIk.getData().getMix() === 0").toBoolean());
    // The baselines are globals from the earlier eval. World values are computed again from the
    // local ones, so taking the mixes away brings the old rotations back, within rounding.
    EXPECT_TRUE(eval("torsoTransform.setRotateMix(0); aimIk.setMix(0); skel.updateWorldTransform();"
                     "Math.abs(torso.getWorldRotationX() - torsoBefore) < 1e-3 &&"
                     "Math.abs(arm.getWorldRotationX() - armBefore) < 1e-3")
                    .toBoolean());

    // Null, undefined and objects of another class are refused as targets. The last row is the
    // subtle one: constraint data targets bone data, so even a real bone does not fit.
    const char* refusedCalls[][2] = {
        {"aimIk.setTarget(null)", "js_spine_IkConstraint_setTarget"},
        {"aimIk.setTarget(skel.findSlot('gun'))", "js_spine_IkConstraint_setTarget"},
        {"torsoTransform.setTarget(undefined)", "js_spine_TransformConstraint_setTarget"},
        {"torsoTransform.setShearMix('1')", "js_spine_TransformConstraint_setShearMix"},
        {"aimIk.getData().setTarget(torso)", "js_spine_IkConstraintData_setTarget"},
    };
    for (const auto& call : refusedCalls) EXPECT_TRUE(refused(call[0], call[1])) << call[0];
    // The two refused setTarget calls above left the loaded target in place.
    EXPECT_TRUE(eval("aimIk.getTarget() === skel.findBone('crosshair')").toBoolean());
    EXPECT_TRUE(eval("aimIk.getOrder() === aimIk.getData().getOrder() &&"
                     "spine.ConstraintData.prototype.getName.call(torsoTransform.getData()) === 'aim-torso-transform'")
                    .toBoolean());
}

// Every kind of timeline and the path constraint, from a hand-made skeleton
// that keys each of them.
TEST_F(SpinePartTwoTest, EveryTimelineKindAndThePathConstraint) {
    std::string error;
    // A failed read gives a null pointer and leaves its reason in error, which the assertion
    // prints.
    std::unique_ptr<spine::SkeletonData> kinds =
        spine::test::readJson(readWholeFile(spine::test::fixturePath("handmade/kinds.json")), &error);
    ASSERT_TRUE(kinds) << error;
    // Declared after the data it is built on, so it is destroyed before it.
    spine::Skeleton rider(kinds.get());
    rider.updateWorldTransform();
    expose("kinds", kinds.get());
    expose("ride", rider.findPathConstraint("ride"));

    // A timeline whose prototype is Timeline.prototype itself arrived without a class of its own
    // kind. indexOf gives -1 when there is none.
    EXPECT_EQ(eval("kinds.findAnimation('all').getTimelines().map(function(t){"
                   "  return Object.getPrototypeOf(t) === spine.Timeline.prototype ? 'bare' : 'ok'; })"
                   ".indexOf('bare')")
                  .toInt32(),
              -1);
    // Enumerations: the loaded modes, a known value, and numbers past the last one refused.
    EXPECT_EQ(eval("var d = ride.getData(); [d.getPositionMode(), d.getSpacingMode(), d.getRotateMode()].join()")
                  .toString(),
              "0,1,2");
    // A boolean counts as a number for an enumeration, true being 1, whereas curve indices refuse
    // booleans.
    EXPECT_TRUE(eval("d.setSpacingMode(true); d.getSpacingMode() === 1").toBoolean());
    EXPECT_TRUE(refused("d.setSpacingMode(7)", "js_spine_PathConstraintData_setSpacingMode"));
    // Rotate mode 2 is the loaded value, so 3 tests the first number past it.
    EXPECT_TRUE(refused("d.setRotateMode(3)", "js_spine_PathConstraintData_setRotateMode"));
    EXPECT_TRUE(refused("d.setPositionMode('1')", "js_spine_PathConstraintData_setPositionMode"));
    // The values are those from before the three refused calls.
    EXPECT_TRUE(eval("d.getSpacingMode() === 1 && d.getRotateMode() === 2").toBoolean());
    EXPECT_TRUE(refused("ride.setTarget(null)", "js_spine_PathConstraint_setTarget"));
    // A path constraint targets a slot and its data targets slot data; a bone is neither.
    EXPECT_TRUE(refused("d.setTarget(ride.getBones()[0])", "js_spine_PathConstraintData_setTarget"));
    EXPECT_TRUE(eval("ride.getTarget() instanceof spine.Slot && d.getTarget() instanceof spine.SlotData").toBoolean());

    // Moving along the path moves the riders.
    EXPECT_TRUE(eval("var r = ride.getBones()[0]; var x0 = r.getWorldX(), y0 = r.getWorldY();"
                     "ride.setPosition(ride.getPosition() + 30); ride.apply();"
                     "Math.abs(r.getWorldX() - x0) + Math.abs(r.getWorldY() - y0) > 1 &&"
                     "d.getPosition() === 10")
                    .toBoolean());
}

} // namespace
} // namespace kestrel::test
