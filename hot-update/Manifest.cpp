/*
 * Turns manifest JSON into plain fields, compares two manifests, lists what is left to download
 * and writes progress back. Text passes through readJsonText, which checks size and depth before
 * parsing; a successful parse replaces the kept document, and readVersionFields and readAllFields
 * copy members out of it. The parse methods return nothing, so callers look at isLoaded or
 * isVersionLoaded. Download states and the updating flag live both in fields and in the document,
 * and saveJson writes only the document, so a change must reach both.
 */
#include "hot-update/Manifest.h"

#include "core/Log.h"
#include "files/AtomicFileWrite.h"
#include "files/FileUtils.h"
#include "hot-update/RelativePath.h"
#include "net/JsonDepth.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kestrel::extension {
namespace {

// An empty path stays empty, so joining it to a root gives the root itself; "res" becomes "res/"
// and "res/" is unchanged.
std::string withTrailingSlash(const std::string& path) {
    return !path.empty() && path.back() != '/' ? path + "/" : path;
}

const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
    auto found = object.FindMember(name);
    return found != object.MemberEnd() ? &found->value : nullptr;
}

// A missing or non-string member leaves the field as it was. Passing the length keeps text with an
// embedded NUL whole.
void readString(const rapidjson::Value& object, const char* name, std::string* field) {
    const rapidjson::Value* value = member(object, name);
    if (value != nullptr && value->IsString()) field->assign(value->GetString(), value->GetStringLength());
}

// An entry that is not an object still yields an asset, with its key as the path and the default
// UNTRACKED state.
ManifestAsset readAsset(const std::string& key, const rapidjson::Value& value) {
    ManifestAsset asset;
    asset.path = key;
    if (!value.IsObject()) return asset;
    readString(value, "md5", &asset.md5);
    readString(value, "path", &asset.path);
    if (const rapidjson::Value* compressed = member(value, "compressed"); compressed && compressed->IsBool()) {
        asset.compressed = compressed->GetBool();
    }
    // IsInt fails for numbers above 2147483647 as well as for fractions, and the size then stays
    // 0.
    if (const rapidjson::Value* size = member(value, "size"); size && size->IsInt()) {
        asset.size = float(size->GetInt());
    }
    if (const rapidjson::Value* state = member(value, "downloadState"); state && state->IsInt()) {
        asset.downloadState = state->GetInt();
    }
    return asset;
}

} // namespace

Manifest::Manifest(const std::string& manifestUrl) : files(FileUtils::getInstance()) {
    if (!manifestUrl.empty()) parseFile(manifestUrl);
}

Manifest::Manifest(const std::string& content, const std::string& root) : files(FileUtils::getInstance()) {
    if (!content.empty()) parseJSONString(content, root);
}

// Clears what an earlier parse filled, before readJsonFile reads new text. Without it
// readVersionFields would append to the old groups, and emplace would keep old group versions and
// assets in place of new ones under the same key.
void Manifest::reset() {
    if (!versionLoaded && !loaded) return;
    groups.clear();
    groupVersions.clear();
    remoteManifestUrl.clear();
    remoteVersionUrl.clear();
    version.clear();
    engineVersion.clear();
    versionLoaded = false;
    if (loaded) {
        assets.clear();
        searchPaths.clear();
        loaded = false;
    }
}

void Manifest::readJsonFile(const std::string& url) {
    reset();
    if (files == nullptr || !files->isFileExist(url)) return;
    const std::string text = files->getStringFromFile(url);
    if (!text.empty()) readJsonText(text);
}

void Manifest::readJsonText(const std::string& text) {
    if (text.empty()) return;
    if (text.size() > maxManifestBytes) {
        writeLog("Manifest: %zu bytes of manifest text is more than the %zu accepted", text.size(), maxManifestBytes);
        parseFailed = true;
        return;
    }
    // Iterative, and refused past a depth that no manifest reaches: a crafted
    // file nested a hundred thousand levels deep can neither exhaust the stack
    // here nor later, when saveJson writes the document back.
    if (!network::jsonWithinDepth(text.data(), text.size())) {
        writeLog("Manifest: the manifest text nests deeper than %d levels", network::maximumJsonDepth);
        parseFailed = true;
        return;
    }
    // Parsing into a local document means malformed text leaves the kept one untouched. The swap
    // exchanges the allocators too, so the values stay with the memory that holds them.
    rapidjson::Document parsed;
    parsed.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    parseFailed = parsed.HasParseError();
    if (!parseFailed) document.Swap(parsed);
}

