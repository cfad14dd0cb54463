// Manifest text from a server, parsed, compared with a fixed local manifest,
// differenced, its unfinished assets listed, its states recorded and the
// document written back out.
#include "hot-update/Manifest.h"
#include "hot-update/RelativePath.h"

#include <unistd.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrel::extension;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto* remote = new Manifest(text, "root/");
    auto* local = new Manifest(R"({"version": "1.0.0", "assets": {"a": {"md5": "x"}, "b": {"md5": "y"}}})", "root/");
    (void)remote->newerThan(local, nullptr);
    (void)remote->sameVersionAs(local);
    (void)Manifest::versionCompare(remote->getVersion(), text);
    for (const auto& change : local->diffAgainst(remote)) (void)isContainedRelativePath(change.second.asset.path);
    DownloadItems items;
    remote->collectUnfinished(items);
    for (const auto& asset : remote->assetTable()) remote->markAssetState(asset.first, ManifestAsset::DOWNLOADED);
    remote->setUpdating(true);
    (void)remote->getSearchPaths();
    static const std::string saved = "/tmp/manifest_fuzz." + std::to_string(getpid()) + ".manifest";
    if (remote->isLoaded() && remote->saveJson(saved)) unlink(saved.c_str());
    local->dropReference();
    remote->dropReference();
    return 0;
}
