#pragma once
// What the Ogg Vorbis decoder learns about a file before libvorbisfile opens
// it, in one pass over its pages. libvorbisfile and libogg meet faults on some
// damaged files (a seek that rebuilds a stream state from a page it does not
// expect corrupts memory; an open that fails on a chained link loses the
// memory of the links it had read), so the decoder lets libvorbisfile open a
// file for seeking only when this check finds nothing that could lead it
// there, and otherwise has it read the file as a stream, from its start.
//
// The check holds a few bytes for each logical stream it meets and the packet
// state of at most one Vorbis stream at a time (the one whose headers it is
// reading), so its memory stays within a small constant and a small multiple
// of the file's size, whatever the file holds.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// One link of the file: a run of streams that begin side by side, of which
// libvorbisfile plays the first Vorbis stream.
struct OggLink {
    // The link has a Vorbis stream whose three headers libvorbis reads, and
    // whose codebooks hold no more entries than an encoder's do.
    bool vorbis = false;
    uint32_t channels = 0;
    uint32_t rate = 0;
    // Frames from the link's first audio sample to its last granule position
    // (0 when the stream gives none), counted as libvorbisfile counts them.
    int64_t frames = 0;
    // Where its first page begins in the file.
    int64_t offset = 0;
};

struct OggFileLayout {
    // The file could be read at all.
    bool readable = false;
    // The check was stopped before the end of the file.
    bool stopped = false;
    // Every byte of the file belongs to a page whose checksum is right, each
    // stream's pages are numbered one after the other from its first page, a
    // page continues a packet exactly when its stream's previous page left one
    // open, a page on which a packet ends gives a granule position and granule
    // positions never go back, nothing follows a stream's last page, no whole
    // page hides inside another page's bytes (where a search for pages from
    // the middle of the file would find it), and each link's streams begin
    // and end after the last link's have ended.
    bool pagesIntact = false;
    std::vector<OggLink> links;

    // libvorbisfile may open the file for seeking: it finds the links this
    // check found, and each of them opens.
    bool seekable() const;
    // The links libvorbisfile plays, reading the file as a stream from its
    // start: those before the first that it cannot read.
    size_t playableLinks() const;
};

// Reads the whole file; stops early once `stop` (when given) is set.
OggFileLayout checkOggFile(const std::string& resolvedPath, const std::atomic<bool>* stop = nullptr);

} // namespace kestrel
