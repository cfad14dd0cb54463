// Local-storage writes and reads per second, on a database file.
#include "files/LocalStorage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class OpenStore {
public:
    OpenStore() {
        std::string pattern = (fs::temp_directory_path() / "kestrel-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data()) ? pattern : std::string();
        kestrel::localStorageOpen(folder + "/jsb.sqlite");
    }
    ~OpenStore() {
        kestrel::localStorageClose();
        fs::remove_all(folder);
    }

private:
    std::string folder;
};

void BM_LocalStorageSetItem(benchmark::State& state) {
    OpenStore store;
    int64_t n = 0;
    for (auto _ : state) kestrel::localStorageSetItem("key" + std::to_string(n++ % 100), "value");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalStorageSetItem);

void BM_LocalStorageGetItem(benchmark::State& state) {
    OpenStore store;
    for (int i = 0; i < 100; ++i) kestrel::localStorageSetItem("key" + std::to_string(i), "value");
    int64_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(kestrel::localStorageItem("key" + std::to_string(n++ % 100)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalStorageGetItem);

} // namespace
