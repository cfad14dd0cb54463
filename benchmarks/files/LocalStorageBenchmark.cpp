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

// A game replacing keys spread over a store of the given size, call after
// call: the figure includes the batches in which the writes reach the database.
void BM_LocalStorageReplaceSpread(benchmark::State& state) {
    OpenStore store;
    const int64_t size = state.range(0);
    const std::string value = "{\"score\":1200,\"lv\":4}";
    for (int64_t i = 0; i < size; ++i) kestrel::localStorageSetItem("k" + std::to_string(i), value);
    int64_t spread = 0;
    for (auto _ : state) {
        spread = (spread + 7919) % size;
        kestrel::localStorageSetItem("k" + std::to_string(spread), value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalStorageReplaceSpread)->Arg(200)->Arg(20000)->Arg(100000)->Iterations(60000);

void BM_LocalStorageGetItem(benchmark::State& state) {
    OpenStore store;
    for (int i = 0; i < 100; ++i) kestrel::localStorageSetItem("key" + std::to_string(i), "value");
    int64_t n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(kestrel::localStorageItem("key" + std::to_string(n++ % 100)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalStorageGetItem);

} // namespace
