// The "renderer" namespace seen from script: its classes, their parents and
// member names, and the members whose behaviour is not a plain native call.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "RendererScriptSupport.h"
#include "render/tree/MemPool.h"

namespace kestrel::test {
namespace {

// Short scripts exercise the `renderer` namespace, and their results are compared as text, so
// numbers and booleans appear as "28" or "true". The first test checks the shape of the classes
// against tables; the others check inherited calls, argument handling and the lifetime of a pool
// made by script. Variables declared in one run stay global for later runs of the same test, so
// the order of the runs matters.
class RendererBindings : public RendererScriptTest {};

TEST_F(RendererBindings, ClassesHaveTheirParentsAndMembers) {
    // Each entry lists only what the class's own prototype holds, in the order of a plain script
    // sort. Inherited members are left out: SimpleSprite2D shows just "ctor" although it also
    // answers to setLocalData. A new member has to be inserted at its sorted place.
    const std::vector<std::pair<std::string, std::string>> classes = {
        {"AssemblerBase", "ctor,disableDirty,isDirty,reset,setDirty,setUseModel"},
        {"Assembler", "ctor,ignoreOpacityFlag,ignoreWorldMatrix,isIgnoreOpacityFlag,setRenderDataList,"
                      "setVertexFormat,updateEffect,updateIndicesRange,updateMeshIndex,updateVerticesRange"},
        {"AssemblerSprite", "ctor,setLocalData"},
        {"SimpleSprite2D", "ctor"}, {"SimpleSprite3D", "ctor"}, {"SlicedSprite2D", "ctor"}, {"SlicedSprite3D", "ctor"},
        {"MaskAssembler", "ctor,getMaskInverted,setClearSubHandle,setImageStencil,setMaskInverted,setRenderSubHandle"},
        {"TiledMapAssembler", "clearNodes,ctor,updateNodes"},
        {"Particle3DAssembler", "ctor,setParticleSpace,setTrailModuleEnable,setTrailSpace,setTrailVertexFormat"},
        {"CustomAssembler", "clearEffect,ctor,updateEffect,updateIABuffer"},
        {"MeshAssembler", "ctor,setNode,updateIAData"},
        {"RenderDataList", "clear,updateMesh"},
        {"MemPool", "removeCommonData,updateCommonData"},
        {"NodeMemPool", "removeNodeData,updateNodeData"},
        {"NodeProxy", "clearAssembler,destroyImmediately,disableVisit,enableVisit,getLocalMatrix,isValid,"
                      "notifyUpdateParent,setAssembler,setName,switchTraverseToRender,switchTraverseToVisit"},
        {"RenderFlow", "render"},
        {"ProgramLib", "define"},
        {"Scene", "addCamera,addLight,addView,getCamera,getCameraCount,getCameras,getLight,getLightCount,getLights,"
                  "removeCamera,removeLight,removeView,reset,setDebugCamera,sortCameras"},
        {"Base", "getProgramLib,init"},
        {"ForwardRenderer", "init,render,renderCamera"},
        {"View", ""},
        {"EffectBase", "define,getDefine,getPasses,getProperty,setBlend,setCullMode,setDepth,setStencil,"
                       "setStencilTest"},
        {"EffectNative", "clear,copy,switchTechnique"},
        {"EffectVariant", "copy,getEffect,setEffect,updateHash"},
    };
    for (const auto& [name, members] : classes) {
        // getOwnPropertyNames also returns non-enumerable names, so hidden members cannot slip
        // past. "constructor" is filtered out, but "ctor" is a separate member and stays.
        EXPECT_EQ(run("Object.getOwnPropertyNames(renderer." + name +
                      ".prototype).filter(function (n) { return n !== 'constructor'; }).sort().join(',')"),
                  members)
            << name;
    }
    EXPECT_EQ(run("Object.getOwnPropertyNames(renderer.Camera.prototype).length"), "28");  // 27 and constructor
    EXPECT_EQ(run("Object.getOwnPropertyNames(renderer.Light.prototype).length"), "40");   // 39 and constructor
    // Direct parents only; longer chains follow from several rows, such as MaskAssembler to
    // SimpleSprite2D to AssemblerSprite to Assembler to AssemblerBase.
    const std::vector<std::pair<std::string, std::string>> parents = {
        {"Assembler", "AssemblerBase"}, {"AssemblerSprite", "Assembler"}, {"SimpleSprite2D", "AssemblerSprite"},
        {"SimpleSprite3D", "AssemblerSprite"}, {"SlicedSprite2D", "AssemblerSprite"},
        {"SlicedSprite3D", "AssemblerSprite"}, {"MaskAssembler", "SimpleSprite2D"},
        {"TiledMapAssembler", "Assembler"}, {"Particle3DAssembler", "Assembler"},
        {"CustomAssembler", "AssemblerBase"}, {"MeshAssembler", "CustomAssembler"}, {"NodeMemPool", "MemPool"},
        {"ForwardRenderer", "Base"}, {"EffectNative", "EffectBase"}, {"EffectVariant", "EffectBase"},
    };
    for (const auto& [child, parent] : parents) {
        // Compares the prototype objects by identity, so a look-alike parent with the same members
        // would fail.
        EXPECT_EQ(run("Object.getPrototypeOf(renderer." + child + ".prototype) === renderer." + parent + ".prototype"),
                  "true")
            << child;
    }
    // The 25 classes of the table above plus Camera and Light; a class added to the namespace
    // changes this number.
    EXPECT_EQ(run("Object.keys(renderer).length"), "27");
}

TEST_F(RendererBindings, InheritedMembersActOnTheSubclassNative) {
    // The three members come from three different ancestors: setLocalData from AssemblerSprite,
    // updateEffect from Assembler and isDirty from AssemblerBase.
    EXPECT_EQ(run("var m = new renderer.MaskAssembler();"
                  "[typeof m.setLocalData, typeof m.updateEffect, m.isDirty(1)].join(',')"),
              "function,function,false");
    // 5 is the bits 4 and 1 together. Disabling 4 leaves 1, so isDirty(4) turns false while
    // isDirty(1) stays true.
    run("m.setDirty(new Uint32Array([5])); m.disableDirty(4);");
    EXPECT_EQ(run("[m.isDirty(4), m.isDirty(1)].join(',')"), "false,true");
    EXPECT_EQ(run("m.ignoreOpacityFlag(); m.isIgnoreOpacityFlag()"), "true");
}

TEST_F(RendererBindings, CountsKindsAndIndicesAreChecked) {
    // 257 is 256 + 1, and reading it back gives 1, the value of its low eight bits.
    EXPECT_EQ(run("var c = new renderer.Camera(); c.setType(257); c.getType()"), "1");
    // The number in the second list makes that call fail, and the stages read back are still those
    // of the first.
    run("c.setStages(['opaque']); c.setStages(['opaque', 3]);");
    EXPECT_EQ(run("c.getStages().join(',')"), "opaque");
    // Both logs are searched, so the check does not depend on which of them receives the message.
    EXPECT_NE((log.errorText + log.debugText).find("Error processing arguments"), std::string::npos) << (log.errorText + log.debugText);
    log.clear();
    // Index 5 is out of range in an empty scene. join writes null and undefined as nothing, hence
    // the trailing comma with no text after it.
    EXPECT_EQ(run("var s = new renderer.Scene(); [s.getCameraCount(), s.getCameras().length, s.getCamera(5)].join(',')"),
              "0,0,");
    run("s.addCamera(c);");
    // The scene hands back the very script object it was given, not a second wrapper around the
    // same native.
    EXPECT_EQ(run("s.getCamera(0) === c && s.getCameras()[0] === c"), "true");
    // An object of another class is refused as a camera.
    run("s.addCamera(new renderer.Light());");
    EXPECT_EQ(run("s.getCameraCount()"), "1");
    // Drops what the refused camera may have logged, so the search below sees only the count
    // error.
    log.clear();
    // The values 0 to 10 make eleven arguments, one short of the twelve required.
    run("new renderer.NodeMemPool().updateNodeData(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)");
    EXPECT_NE((log.errorText + log.debugText).find("wrong number of arguments: 11, was expecting 12"), std::string::npos) << (log.errorText + log.debugText);
    // No effect has been set on the variant, so its passes are an empty array and getEffect gives
    // null.
    EXPECT_EQ(run("var v = new renderer.EffectVariant(); v.getPasses().length"), "0");
    EXPECT_EQ(run("v.updateHash(1.5); v.getEffect()"), "null");
}

TEST_F(RendererBindings, AScriptMadeNodePoolIsDeletedWithItsObject) {
    // The function returns nothing and keeps no variable, so the pool is unreachable as soon as it
    // ends.
    run("(function () { new renderer.NodeMemPool(); })();");
    // Constructing the pool from script also makes it the native instance, which stays until the
    // collection below.
    EXPECT_NE(renderer::NodeMemPool::getInstance(), nullptr);
    engine->collectGarbage();
    // Collecting the script object deletes the native, and the deletion also resets the instance
    // pointer to null.
    EXPECT_EQ(renderer::NodeMemPool::getInstance(), nullptr);
}

} // namespace
} // namespace kestrel::test
