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
// Answers and orders kept at most: text of ever new characters, or fonts of
// ever new family names, cannot grow the memory without end.
constexpr size_t keptCharacterAnswers = 65536;
constexpr size_t keptFallbackOrders = 64;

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

// Fontconfig's fallback order of each name and weight, and the faces found
// for each character, kept until exit. Any thread may ask.
struct FallbackCache {
    std::mutex mutex;
    std::map<std::pair<std::string, bool>, FontSetPtr> orders;
    std::map<std::tuple<std::string, bool, char32_t>, std::vector<InstalledFace>> characters;
};

FallbackCache& fallbackCache() {
    static FallbackCache cache;
    return cache;
}

// Every installed face, sorted by how well it matches the request; null when
// fontconfig gives none.
const FcFontSet* fallbackOrder(FallbackCache& cache, const std::string& faceName, bool bold) {
    auto found = cache.orders.find({faceName, bold});
    if (found == cache.orders.end()) {
        if (cache.orders.size() >= keptFallbackOrders) cache.orders.clear();
        FontSetPtr sorted;
        if (PatternPtr request = requestFor(faceName, bold)) {
            FcResult result = FcResultNoMatch;
            sorted.reset(FcFontSort(nullptr, request.get(), FcFalse, nullptr, &result));
        }
        found = cache.orders.emplace(std::make_pair(faceName, bold), std::move(sorted)).first;
    }
    return found->second.get();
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
    // The scalable faces that have the character, in the name's order; then
    // ranked as fontconfig matches a request for the name with the character
    // (its language and family rules weigh in), which only these faces can win.
    FontSetPtr candidates(FcFontSetCreate());
    if (const FcFontSet* order = fallbackOrder(cache, faceName, bold); order && candidates) {
        for (int i = 0; i < order->nfont; ++i) {
            FcPattern* face = order->fonts[i];
            FcCharSet* characters = nullptr;
            FcBool scalable = FcFalse;
            if (FcPatternGetCharSet(face, FC_CHARSET, 0, &characters) != FcResultMatch ||
                FcCharSetHasChar(characters, FcChar32(character)) == FcFalse) {
                continue;
            }
            // A face of fixed bitmap sizes cannot be drawn at any pixel size.
            if (FcPatternGetBool(face, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable == FcFalse) continue;
            FcPatternReference(face);
            if (FcFontSetAdd(candidates.get(), face) == FcFalse) FcPatternDestroy(face);
        }
    }
    FontSetPtr ranked;
    if (candidates && candidates->nfont > 1) {
        PatternPtr request = requestFor(faceName, bold, character);
        FcFontSet* sets[] = {candidates.get()};
        FcResult result = FcResultNoMatch;
        if (request) ranked.reset(FcFontSetSort(nullptr, sets, 1, request.get(), FcFalse, nullptr, &result));
    }
    const FcFontSet* chosen = ranked ? ranked.get() : candidates.get();
    for (int i = 0; chosen && i < chosen->nfont && faces.size() < facesPerCharacter; ++i) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(chosen->fonts[i], FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
        if (FcPatternGetInteger(chosen->fonts[i], FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        faces.push_back({reinterpret_cast<const char*>(file), int32_t(index)});
    }
    if (cache.characters.size() >= keptCharacterAnswers) cache.characters.clear();
    cache.characters.emplace(key, faces);
    return faces;
}

} // namespace kestrel