void Manifest::readVersionFields() {
    readString(document, "remoteManifestUrl", &remoteManifestUrl);
    readString(document, "remoteVersionUrl", &remoteVersionUrl);
    readString(document, "version", &version);
    if (const rapidjson::Value* groupMembers = member(document, "groupVersions"); groupMembers &&
                                                                                 groupMembers->IsObject()) {
        // The groups keep the order of the file, which sameVersionAs relies on; a group version
        // that is not a string counts as "0".
        for (const auto& group : groupMembers->GetObject()) {
            const std::string name(group.name.GetString(), group.name.GetStringLength());
            groups.push_back(name);
            groupVersions.emplace(name, group.value.IsString() ? group.value.GetString() : "0");
        }
    }
    readString(document, "engineVersion", &engineVersion);
    if (const rapidjson::Value* flag = member(document, "updating"); flag && flag->IsBool()) {
        updating = flag->GetBool();
    }
    versionLoaded = true;
}

// The version fields are read first and the loaded flag is set last, so a loaded manifest is also
// version-loaded.
void Manifest::readAllFields() {
    readVersionFields();
    if (const rapidjson::Value* url = member(document, "packageUrl"); url && url->IsString()) {
        packageUrl = withTrailingSlash(url->GetString());
    }
    if (const rapidjson::Value* table = member(document, "assets"); table && table->IsObject()) {
        for (const auto& entry : table->GetObject()) {
            const std::string key(entry.name.GetString(), entry.name.GetStringLength());
            // For a repeated key emplace keeps the first entry, the same one that FindMember
            // reaches in markAssetState.
            assets.emplace(key, readAsset(key, entry.value));
        }
    }
    if (const rapidjson::Value* paths = member(document, "searchPaths"); paths && paths->IsArray()) {
        for (const auto& path : paths->GetArray()) {
            if (!path.IsString()) continue;
            const std::string entry(path.GetString(), path.GetStringLength());
            // An empty entry is accepted here because it names the manifest root itself.
            if (isContainedRelativePath(entry, true)) {
                searchPaths.push_back(entry);
            } else {
                writeLog("Manifest: search path \"%s\" leaves the manifest's folder and is ignored", entry.c_str());
            }
        }
    }
    loaded = true;
}

void Manifest::parseFile(const std::string& manifestUrl) {
    readJsonFile(manifestUrl);
    if (parseFailed || !document.IsObject()) return;
    // The root keeps its separator, since paths are appended to it directly:
    // "/store/project.manifest" gives "/store/". A bare file name leaves the root as it was.
    const size_t separator = manifestUrl.find_last_of("/\\");
    if (separator != std::string::npos) manifestRoot = manifestUrl.substr(0, separator + 1);
    readAllFields();
}

void Manifest::parseJSONString(const std::string& content, const std::string& root) {
    readJsonText(content);
    if (parseFailed || !document.IsObject()) return;
    manifestRoot = root;
    readAllFields();
}

// Fills only the version fields, so the loaded flag stays false and setUpdating has no effect
// after it.
void Manifest::parseVersionOnly(const std::string& url) {
    readJsonFile(url);
    if (document.IsObject()) readVersionFields();
}

// Compares up to four numbers from the left, with absent ones as 0: "1.10" is above "1.9" because
// 10 > 9, and "1.2" equals "1.2.0". Text after the numbers is ignored. If either string starts
// with no number, as "beta" does, both are compared as plain text, so callers may rely only on the
// sign of the result.
int Manifest::versionCompare(const std::string& a, const std::string& b) {
    int first[4] = {0, 0, 0, 0};
    int second[4] = {0, 0, 0, 0};
    const int readA = sscanf(a.c_str(), "%d.%d.%d.%d", &first[0], &first[1], &first[2], &first[3]);
    const int readB = sscanf(b.c_str(), "%d.%d.%d.%d", &second[0], &second[1], &second[2], &second[3]);
    if (readA != 0 && readB != 0) {
        for (int i = 0; i < 4; ++i) {
            if (first[i] != second[i]) return first[i] > second[i] ? 1 : -1;
        }
        return 0;
    }
    return strcmp(a.c_str(), b.c_str());
}

// An empty handle selects versionCompare. A custom one must follow the same convention, positive
// when its first argument is the newer, because newerThan and notOlderThan test only the sign. The
// other manifest must not be null.
int Manifest::compareWith(const Manifest* other, const CompareHandle& handle) const {
    const std::string mine = version;
    const std::string theirs = other->version;
    return handle ? handle(mine, theirs) : versionCompare(mine, theirs);
}

bool Manifest::newerThan(const Manifest* other, const CompareHandle& handle) const {
    return compareWith(other, handle) > 0;
}

bool Manifest::notOlderThan(const Manifest* other, const CompareHandle& handle) const {
    return compareWith(other, handle) >= 0;
}

// Stricter than versionCompare: the version strings must match exactly, so "1.2" and "1.2.0"
// differ here, and the groups must have the same names in the same order with equal versions.
bool Manifest::sameVersionAs(const Manifest* other) const {
    if (version != other->version || groups.size() != other->groups.size()) return false;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i] != other->groups[i]) return false;
        auto mine = groupVersions.find(groups[i]);
        auto theirs = other->groupVersions.find(groups[i]);
        if (mine == groupVersions.end() || theirs == other->groupVersions.end() || mine->second != theirs->second) {
            return false;
        }
    }
    return true;
}

