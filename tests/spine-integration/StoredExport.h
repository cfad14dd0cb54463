#pragma once
// Spine exports stored in the skeleton data manager under a uuid, as the
// script's skeleton data stores them: the tests that make skeletons by uuid
// (the integration's, and the cached players' beside DragonBones) read them so.
#include "spine-integration/SkeletonDataGlue.h"

#include <gtest/gtest.h>

#include <string>

namespace spinetest {

// Reads the export with the engine's texture loader and stores it under the uuid.
inline void store(const std::string& uuid, const std::string& atlasPath, const std::string& jsonPath) {
    auto* atlas = new spine::Atlas(spine::String(atlasPath), spine::EngineTextureLoader::shared());
    auto* loader = new spine::EngineAtlasAttachmentLoader(atlas);
    spine::SkeletonJson reader(loader);
    spine::SkeletonData* data = reader.readSkeletonDataFile(spine::String(jsonPath));
    ASSERT_NE(data, nullptr) << reader.getError().str();
    spine::SkeletonDataMgr::getInstance()->storeSkeletonData(uuid, data, atlas, loader, {});
}

// The coin export of the runtime's fixtures.
inline void storeCoin(const std::string& uuid) {
    const std::string fixtures = std::string(KESTREL_SOURCE_DIR) + "/tests/spine-runtime/fixtures/";
    store(uuid, fixtures + "coin.atlas", fixtures + "coin-pro.json");
}

} // namespace spinetest
