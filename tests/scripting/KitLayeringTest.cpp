// The binding kit is the floor of the script layer: the generated and the
// hand-written bindings and the game's bindings build on it, so no file of
// scripting/kit/ includes a header of theirs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace kestrel::test {
namespace {

// Every "file:line: include" of the folder's sources that names a header
// under one of the layers above the kit.
std::vector<std::string> includesOfLayersAbove(const std::filesystem::path& folder) {
    const std::regex above(R"(^\s*#\s*include\s*[<"]((scripting/(manual|auto)|game)/[^">]*)[">])");
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path());
        std::string line;
        for (int number = 1; std::getline(file, line); ++number) {
            std::smatch match;
            if (std::regex_search(line, match, above))
                found.push_back(entry.path().filename().string() + ":" + std::to_string(number) + ": " +
                                match[1].str());
        }
    }
    return found;
}

TEST(KitLayeringTest, TheKitIncludesNothingOfTheBindingsAboveIt) {
    const std::filesystem::path kit = std::filesystem::path(KESTREL_SOURCE_DIR) / "scripting" / "kit";
    ASSERT_TRUE(std::filesystem::is_directory(kit)) << kit;
    size_t sources = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kit)) sources += entry.is_regular_file() ? 1 : 0;
    ASSERT_GT(sources, 10u) << "the kit's sources are where the check looks";
    EXPECT_EQ(includesOfLayersAbove(kit), std::vector<std::string>{});
}

} // namespace
} // namespace kestrel::test
