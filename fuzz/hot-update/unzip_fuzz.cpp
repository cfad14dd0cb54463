// A zip archive of a hot update, unpacked to disk as the updater unpacks it:
// next to itself, in a folder of its own. That folder lies 16 levels below a
// root of this target's own on the memory file system, so that a name
// climbing out of it (up to 16 levels) still lands inside the root, where it
// is seen, and not on a real disk. After each run the whole root is walked:
// it may hold only the folders down to the archive's folder and what was
// unpacked inside that one, and nothing in it is a link. A breach aborts,
// which the fuzzer reports as a crash.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Log.h"
#include "hot-update/Unzip.h"

namespace {

namespace fs = std::filesystem;

constexpr int folderDepth = 16;

// The root and the archive's folder below it, made at the first run and
// removed when the process exits (the destructor of this object, so nothing
// reads it after it is gone).
struct FuzzRoot {
    FuzzRoot() : root(fs::path("/dev/shm") / ("kestrel-unzip-fuzz-" + std::to_string(getpid()))) {
        fs::remove_all(root);
        folder = root;
        for (int level = 1; level < folderDepth; ++level) folder /= "level-" + std::to_string(level);
        folder /= "update";
        fs::create_directories(folder);
    }
    ~FuzzRoot() {
        std::error_code error;
        fs::remove_all(root, error);
    }
    fs::path root;
    fs::path folder;
};

const FuzzRoot& fuzzRoot() {
    static const FuzzRoot made;
    return made;
}

// Ends the run as a crash (the input is kept), leaving nothing in memory.
void breach(const std::string& what) {
    std::fprintf(stderr, "unzip_fuzz: %s\n", what.c_str());
    std::error_code error;
    fs::remove_all(fuzzRoot().root, error);
    std::abort();
}

// True when `path` is the archive's folder or lies inside it.
bool insideFolder(const fs::path& path, const fs::path& folder) {
    const std::string text = path.native(), prefix = folder.native();
    return text.compare(0, prefix.size(), prefix) == 0 && (text.size() == prefix.size() || text[prefix.size()] == '/');
}

// True when `path` is one of the folders from the root down to the archive's folder.
bool onTheWayDown(const fs::path& path, const fs::path& folder) {
    const std::string text = path.native(), whole = folder.native();
    return whole.compare(0, text.size(), text) == 0 && (whole.size() == text.size() || whole[text.size()] == '/');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (kestrel::setLogSink([](std::string_view) {}), true);
    (void)quiet;
    const FuzzRoot& where = fuzzRoot();
    fs::create_directories(where.folder);
    const fs::path archive = where.folder / "assets.zip";
    std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    kestrel::extension::unzipArchive(archive.string());

    std::error_code error;
    for (fs::recursive_directory_iterator it(where.root, fs::directory_options::none, error), end; it != end;
         it.increment(error)) {
        if (error) breach("cannot walk the root: " + error.message());
        const fs::path& path = it->path();
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) breach("cannot look at " + path.string());
        if (S_ISLNK(status.st_mode)) breach("made the link " + path.string());
        if (insideFolder(path, where.folder)) continue;
        if (!onTheWayDown(path, where.folder) || !S_ISDIR(status.st_mode)) {
            breach("wrote " + path.string() + " outside the archive's folder");
        }
    }
    if (error) breach("cannot walk the root: " + error.message());
    fs::remove_all(where.folder);
    return 0;
}
