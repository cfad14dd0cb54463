// Plist reading time against the document's size: a document whose root
// element carries 10 000, 20 000 or 100 000 attributes beside a plain
// dictionary of as many entries (about the same bytes), the baseline of the
// same run. Each row reports bytes per second; reading is linear when the
// figure holds as the count grows.
#include "files/FileUtils.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string attributesDocument(int64_t count) {
    std::string text = "<plist version=\"1.0\"";
    for (int64_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"1\"";
    return text + "><dict><key>k</key><string>v</string></dict></plist>";
}

std::string dictionaryDocument(int64_t count) {
    std::string text = "<plist version=\"1.0\"><dict>";
    for (int64_t i = 0; i < count; ++i) text += "<key>a" + std::to_string(i) + "</key><true/>";
    return text + "</dict></plist>";
}

void readPlist(benchmark::State& state, const std::string& document) {
    kestrel::FileUtils* files = kestrel::FileUtils::getInstance();
    for (auto _ : state) {
        benchmark::DoNotOptimize(files->getValueMapFromData(document.data(), static_cast<int>(document.size())));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document.size()));
    state.counters["bytes"] = static_cast<double>(document.size());
}

void BM_PlistManyAttributesOnOneElement(benchmark::State& state) { readPlist(state, attributesDocument(state.range(0))); }
void BM_PlistDictionaryOfAsManyEntries(benchmark::State& state) { readPlist(state, dictionaryDocument(state.range(0))); }

BENCHMARK(BM_PlistManyAttributesOnOneElement)->Arg(10000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlistDictionaryOfAsManyEntries)->Arg(10000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
