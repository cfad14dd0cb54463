#pragma once
// Shared pieces of the Spine runtime tests: fixture paths, a texture loader that
// makes plain images of each atlas page's size, loading a project from JSON or
// binary, and the test binary's extension, which records freed objects and
// serves in-memory files to the whole-file read.
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "spine-runtime/spine.h"

namespace spine::test {

inline std::string fixturePath(const std::string& name) {
    return std::string(KESTREL_SOURCE_DIR) + "/tests/spine-runtime/fixtures/" + name;
}

// An RGBA image of one colour, as a renderer would upload for an atlas page.
struct PlainImage {
    int width, height;
    std::vector<uint8_t> pixels;
};

class PlainImageLoader : public TextureLoader {
public:
    void load(AtlasPage& page, const String& path) override {
        auto* image = new PlainImage{page.width > 0 ? page.width : 1, page.height > 0 ? page.height : 1, {}};
        image->pixels.assign(static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4, 0xff);
        page.setRendererObject(image);
        page.width = image->width;
        page.height = image->height;
        loadedPaths.push_back(path.str());
        live.insert(image);
    }
    void unload(void* texture) override {
        auto* image = static_cast<PlainImage*>(texture);
        if (live.erase(image) == 1) delete image;
        ++unloads;
    }
    ~PlainImageLoader() override {
        for (PlainImage* image : live) delete image;
    }

    std::vector<std::string> loadedPaths;
    std::set<PlainImage*> live;
    int unloads = 0;
};

// A project loaded from its atlas and one of its skeleton files.
struct Project {
    PlainImageLoader textures;
    std::unique_ptr<Atlas> atlas;
    std::unique_ptr<SkeletonData> data;
    std::string error;
};

inline std::unique_ptr<Project> loadProject(const std::string& atlasName, const std::string& skeletonName,
                                            float scale = 1) {
    auto project = std::make_unique<Project>();
    project->atlas = std::make_unique<Atlas>(String(fixturePath(atlasName)), &project->textures, true);
    const bool binary = skeletonName.size() > 5 && skeletonName.compare(skeletonName.size() - 5, 5, ".skel") == 0;
    if (binary) {
        SkeletonBinary reader(project->atlas.get());
        reader.setScale(scale);
        project->data.reset(reader.readSkeletonDataFile(String(fixturePath(skeletonName))));
        project->error = reader.getError().str();
    } else {
        SkeletonJson reader(project->atlas.get());
        reader.setScale(scale);
        project->data.reset(reader.readSkeletonDataFile(String(fixturePath(skeletonName))));
        project->error = reader.getError().str();
    }
    return project;
}

// Reads JSON text with an attachment loader that needs no atlas regions.
class PlainAttachmentLoader : public AtlasAttachmentLoader {
public:
    PlainAttachmentLoader() : AtlasAttachmentLoader(nullptr) {}
    RegionAttachment* newRegionAttachment(Skin&, const String& name, const String&) override {
        return new RegionAttachment(name);
    }
    MeshAttachment* newMeshAttachment(Skin&, const String& name, const String&) override {
        auto* mesh = new MeshAttachment(name);
        mesh->setRegionU2(1);
        mesh->setRegionV2(1);
        return mesh;
    }
};

inline std::unique_ptr<SkeletonData> readJson(const std::string& json, std::string* error = nullptr, float scale = 1) {
    PlainAttachmentLoader loader;
    SkeletonJson reader(&loader);
    reader.setScale(scale);
    std::unique_ptr<SkeletonData> data(reader.readSkeletonData(json.data(), json.size()));
    if (error != nullptr) *error = reader.getError().str();
    return data;
}

// The extension of this test binary: the default one, plus a record of freed
// blocks and a table of in-memory files for paths that start with "memory:".
class TestExtension : public DefaultSpineExtension {
public:
    void freeMemory(void* memory, const char* file, int line) override {
        if (recording && memory != nullptr) freed.insert(memory);
        DefaultSpineExtension::freeMemory(memory, file, line);
    }
    char* readWholeFile(const String& path, int* length) override {
        const auto found = files.find(path.str());
        if (found == files.end()) return DefaultSpineExtension::readWholeFile(path, length);
        ++memoryReads;
        auto* data = static_cast<char*>(allocateMemory(found->second.size() + 1, __FILE__, __LINE__));
        std::copy(found->second.begin(), found->second.end(), data);
        *length = static_cast<int>(found->second.size());
        return data;
    }

    bool recording = false;
    std::set<void*> freed;
    std::map<std::string, std::string> files;
    int memoryReads = 0;
};

TestExtension& testExtension();

// A bone's world matrix and position.
struct World {
    double a, b, c, d, x, y;
};

inline World worldOf(const Bone& bone) {
    return {bone.getA(), bone.getB(), bone.getC(), bone.getD(), bone.getWorldX(), bone.getWorldY()};
}

} // namespace spine::test