// Describes the step from this manifest to the other one. Only digests decide a change; a
// different size or path under the same md5 gives no entry. With a:m1 and b:m2 here and a:m1, b:m3
// and c:m4 there, the result is b CHANGED and c ADDED. Changed and added entries carry the other
// manifest's asset, removed ones carry this one's.
AssetDiff Manifest::diffAgainst(const Manifest* other) const {
    AssetDiff diff;
    for (const auto& [key, asset] : assets) {
        auto theirs = other->assets.find(key);
        if (theirs == other->assets.end()) {
            diff[key] = AssetChange{asset, AssetChange::REMOVED};
        } else if (theirs->second.md5 != asset.md5) {
            diff[key] = AssetChange{theirs->second, AssetChange::CHANGED};
        }
    }
    for (const auto& [key, asset] : other->assets) {
        if (assets.count(key) == 0) diff[key] = AssetChange{asset, AssetChange::ADDED};
    }
    return diff;
}

// The root comes first, then the listed paths from last to first: with root "/s/" and paths "a"
// and "b" the result is "/s/", "/s/b/", "/s/a/".
std::vector<std::string> Manifest::getSearchPaths() const {
    std::vector<std::string> paths{manifestRoot};
    for (auto entry = searchPaths.rbegin(); entry != searchPaths.rend(); ++entry) {
        paths.push_back(manifestRoot + withTrailingSlash(*entry));
    }
    return paths;
}

void Manifest::prependToSearchPaths() const {
    if (files == nullptr) return;
    std::vector<std::string> paths = files->getSearchPaths();
    bool changed = false;
    if (std::find(paths.begin(), paths.end(), manifestRoot) == paths.end()) {
        paths.insert(paths.begin(), manifestRoot);
        changed = true;
    }
    // Walking backwards while inserting at the front leaves the first listed path foremost: "a"
    // and "b" end up as a, b, then the paths already there.
    for (auto entry = searchPaths.rbegin(); entry != searchPaths.rend(); ++entry) {
        paths.insert(paths.begin(), manifestRoot + withTrailingSlash(*entry));
        changed = true;
    }
    if (changed) files->setSearchPaths(paths);
}

// Assets that are NOT_STARTED or IN_PROGRESS are added, so an interrupted download is listed
// again. A key already in items keeps its existing entry.
void Manifest::collectUnfinished(DownloadItems& items) const {
    for (const auto& [key, asset] : assets) {
        if (asset.downloadState == ManifestAsset::DOWNLOADED || asset.downloadState == ManifestAsset::UNTRACKED) {
            continue;
        }
        items.emplace(key, DownloadItem{packageUrl + asset.path, manifestRoot + asset.path, key, asset.size});
    }
}

// Updates the table first, then the document, so that the state survives a save. An unknown key
// changes nothing.
void Manifest::markAssetState(const std::string& assetKey, int32_t state) {
    auto found = assets.find(assetKey);
    if (found == assets.end()) return;
    found->second.downloadState = state;
    if (!document.IsObject()) return;
    auto table = document.FindMember("assets");
    if (table == document.MemberEnd() || !table->value.IsObject()) return;
    auto entry = table->value.FindMember(assetKey.c_str());
    if (entry == table->value.MemberEnd() || !entry->value.IsObject()) return;
    auto existing = entry->value.FindMember("downloadState");
    if (existing != entry->value.MemberEnd() && existing->value.IsInt()) {
        existing->value.SetInt(state);
    } else {
        // The new value must come from the document's own allocator, which owns the memory of its
        // members.
        entry->value.AddMember("downloadState", rapidjson::Value(state), document.GetAllocator());
    }
}

// Needs a full parse; otherwise neither the field nor the document changes.
void Manifest::setUpdating(bool flag) {
    if (!loaded || !document.IsObject()) return;
    auto existing = document.FindMember("updating");
    if (existing != document.MemberEnd() && existing->value.IsBool()) {
        existing->value.SetBool(flag);
    } else {
        document.AddMember("updating", rapidjson::Value(flag), document.GetAllocator());
    }
    updating = flag;
}

bool Manifest::saveJson(const std::string& path) const {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    std::string text(buffer.GetString(), buffer.GetSize());
    text += '\n';
    // The write goes to the path that FileUtils resolves, while the log names the path the caller
    // gave.
    const std::string target = files != nullptr ? files->getSuitableFOpen(path) : path;
    if (!replaceFileContents(target, text.data(), text.size())) {
        writeLog("Manifest: could not write %s", path.c_str());
        return false;
    }
    return true;
}

} // namespace kestrel::extension
