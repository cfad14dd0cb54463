#include "audio/OggFileCheck.h"

#include <fcntl.h>
#include <ogg/ogg.h>
#include <unistd.h>
#include <vorbis/codec.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace kestrel {
namespace {

// The largest page Ogg allows: a header of 27 bytes and 255 lacing values,
// and 255 segments of 255 bytes.
constexpr size_t maxPageSize = 27 + 255 + 255 * 255;
constexpr long readChunk = 65536;
// Places inside page bytes that spell a page's capture pattern are tried as
// pages (a search from the middle of the file would find a whole one there);
// past this many the file is taken as holding one, so that a file full of the
// pattern costs no more than one with a few.
constexpr int maxHiddenPageTries = 16;

struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// libvorbis unpacks a setup header's codebooks into tables as large as their
// entries, and a codebook whose code lengths are stored in order declares
// millions of entries in a few bytes (a setup header of 18 KB can ask for
// 2 GB, in this check and in libvorbisfile's open alike). The codebooks of
// encoders hold some thousands of entries in all.
constexpr int64_t maxCodebookEntries = int64_t(1) << 20;
constexpr int64_t maxCodebookValues = int64_t(1) << 22;  // entries times dimensions

int bitsOf(int64_t value) {
    int bits = 0;
    for (; value > 0; value >>= 1) ++bits;
    return bits;
}

// The values of a codebook of lookup type 1, as libvorbis counts them: the
// greatest v with v to the power of dimensions at most the entries.
int64_t latticeValues(int64_t entries, int64_t dimensions) {
    if (entries < 1) return 0;
    auto vals = int64_t(std::floor(std::pow(float(entries), 1.0f / float(dimensions))));
    if (vals < 1) vals = 1;
    for (;;) {
        int64_t acc = 1, acc1 = 1;
        int64_t i = 0;
        for (; i < dimensions; ++i) {
            if (entries / vals < acc) break;
            acc *= vals;
            acc1 = LLONG_MAX / (vals + 1) < acc1 ? LLONG_MAX : acc1 * (vals + 1);
        }
        if (i >= dimensions && acc <= entries && acc1 > entries) return vals;
        vals += (i < dimensions || acc > entries) ? -1 : 1;
    }
}

// Whether the codebooks of a setup header stay within the bounds above, read
// as libvorbis reads them; a header it would refuse anyway is left to it.
bool codebooksAreBounded(ogg_packet& packet) {
    oggpack_buffer bits;
    oggpack_readinit(&bits, packet.packet, int(packet.bytes));
    if (oggpack_read(&bits, 8) != 5) return true;
    for (int i = 0; i < 6; ++i) oggpack_read(&bits, 8);
    const long books = oggpack_read(&bits, 8) + 1;
    int64_t entriesInAll = 0, valuesInAll = 0;
    auto left = [&bits] { return int64_t(bits.storage) - int64_t(oggpack_bytes(&bits)); };
    for (long book = 0; book < books; ++book) {
        if (oggpack_read(&bits, 24) != 0x564342) return true;
        const int64_t dimensions = oggpack_read(&bits, 16);
        const int64_t entries = oggpack_read(&bits, 24);
        if (entries < 0 || bitsOf(dimensions) + bitsOf(entries) > 24) return true;
        entriesInAll += entries;
        valuesInAll += entries * dimensions;
        if (entriesInAll > maxCodebookEntries || valuesInAll > maxCodebookValues) return false;
        switch (oggpack_read(&bits, 1)) {
        case 0: {
            const long sparse = oggpack_read(&bits, 1);
            if ((entries * (sparse ? 1 : 5) + 7) >> 3 > left()) return true;
            for (int64_t i = 0; i < entries; ++i) {
                if (!sparse || oggpack_read(&bits, 1) == 1) oggpack_read(&bits, 5);
            }
            break;
        }
        case 1: {
            long length = oggpack_read(&bits, 5) + 1;
            for (int64_t i = 0; i < entries; ++length) {
                const long count = oggpack_read(&bits, bitsOf(entries - i));
                if (count < 0 || length > 32 || count > entries - i) return true;
                i += count;
            }
            break;
        }
        default: return true;
        }
        const long lookup = oggpack_read(&bits, 4);
        if (lookup == 1 || lookup == 2) {
            oggpack_read(&bits, 32);
            oggpack_read(&bits, 32);
            const long quantBits = oggpack_read(&bits, 4) + 1;
            if (oggpack_read(&bits, 1) < 0) return true;
            const int64_t values =
                lookup == 1 ? (dimensions == 0 ? 0 : latticeValues(entries, dimensions)) : entries * dimensions;
            if ((values * quantBits + 7) >> 3 > left()) return true;
            for (int64_t i = 0; i < values; ++i) oggpack_read(&bits, int(quantBits));
        } else if (lookup != 0) {
            return true;
        }
    }
    return true;
}

// What the check keeps of every logical stream it meets: a few bytes.
struct StreamRecord {
    ogg_int64_t granule = -1;  // the last granule position given
    long nextPage = 0;
    int32_t link = -1;         // the link its first page began, -1 when its first page was not seen
    bool packetOpen = false;   // its last page ended inside a packet
    bool ended = false;
};

// Reads the three headers of a link's Vorbis stream as libvorbisfile reads
// them when it opens the link, then its first audio pages as far as the
// first granule position, to find the offset of the link's first sample as
// libvorbisfile finds it. Lives only while it reads.
class LinkHeaderReader {
public:
    explicit LinkHeaderReader(int serial) : serial(serial) {
        ogg_stream_init(&packets, serial);
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~LinkHeaderReader() {
        ogg_stream_clear(&packets);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    LinkHeaderReader(const LinkHeaderReader&) = delete;
    LinkHeaderReader& operator=(const LinkHeaderReader&) = delete;

    enum class Progress { Reading, Done, Failed };

    // Takes one page of the stream.
    Progress take(ogg_page& page) {
        ogg_stream_pagein(&packets, &page);
        ogg_packet packet;
        while (headers < 3) {
            const int result = ogg_stream_packetout(&packets, &packet);
            if (result == 0) return Progress::Reading;
            if (result < 0) return Progress::Failed;
            if (headers == 2 && !codebooksAreBounded(packet)) return Progress::Failed;
            if (vorbis_synthesis_headerin(&info, &comment, &packet) != 0) return Progress::Failed;
            if (++headers == 3) {
                channels = uint32_t(info.channels);
                rate = uint32_t(info.rate);
                // The packets after the headers on the same page are counted
                // with the next page, as libvorbisfile counts them.
                return Progress::Reading;
            }
        }
        int result;
        while ((result = ogg_stream_packetout(&packets, &packet)) != 0) {
            if (result < 0) continue;  // a hole: passed over
            const long block = vorbis_packet_blocksize(&info, &packet);
            if (block < 0) continue;
            if (lastBlock != -1) accumulated += (lastBlock + block) >> 2;
            lastBlock = block;
        }
        const ogg_int64_t granule = ogg_page_granulepos(&page);
        if (granule == -1) return Progress::Reading;
        // Before the first sample (a damaged granule position, far below
        // zero): the link starts at 0, as libvorbisfile takes it.
        firstSample = granule < accumulated ? 0 : granule - accumulated;
        return Progress::Done;
    }
    // The link ended (another began, or the file did) before a granule
    // position was read: libvorbisfile takes what it had counted.
    void stopReading() { firstSample = accumulated; }

    bool headersRead() const { return headers == 3; }
    ogg_int64_t firstSampleOffset() const { return firstSample < 0 ? 0 : firstSample; }

    const int serial;
    uint32_t channels = 0;
    uint32_t rate = 0;

private:
    ogg_stream_state packets;
    vorbis_info info;
    vorbis_comment comment;
    int headers = 0;
    long lastBlock = -1;
    ogg_int64_t accumulated = 0;
    ogg_int64_t firstSample = 0;
};

// Whether the packet that begins a stream (on its first page) is a Vorbis
// identification header, tested as libvorbisfile tests each stream that
// begins at the start of a link; read in place, as the first page of every
// stream in the file is.
bool beginsAsVorbis(const ogg_page& page) {
    // libogg takes a first page that says it continues a packet as no
    // first page, and none of its packets as a stream's first.
    if (ogg_page_continued(&page) != 0) return false;
    const int segments = page.header[26];
    long bytes = 0;
    for (int i = 0; i < segments; ++i) {
        bytes += page.header[27 + i];
        if (page.header[27 + i] == 255) continue;
        ogg_packet packet{};
        packet.packet = page.body;
        packet.bytes = bytes;
        packet.b_o_s = 1;
        return vorbis_synthesis_idheader(&packet) == 1;
    }
    return false;  // no whole packet on the page
}

class PageChecker {
public:
    PageChecker(int fd, const std::atomic<bool>* stop) : fd(fd), stop(stop) {
        ogg_sync_init(&sync);
        ogg_sync_init(&probe);
    }
    ~PageChecker() {
        ogg_sync_clear(&sync);
        ogg_sync_clear(&probe);
    }
    PageChecker(const PageChecker&) = delete;
    PageChecker& operator=(const PageChecker&) = delete;

    OggFileLayout run();

private:
    struct LinkState {
        int serial = -1;  // its Vorbis stream; -1 while none was found
        bool vorbis = false;
        uint32_t channels = 0;
        uint32_t rate = 0;
        ogg_int64_t firstSample = 0;
        ogg_int64_t lastGranule = -1;
        off_t offset = 0;
    };

    void takePage(ogg_page& page, off_t at);
    void beginStream(ogg_page& page, int serial, StreamRecord& record, off_t at);
    // Ends the reading of the current link's headers.
    void finishReader(LinkHeaderReader::Progress progress);
    bool hidesAPage(const ogg_page& page, off_t at);
    bool isPageAt(off_t at);

    const int fd;
    const std::atomic<bool>* const stop;
    ogg_sync_state sync;
    ogg_sync_state probe;  // tries a place inside a page as the start of one
    std::unordered_map<int, StreamRecord> streams;
    std::vector<LinkState> links;
    std::unique_ptr<LinkHeaderReader> reader;  // of the last link's Vorbis stream
    std::vector<unsigned char> probeBytes;
    bool intact = true;
    bool lastWasFirstPage = false;  // the last page began a stream
    int64_t openStreams = 0;        // streams of the last link that have not ended
    int hiddenPageTries = 0;
};

OggFileLayout PageChecker::run() {
    off_t offset = 0;  // of the next byte the sync state returns
    for (;;) {
        ogg_page page;
        const long found = ogg_sync_pageseek(&sync, &page);
        if (found < 0) {
            intact = false;  // bytes skipped: no page there, or a page whose checksum is wrong
            offset += -found;
        } else if (found == 0) {
            if (stop != nullptr && stop->load()) {
                OggFileLayout stopped;
                stopped.stopped = true;
                return stopped;
            }
            char* buffer = ogg_sync_buffer(&sync, readChunk);
            const ssize_t got = buffer == nullptr ? 0 : ::read(fd, buffer, size_t(readChunk));
            if (got <= 0) break;
            ogg_sync_wrote(&sync, long(got));
        } else {
            takePage(page, offset);
            offset += found;
        }
    }
    // Bytes left over at the end are a page cut short.
    if (sync.fill > sync.returned) intact = false;
    if (reader) {
        reader->stopReading();
        finishReader(reader->headersRead() ? LinkHeaderReader::Progress::Done : LinkHeaderReader::Progress::Failed);
    }
    OggFileLayout layout;
    layout.readable = true;
    layout.pagesIntact = intact;
    layout.links.reserve(links.size());
    for (const LinkState& state : links) {
        OggLink link;
        link.vorbis = state.vorbis;
        link.channels = state.channels;
        link.rate = state.rate;
        link.frames = state.lastGranule < state.firstSample ? 0 : state.lastGranule - state.firstSample;
        link.offset = int64_t(state.offset);
        layout.links.push_back(link);
    }
    return layout;
}

void PageChecker::takePage(ogg_page& page, off_t at) {
    const int serial = ogg_page_serialno(&page);
    const bool first = ogg_page_bos(&page) != 0;
    auto known = streams.find(serial);
    if (first) {
        // A stream's first page. One whose number a stream had before is
        // begun again (as libvorbisfile reading the file as a stream begins
        // it), but such a file is not whole.
        if (known != streams.end()) intact = false;
        known = streams.insert_or_assign(serial, StreamRecord{}).first;
        beginStream(page, serial, known->second, at);
    } else {
        lastWasFirstPage = false;
        if (known == streams.end()) {
            // A stream whose first page was lost.
            intact = false;
            known = streams.emplace(serial, StreamRecord{}).first;
            known->second.nextPage = ogg_page_pageno(&page);
        }
    }
    StreamRecord& record = known->second;
    const long number = ogg_page_pageno(&page);
    const ogg_int64_t granule = ogg_page_granulepos(&page);
    const int segments = page.header[26];
    // A page of a link before the last one comes after the last one began:
    // the links overlap.
    const bool inOrder = !record.ended && record.link == int32_t(links.size()) - 1 && number == record.nextPage &&
                         (ogg_page_continued(&page) != 0) == record.packetOpen &&
                         (granule == -1 || granule >= record.granule);
    // A page on which a packet ends gives the granule position of that packet.
    bool endsAPacket = false;
    for (int i = 0; i < segments && !endsAPacket; ++i) endsAPacket = page.header[27 + i] < 255;
    if (!inOrder || (granule == -1 && endsAPacket)) intact = false;
    record.nextPage = number + 1;
    if (segments > 0) record.packetOpen = page.header[27 + segments - 1] == 255;
    if (granule != -1) record.granule = granule;
    if (!record.ended && ogg_page_eos(&page) != 0 && record.link == int32_t(links.size()) - 1) --openStreams;
    record.ended = ogg_page_eos(&page) != 0;
    if (intact && hidesAPage(page, at)) intact = false;

    if (record.link < 0) return;
    LinkState& link = links[size_t(record.link)];
    if (link.serial != serial) return;
    // A page of the link that comes after the next link began is one that
    // libvorbisfile passes over, reading the file as a stream or not.
    if (granule != -1 && record.link == int32_t(links.size()) - 1) link.lastGranule = granule;
    if (reader && reader->serial == serial && !first) finishReader(reader->take(page));
}

void PageChecker::beginStream(ogg_page& page, int serial, StreamRecord& record, off_t at) {
    if (!lastWasFirstPage) {
        // A new run of first pages begins a new link. The last link's
        // headers are read by then, or libvorbisfile does not open it (it
        // gives up on a link at a stream's first page, here at the first
        // such page, which errs on the side of a link it cannot open).
        if (reader) {
            reader->stopReading();
            finishReader(reader->headersRead() ? LinkHeaderReader::Progress::Done : LinkHeaderReader::Progress::Failed);
        }
        // Every stream of the last link has ended by then, or the links overlap.
        if (openStreams > 0) intact = false;
        openStreams = 0;
        links.emplace_back();
        links.back().offset = at;
    }
    lastWasFirstPage = true;
    ++openStreams;
    record.link = int32_t(links.size()) - 1;
    record.nextPage = ogg_page_pageno(&page);
    // The link's first stream that begins with a Vorbis identification
    // header is the one libvorbisfile plays; the others it passes over.
    LinkState& link = links.back();
    if (link.serial != -1 || !beginsAsVorbis(page)) return;
    link.serial = serial;
    reader = std::make_unique<LinkHeaderReader>(serial);
    finishReader(reader->take(page));
}

void PageChecker::finishReader(LinkHeaderReader::Progress progress) {
    if (progress == LinkHeaderReader::Progress::Reading) return;
    LinkState& link = links.back();  // a new link ends the reading of the last one first
    link.vorbis = progress == LinkHeaderReader::Progress::Done && reader->headersRead();
    link.channels = reader->channels;
    link.rate = reader->rate;
    link.firstSample = reader->firstSampleOffset();
    reader.reset();
}

bool PageChecker::hidesAPage(const ogg_page& page, off_t at) {
    // Header and body lie one after the other in the sync state's buffer.
    const unsigned char* bytes = page.header;
    const size_t length = size_t(page.header_len + page.body_len);
    for (size_t from = 1; from + 4 <= length;) {
        const void* hit = memmem(bytes + from, length - from, "OggS", 4);
        if (hit == nullptr) return false;
        const size_t inside = size_t(static_cast<const unsigned char*>(hit) - bytes);
        if (++hiddenPageTries > maxHiddenPageTries || isPageAt(at + off_t(inside))) return true;
        from = inside + 1;
    }
    return false;
}

bool PageChecker::isPageAt(off_t at) {
    probeBytes.resize(maxPageSize);
    const ssize_t got = ::pread(fd, probeBytes.data(), maxPageSize, at);
    if (got < 27) return false;
    ogg_sync_reset(&probe);
    char* buffer = ogg_sync_buffer(&probe, long(got));
    if (buffer == nullptr) return false;
    std::memcpy(buffer, probeBytes.data(), size_t(got));
    ogg_sync_wrote(&probe, long(got));
    ogg_page found;
    // A page right there, its checksum right; anything else is skipped bytes.
    return ogg_sync_pageseek(&probe, &found) > 0;
}

} // namespace

bool OggFileLayout::seekable() const {
    if (!readable || !pagesIntact || links.empty()) return false;
    for (const OggLink& link : links) {
        if (!link.vorbis) return false;
    }
    return true;
}

size_t OggFileLayout::playableLinks() const {
    size_t count = 0;
    while (count < links.size() && links[count].vorbis) ++count;
    return count;
}

OggFileLayout checkOggFile(const std::string& resolvedPath, const std::atomic<bool>* stop) {
    if (resolvedPath.empty()) return {};
    FileCloser file{::open(resolvedPath.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return {};
    PageChecker checker(file.fd, stop);
    return checker.run();
}

} // namespace kestrel
