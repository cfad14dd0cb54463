#pragma once
// What the integration tests share: a device in the game-size window, the
// factory on the middleware manager, a node with a custom assembler for the
// displays, atlas textures made from plain pixels, and frames run the way the
// render flow runs the manager (update, then render).
#include "dragonbones-integration/CCArmatureDisplay.h"
#include "dragonbones-integration/CCFactory.h"
#include "dragonbones-integration/CCSlot.h"
#include "dragonbones-integration/CCTextureData.h"
#include "dragonbones-runtime/animation/WorldClock.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "middleware/MeshBuffer.h"
#include "middleware/MiddlewareManager.h"
#include "middleware/MiddlewareTexture.h"
#include "render/assembler/CustomAssembler.h"
#include "render/scene/Effect.h"

#include "NodeForest.h"
#include "gfx/DeviceFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace dbintegration {

using namespace dragonBones;
namespace mw = kestrel::middleware;
namespace rd = kestrel::renderer;

class ArmatureTest : public rd::gfxtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        factory = CCFactory::getFactory();
        manager = mw::MiddlewareManager::getInstance();
        forest = std::make_unique<rd::treetest::NodeForest>(1, 8);
        assembler = new rd::CustomAssembler();
        forest->proxy(0)->setAssembler(assembler);
        effect = new rd::EffectVariant();
    }
    void TearDown() override {
        // Armatures still on the clock are disposed while their DragonBones
        // instance exists, so none outlives it.
        const std::vector<IAnimatable*> onClock = CCFactory::getClock()->getAnimatables();
        for (IAnimatable* animatable : onClock) {
            if (auto* armature = dynamic_cast<Armature*>(animatable)) armature->dispose();
        }
        factory->clear(true);
        factory->stopSchedule();
        CCFactory::destroyFactory();
        kestrel::drainCurrentReleasePool();
        forest.reset();
        assembler->dropReference();
        effect->dropReference();
        for (mw::Texture2D* texture : textures) texture->dropReference();
        mw::MiddlewareManager::destroyInstance();
        DeviceTest::TearDown();
    }

    // A width × height atlas texture of one colour, known to script by index.
    mw::Texture2D* atlasTexture(int width, int height, int index = 0) {
        std::vector<uint8_t> texels(size_t(width) * size_t(height) * 4, 255);
        auto* texture = new mw::Texture2D();
        texture->setPixelsWide(width);
        texture->setPixelsHigh(height);
        texture->setRealTextureIndex(index);
        texture->setNativeTexture(rgbaTexture(uint32_t(width), uint32_t(height), texels));
        textures.push_back(texture);
        return texture;
    }

    // Parses the skeleton and the atlas under name and gives the atlas its texture.
    void load(const std::string& skeleton, const std::string& atlas, const std::string& name, int width, int height) {
        ASSERT_NE(factory->parseDragonBonesData(skeleton.c_str(), name), nullptr);
        auto* data = static_cast<CCTextureAtlasData*>(factory->parseTextureAtlasData(atlas.c_str(), nullptr, name));
        ASSERT_NE(data, nullptr);
        data->setRenderTexture(atlasTexture(width, height));
    }

    // Builds the armature of name, on the clock, drawn into node 0.
    CCArmatureDisplay* build(const std::string& armature, const std::string& name) {
        CCArmatureDisplay* display = factory->buildArmatureDisplay(armature, name);
        if (!display) return nullptr;
        display->bindNodeProxy(forest->proxy(0));
        display->setEffect(effect);
        factory->add(display->getArmature());
        return display;
    }

    // Gives another node of the forest a custom assembler of its own (the node keeps it).
    rd::CustomAssembler* secondAssembler(size_t node = 1) {
        auto* other = new rd::CustomAssembler();
        forest->proxy(node)->setAssembler(other);
        other->dropReference();
        return other;
    }

    void frame(float seconds) {
        manager->update(seconds);
        manager->render(seconds);
    }

    mw::MeshBuffer& mesh() { return *manager->acquireMeshBuffer(5); }
    const SlotVertex* vertexAt(uint32_t index) {
        return reinterpret_cast<const SlotVertex*>(mesh().getVB().getBuffer()) + index;
    }
    std::vector<uint16_t> writtenIndices() {
        const auto* begin = reinterpret_cast<const uint16_t*>(mesh().getIB().getBuffer());
        return std::vector<uint16_t>(begin, begin + mesh().getIB().getWriteCursor() / 2);
    }

    CCFactory* factory = nullptr;
    mw::MiddlewareManager* manager = nullptr;
    std::unique_ptr<rd::treetest::NodeForest> forest;
    rd::CustomAssembler* assembler = nullptr;
    rd::EffectVariant* effect = nullptr;
    std::vector<mw::Texture2D*> textures;
};

} // namespace dbintegration
