/*
 * Declares the manifest and the small records it exchanges with a downloader: assets by key, the
 * differences between two manifests, and the items still to fetch. A manifest is filled by one of
 * the parse methods or by a constructor that calls one, after which comparisons and lists are read
 * from its fields. Changes of state stay in memory until saveJson is called. The class does no
 * locking of its own.
 */
#pragma once
// A hot-update manifest: where one version of the game's downloadable content
// comes from, its version, and every asset with its digest and relative path.
// The parsed JSON document is kept so that a save writes back every member,
// with the download states and the updating flag recorded since.
#include "core/Ref.h"

#include <rapidjson/document.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrel {
class FileUtils;
}

namespace kestrel::extension {

struct ManifestAsset {
    // These numbers are stored in the manifest JSON as they are, so renumbering them would change
    // the meaning of files already saved.
    enum DownloadState : int32_t { NOT_STARTED = 0, IN_PROGRESS = 1, DOWNLOADED = 2, UNTRACKED = 3 };
    std::string md5;
    std::string path;
    bool compressed = false;
    // A float holds whole numbers exactly only up to 16777216; 16777217 is stored as 16777216, so
    // large sizes are approximate.
    float size = 0;
    // An asset whose entry records no state is therefore skipped by collectUnfinished.
    int32_t downloadState = UNTRACKED;
};

struct AssetChange {
    enum Kind : int32_t { ADDED = 0, REMOVED = 1, CHANGED = 2 };
    ManifestAsset asset;
    int32_t kind = ADDED;
};
using AssetDiff = std::unordered_map<std::string, AssetChange>;

// The url is the package URL plus the asset path, and storagePath is the manifest root plus that
// same path; assetKey leads back to markAssetState.
struct DownloadItem {
    std::string url;
    std::string storagePath;
    std::string assetKey;
    float size = 0;
};
using DownloadItems = std::unordered_map<std::string, DownloadItem>;

class Manifest : public Ref {
public:
    using CompareHandle = std::function<int(const std::string& versionA, const std::string& versionB)>;

    // Manifest texts larger than this are not parsed.
    static constexpr size_t maxManifestBytes = size_t(64) << 20;

    explicit Manifest(const std::string& manifestUrl = std::string());
    Manifest(const std::string& content, const std::string& manifestRoot);

    void parseFile(const std::string& manifestUrl);
    void parseJSONString(const std::string& content, const std::string& manifestRoot);
    void parseVersionOnly(const std::string& url);

    bool isLoaded() const { return loaded; }
    bool isVersionLoaded() const { return versionLoaded; }
    bool isUpdating() const { return updating; }
    const std::string& getManifestRoot() const { return manifestRoot; }
    const std::string& getPackageUrl() const { return packageUrl; }
    const std::string& getManifestFileUrl() const { return remoteManifestUrl; }
    const std::string& getVersionFileUrl() const { return remoteVersionUrl; }
    const std::string& getVersion() const { return version; }
    const std::string& getEngineVersion() const { return engineVersion; }
    const std::vector<std::string>& getGroups() const { return groups; }
    std::vector<std::string> getSearchPaths() const;
    // Refers to the live table, so a later parse or state change shows through it.
    const std::unordered_map<std::string, ManifestAsset>& assetTable() const { return assets; }

    bool newerThan(const Manifest* other, const CompareHandle& handle) const;
    bool notOlderThan(const Manifest* other, const CompareHandle& handle) const;
    bool sameVersionAs(const Manifest* other) const;
    AssetDiff diffAgainst(const Manifest* other) const;
    static int versionCompare(const std::string& a, const std::string& b);

    void collectUnfinished(DownloadItems& items) const;
    void markAssetState(const std::string& assetKey, int32_t state);
    void setUpdating(bool flag);
    // The path is stored as given and later joined without a separator, so it must end with a
    // slash.
    void setRoot(const std::string& path) { manifestRoot = path; }
    // Replaces the file through a temporary file beside it; false on failure.
    bool saveJson(const std::string& path) const;
    void prependToSearchPaths() const;

private:
    void reset();
    void readJsonFile(const std::string& url);
    void readJsonText(const std::string& text);
    void readVersionFields();
    void readAllFields();
    int compareWith(const Manifest* other, const CompareHandle& handle) const;

    bool versionLoaded = false;
    bool loaded = false;
    bool updating = false;
    // Set before either constructor parses; methods that use it test it for null first.
    FileUtils* files;
    std::string manifestRoot;
    std::string packageUrl;
    std::string remoteManifestUrl;
    std::string remoteVersionUrl;
    std::string version;
    std::vector<std::string> groups;
    std::unordered_map<std::string, std::string> groupVersions;
    std::string engineVersion;
    std::unordered_map<std::string, ManifestAsset> assets;
    // Holds only entries that passed isContainedRelativePath, still relative to the root and
    // without an added slash.
    std::vector<std::string> searchPaths;
    rapidjson::Document document;
    // Records the outcome of the latest text checked, including refusal for size or depth.
    bool parseFailed = false;
};

} // namespace kestrel::extension
