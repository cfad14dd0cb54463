#include "text/FontMatcher.h"

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include <fontconfig/fontconfig.h>

namespace kestrel {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

struct FontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;

// Faces kept per character: the first one that opens draws it, the others
// stand in when it does not.
constexpr size_t facesPerCharacter = 4;
// Answers kept at most: text of ever new characters, or fonts of ever new
// family names, cannot grow the memory without end.
constexpr size_t keptCharacterAnswers = 65536;

// What is asked of fontconfig for the name and weight (and a character, when
// not 0), with its configured and default substitutions applied; null when
// fontconfig cannot start.
PatternPtr requestFor(const std::string& faceName, bool bold, char32_t character = 0) {
    if (FcInit() == FcFalse) return nullptr;
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) return nullptr;
    if (!faceName.empty()) {
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str()));
    }
    if (character != 0) {
        FcCharSet* characters = FcCharSetCreate();
        if (characters) {
            FcCharSetAddChar(characters, FcChar32(character));
            FcPatternAddCharSet(pattern.get(), FC_CHARSET, characters);
            FcCharSetDestroy(characters);
        }
    }
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

// The faces found for each name, weight and character, kept until exit. Any
// thread may ask.
struct FallbackCache {
    std::mutex mutex;
    std::map<std::tuple<std::string, bool, char32_t>, std::vector<InstalledFace>> characters;
};

FallbackCache& fallbackCache() {
    static FallbackCache cache;
    return cache;
}

} // namespace

std::string findInstalledFontFile(const std::string& faceName, bool bold) {
    PatternPtr pattern = requestFor(faceName, bold);
    if (!pattern) return {};
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
        return {};
    }
    return reinterpret_cast<const char*>(file);
}

std::vector<InstalledFace> installedFacesWithCharacter(const std::string& faceName, bool bold, char32_t character) {
    FallbackCache& cache = fallbackCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto key = std::make_tuple(faceName, bold, character);
    const auto known = cache.characters.find(key);
    if (known != cache.characters.end()) return known->second;
    std::vector<InstalledFace> faces;
    // Every installed face sorted as fontconfig sorts them for a request of the
    // name with the character (as fc-match -s does): the character weighs
    // first, then the name, its family rules and the languages. The whole set
    // is sorted, never a part of it: which face satisfies a language depends
    // on the faces sorted with it.
    FontSetPtr sorted;
    if (PatternPtr request = requestFor(faceName, bold, character)) {
        FcResult result = FcResultNoMatch;
        sorted.reset(FcFontSort(nullptr, request.get(), FcFalse, nullptr, &result));
    }
    for (int i = 0; sorted && i < sorted->nfont && faces.size() < facesPerCharacter; ++i) {
        const FcPattern* face = sorted->fonts[i];
        FcCharSet* characters = nullptr;
        FcBool scalable = FcFalse;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetCharSet(face, FC_CHARSET, 0, &characters) != FcResultMatch ||
            FcCharSetHasChar(characters, FcChar32(character)) == FcFalse) {
            continue;
        }
        // A face of fixed bitmap sizes cannot be drawn at any pixel size.
        if (FcPatternGetBool(face, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable == FcFalse) continue;
        if (FcPatternGetString(face, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
        if (FcPatternGetInteger(face, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        faces.push_back({reinterpret_cast<const char*>(file), int32_t(index)});
    }
    if (cache.characters.size() >= keptCharacterAnswers) cache.characters.clear();
    cache.characters.emplace(key, faces);
    return faces;
}

} // namespace kestrel
