#pragma once
// The glyph bitmaps a canvas font has rendered, kept for its next calls. All
// canvas fonts of the process share one budget in bytes of bitmaps: past it
// the glyphs used longest ago, of any font, are dropped. Main thread only, as
// the canvas is.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "text/GlyphBitmap.h"

namespace kestrel {

class CanvasGlyphCache {
public:
    CanvasGlyphCache();
    ~CanvasGlyphCache();
    CanvasGlyphCache(const CanvasGlyphCache&) = delete;
    CanvasGlyphCache& operator=(const CanvasGlyphCache&) = delete;

    // The glyph kept under the key, marked as used now; null when none is.
    // The pointer holds until the next `keep` of any cache.
    const GlyphBitmap* find(uint64_t key);
    // Keeps the glyph under the key and returns it; first drops the glyphs used
    // longest ago, of every cache, while the new one would pass the budget.
    const GlyphBitmap* keep(uint64_t key, std::shared_ptr<GlyphBitmap> glyph);
    // Counts up whenever this cache drops a glyph: pointers taken before are stale.
    uint64_t generation() const { return drops; }

    // The bytes of bitmaps all caches hold, and the most they may hold.
    static size_t heldBytes();
    static size_t budget();
    static void setBudget(size_t bytes);
    // A glyph larger than this is never kept: it is rendered for each call,
    // and only the part that shows.
    static size_t largestKeptGlyph() { return budget() / 16; }
    static constexpr size_t defaultBudget = size_t(32) << 20;

private:
    struct Entry {
        std::shared_ptr<GlyphBitmap> glyph;
        uint64_t lastUse = 0;
        size_t bytes = 0;
    };
    friend struct CanvasGlyphCaches;
    void drop(std::unordered_map<uint64_t, Entry>::iterator entry);

    std::unordered_map<uint64_t, Entry> entries;
    uint64_t drops = 0;
};

} // namespace kestrel
