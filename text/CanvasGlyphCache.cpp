#include "text/CanvasGlyphCache.h"

#include <algorithm>
#include <vector>

namespace kestrel {

// Every live cache, the bytes they hold and the clock of their uses.
struct CanvasGlyphCaches {
    std::vector<CanvasGlyphCache*> live;
    size_t heldBytes = 0;
    size_t budget = CanvasGlyphCache::defaultBudget;
    uint64_t clock = 0;

    // Drops the glyphs used longest ago, of every cache, until `incoming`
    // more bytes fit in a quarter less than the budget: a call that renders
    // many new glyphs then drops in a few batches, not at every glyph.
    void makeRoom(size_t incoming) {
        if (heldBytes + incoming <= budget) return;
        const size_t target = budget - std::min(budget, budget / 4 + incoming);
        struct Candidate {
            uint64_t lastUse;
            CanvasGlyphCache* cache;
            uint64_t key;
        };
        std::vector<Candidate> candidates;
        for (CanvasGlyphCache* cache : live)
            for (const auto& [key, entry] : cache->entries) candidates.push_back({entry.lastUse, cache, key});
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.lastUse < b.lastUse; });
        for (const Candidate& candidate : candidates) {
            if (heldBytes <= target) break;
            candidate.cache->drop(candidate.cache->entries.find(candidate.key));
        }
    }
};

namespace {

// Never destroyed: fonts held by other objects of static lifetime (the input
// box's painter) outlive every order of static destruction.
CanvasGlyphCaches& caches() {
    static CanvasGlyphCaches* const all = new CanvasGlyphCaches;
    return *all;
}

size_t bitmapBytes(const GlyphBitmap& glyph) {
    return glyph.pixels.capacity() + sizeof(GlyphBitmap);
}

} // namespace

CanvasGlyphCache::CanvasGlyphCache() { caches().live.push_back(this); }

CanvasGlyphCache::~CanvasGlyphCache() {
    CanvasGlyphCaches& all = caches();
    for (const auto& [key, entry] : entries) all.heldBytes -= entry.bytes;
    all.live.erase(std::find(all.live.begin(), all.live.end(), this));
}

const GlyphBitmap* CanvasGlyphCache::find(uint64_t key) {
    const auto found = entries.find(key);
    if (found == entries.end()) return nullptr;
    found->second.lastUse = ++caches().clock;
    return found->second.glyph.get();
}

const GlyphBitmap* CanvasGlyphCache::keep(uint64_t key, std::shared_ptr<GlyphBitmap> glyph) {
    if (!glyph) return nullptr;
    CanvasGlyphCaches& all = caches();
    const auto old = entries.find(key);
    if (old != entries.end()) drop(old);
    const size_t bytes = bitmapBytes(*glyph);
    all.makeRoom(bytes);
    Entry& entry = entries[key];
    entry.glyph = std::move(glyph);
    entry.bytes = bytes;
    entry.lastUse = ++all.clock;
    all.heldBytes += bytes;
    return entry.glyph.get();
}

void CanvasGlyphCache::drop(std::unordered_map<uint64_t, Entry>::iterator entry) {
    if (entry == entries.end()) return;
    caches().heldBytes -= entry->second.bytes;
    entries.erase(entry);
    ++drops;
}

size_t CanvasGlyphCache::heldBytes() { return caches().heldBytes; }

size_t CanvasGlyphCache::budget() { return caches().budget; }

void CanvasGlyphCache::setBudget(size_t bytes) {
    caches().budget = bytes;
    caches().makeRoom(0);
}

} // namespace kestrel
