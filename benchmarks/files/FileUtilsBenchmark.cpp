// Resolution through 5 search paths x 3 resolution orders, from the cache and
// without it (the file sits in the last pair tried).
#include "files/FileUtils.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Times the lookup of one file name in a throwaway folder tree, with the cache kept and with it
// emptied before each lookup. ResolutionTree builds the folder and points the shared FileUtils
// instance at it, and its destructor undoes both, so each benchmark holds one tree for its whole
// run.
class ResolutionTree {
public:
    ResolutionTree() {
        std::string pattern = (fs::temp_directory_path() / "kestrel-bench-XXXXXX").string();
        // mkdtemp writes the chosen name into pattern itself, so pattern is read only after the
        // call.
        root = mkdtemp(pattern.data()) ? pattern + '/' : std::string();
        fs::create_directories(root + "p4/img");
        std::ofstream(root + "p4/img/a.png") << "x";
        files = kestrel::FileUtils::getInstance();
        previousRoot = files->getDefaultResourceRootPath();
        files->setDefaultResourceRootPath(root);
        files->setSearchPaths({"p0", "p1", "p2", "p3", "p4"});
        files->setSearchResolutionsOrder({"r0", "r1"});
    }
    ~ResolutionTree() {
        files->setSearchPaths({});
        files->setSearchResolutionsOrder({});
        files->setDefaultResourceRootPath(previousRoot);
        fs::remove_all(root);
    }

    kestrel::FileUtils* files;
    std::string root;
    std::string previousRoot;
};

void BM_FullPathCached(benchmark::State& state) {
    ResolutionTree tree;
    // Fills the cache before timing, so the first iteration doesn't pay for the search.
    tree.files->fullPathForFilename("img/a.png");
    for (auto _ : state) benchmark::DoNotOptimize(tree.files->fullPathForFilename("img/a.png"));
}
BENCHMARK(BM_FullPathCached);

void BM_FullPathUncached(benchmark::State& state) {
    ResolutionTree tree;
    for (auto _ : state) {
        // Without this, iterations after the first could be answered from the cache. The purge is
        // inside the timed loop, so its cost is in the figure.
        tree.files->purgeCachedEntries();
        benchmark::DoNotOptimize(tree.files->fullPathForFilename("img/a.png"));
    }
}
BENCHMARK(BM_FullPathUncached);

} // namespace

BENCHMARK_MAIN();
