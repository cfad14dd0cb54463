// A zip archive of a hot update, unpacked to disk as the updater unpacks it:
// next to itself, in a folder of its own (on the memory file system, so that
// nothing reaches a real disk). Nothing may land outside that folder: after
// each run the folder above it holds that folder alone, and nothing inside it
// is a link. A breach aborts, which the fuzzer reports as a crash.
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

const fs::path& fuzzRoot() {
    static const fs::path root = [] {
        fs::path made = fs::path("/dev/shm") / ("kestrel-unzip-fuzz-" + std::to_string(getpid()));
        fs::remove_all(made);
        fs::create_directories(made);
        std::atexit([] { fs::remove_all(fuzzRoot()); });
        return made;
    }();
    return root;
}

void breach(const std::string& what) {
    std::fprintf(stderr, "unzip_fuzz: %s\n", what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (kestrel::setLogSink([](std::string_view) {}), true);
    (void)quiet;
    const fs::path& root = fuzzRoot();
    const fs::path folder = root / "update";
    fs::create_directories(folder);
    const fs::path archive = folder / "assets.zip";
    std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    kestrel::extension::unzipArchive(archive.string());

    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        if (entry.path() != folder) breach("wrote " + entry.path().string() + " outside the archive's folder");
    }
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end; it != end;
         it.increment(error)) {
        if (error) breach("cannot walk what was unpacked: " + error.message());
        struct stat status {};
        if (lstat(it->path().c_str(), &status) != 0) breach("cannot look at " + it->path().string());
        if (S_ISLNK(status.st_mode)) breach("made the link " + it->path().string());
    }
    fs::remove_all(folder);
    return 0;
}
