#include "audio/AudioDecoderOgg.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

#include "audio/AudioLog.h"

namespace kestrel {
namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Whether the packet that begins a logical stream (on its first page) is a
// Vorbis identification header, tested as libvorbisfile tests each stream
// that begins beside the others at the start of a link.
bool beginsAsVorbis(ogg_page& page) {
    ogg_stream_state packets;
    ogg_stream_init(&packets, ogg_page_serialno(&page));
    ogg_stream_pagein(&packets, &page);
    ogg_packet packet;
    const bool vorbis = ogg_stream_packetout(&packets, &packet) == 1 && vorbis_synthesis_idheader(&packet) == 1;
    ogg_stream_clear(&packets);
    return vorbis;
}

// What one logical stream's pages have said so far, and its three Vorbis
// header packets read as libvorbisfile will read them.
struct PageStream {
    explicit PageStream(int serial) {
        ogg_stream_init(&packets, serial);
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~PageStream() {
        ogg_stream_clear(&packets);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    PageStream(const PageStream&) = delete;
    PageStream& operator=(const PageStream&) = delete;

    // Takes the headers from the page; false when one is not a Vorbis header.
    bool readHeaders(ogg_page& page) {
        if (headers == 3) return true;
        ogg_stream_pagein(&packets, &page);
        ogg_packet packet;
        while (headers < 3 && ogg_stream_packetout(&packets, &packet) == 1) {
            if (vorbis_synthesis_headerin(&info, &comment, &packet) != 0) return false;
            ++headers;
        }
        return true;
    }

    // Unknown when the stream's first page was not the page that begins it.
    enum class Kind { Unknown, Vorbis, Other };
    Kind kind = Kind::Unknown;
    int group = -1;  // the run of beginning pages its own beginning page is in
    long nextPage = 0;
    bool packetOpen = false;   // the last page ended inside a packet
    ogg_int64_t granule = -1;  // the last granule position given
    bool ended = false;
    int headers = 0;
    ogg_stream_state packets;
    vorbis_info info;
    vorbis_comment comment;
};

struct PageStructure {
    bool intact = false;
    // Every link's headers are whole Vorbis headers.
    bool headersRead = false;
    // What libvorbisfile may take for a link: each Vorbis stream, each stream
    // of unknown kind, and each run of beginning pages with no Vorbis stream.
    size_t links = 0;
};

// Whether the file is a clean sequence of Ogg pages: nothing between, before
// or after them, every checksum right, each logical stream's pages numbered one
// after the other from its first page, a page marked as continuing a packet
// exactly when its stream's previous page left one open, granule positions
// that never go back, and no page after its stream's last. Only in such a file
// does libvorbisfile's seeking (its bisection, and the stream state it builds
// again from a page in the middle) meet nothing it does not expect. Each
// Vorbis stream's header packets are read too, as libvorbisfile reads them.
//
// Streams that begin side by side (their first pages one after the other)
// make one link. libvorbisfile takes a link's first Vorbis stream and passes
// over the streams of other kinds beside it (a Skeleton track, say), whole or
// damaged; a link holding no Vorbis stream is one it fails to read.
PageStructure readPageStructure(const std::string& resolvedPath) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(resolvedPath.c_str(), "rb"));
    if (!file) return {};
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    std::unordered_map<int, std::unique_ptr<PageStream>> streams;
    // The whole file is read, past any damage, so that every logical stream
    // that libvorbisfile may take for a link is counted.
    bool intact = true, headersRead = true;
    int groups = 0;
    bool inGroup = false;  // the last page was a stream's first
    for (;;) {
        ogg_page page;
        const long found = ogg_sync_pageseek(&sync, &page);
        if (found < 0) {
            intact = false;  // bytes skipped: no page there, or a page whose checksum is wrong
        } else if (found == 0) {
            constexpr long chunk = 65536;
            char* buffer = ogg_sync_buffer(&sync, chunk);
            const size_t got = buffer == nullptr ? 0 : std::fread(buffer, 1, size_t(chunk), file.get());
            if (got == 0) break;
            ogg_sync_wrote(&sync, long(got));
        } else {
            const int serial = ogg_page_serialno(&page);
            const long number = ogg_page_pageno(&page);
            auto known = streams.find(serial);
            const bool first = ogg_page_bos(&page) != 0;
            const bool begins = first && known == streams.end();
            bool inOrder = first ? begins : known != streams.end() && !known->second->ended;
            if (known == streams.end()) {
                known = streams.emplace(serial, std::make_unique<PageStream>(serial)).first;
                known->second->nextPage = number;
            }
            PageStream& stream = *known->second;
            if (begins) {
                if (!inGroup) ++groups;
                stream.group = groups - 1;
                stream.kind = beginsAsVorbis(page) ? PageStream::Kind::Vorbis : PageStream::Kind::Other;
            }
            inGroup = begins;
            const int segments = page.header[26];
            const ogg_int64_t granule = ogg_page_granulepos(&page);
            inOrder = inOrder && number == stream.nextPage &&
                      (ogg_page_continued(&page) != 0) == stream.packetOpen &&
                      (granule == -1 || granule >= stream.granule);
            intact = intact && inOrder;
            stream.nextPage = number + 1;
            if (segments > 0) stream.packetOpen = page.header[27 + segments - 1] == 255;
            if (granule != -1) stream.granule = granule;
            stream.ended = ogg_page_eos(&page) != 0;
            // Pages go to libogg's stream state only when in order.
            if (intact && stream.kind == PageStream::Kind::Vorbis) headersRead = stream.readHeaders(page) && headersRead;
        }
    }
    // Bytes left over at the end are a page cut short.
    if (intact && sync.fill > sync.returned) intact = false;
    size_t links = 0;
    std::vector<bool> groupHasVorbis(size_t(groups), false);
    for (const auto& entry : streams) {
        const PageStream& stream = *entry.second;
        if (stream.kind == PageStream::Kind::Other) continue;
        ++links;
        if (stream.kind == PageStream::Kind::Vorbis) groupHasVorbis[size_t(stream.group)] = true;
        headersRead = headersRead && stream.headers == 3;
    }
    for (const bool hasVorbis : groupHasVorbis) {
        if (hasVorbis) continue;
        ++links;
        headersRead = false;
    }
    ogg_sync_clear(&sync);
    return {intact, headersRead, links};
}

} // namespace

bool AudioDecoderOgg::openFile(const std::string& filePath) {
    closeFile();
    path = filePath;
    resolvedPath = resolveAudioPath(filePath);
    failed = false;
    const PageStructure structure = readPageStructure(resolvedPath);
    // libvorbisfile looks for the links of a chained file as it opens it, and
    // loses memory on every link it then fails to read: a chained file that
    // is damaged, or a link of which has no whole Vorbis headers, is refused.
    if (structure.links > 1 && !(structure.intact && structure.headersRead)) {
        audioLog("E/AudioDecoderOgg: %s is a damaged chained Ogg stream; it is not played", path.c_str());
        return false;
    }
    if (!openStream()) return false;
    intactPages = structure.intact;
    if (!intactPages) {
        audioLog("W/AudioDecoderOgg: %s is damaged (its pages are not whole and in order); it is decoded from its "
                 "start only",
                 path.c_str());
    }
    return true;
}

bool AudioDecoderOgg::openStream() {
    if (resolvedPath.empty() || ov_fopen(resolvedPath.c_str(), &stream) != 0) {
        audioLog("E/AudioDecoderOgg: cannot open %s as Ogg Vorbis", path.c_str());
        return false;
    }
    const vorbis_info* info = ov_info(&stream, -1);
    // A chained stream whose links differ in format would change the frame
    // layout in the middle of a read: refuse it.
    bool sameFormat = info != nullptr;
    for (int link = 1; sameFormat && link < ov_streams(&stream); ++link) {
        const vorbis_info* other = ov_info(&stream, link);
        sameFormat = other && other->channels == info->channels && other->rate == info->rate;
    }
    if (!sameFormat) {
        audioLog("E/AudioDecoderOgg: %s has no usable stream header", path.c_str());
        ov_clear(&stream);
        return false;
    }
    if (!acceptFormat("AudioDecoderOgg", path, info->channels, info->rate, ov_pcm_total(&stream, -1))) {
        ov_clear(&stream);
        return false;
    }
    opened = true;
    return true;
}

void AudioDecoderOgg::closeFile() {
    if (!opened) return;
    ov_clear(&stream);
    opened = false;
}

void AudioDecoderOgg::stopAfterFailure(const char* what, long code) {
    if (failed) return;
    failed = true;
    // libvorbis sets up a link's decoding tables only once: after a failed
    // setup it would decode the next call with empty tables, so the stream is
    // never touched again.
    audioLog("E/AudioDecoderOgg: %s is damaged: libvorbisfile failed to %s it (%ld); decoding stops there",
             path.c_str(), what, code);
}

uint32_t AudioDecoderOgg::readFrames(uint32_t frameCount, char* destination) {
    if (!opened || failed || frameCount == 0) return 0;
    const long wanted = long(size_t(frameCount) * bytesPerFrame);
    for (;;) {
        int section = 0;
        const long got = ov_read(&stream, destination, wanted, 0, 2, 1, &section);
        // A hole is a gap in the data (a page lost); the sound goes on after it.
        if (got == OV_HOLE) continue;
        if (got < 0) {
            stopAfterFailure("decode", got);
            return 0;
        }
        return uint32_t(got) / bytesPerFrame;
    }
}

bool AudioDecoderOgg::seek(uint32_t frameOffset) {
    if (!opened || failed || frameOffset > totalFrames) return false;
    if (!intactPages) return seekByDecoding(frameOffset);
    const int result = ov_pcm_seek(&stream, ogg_int64_t(frameOffset));
    if (result != 0) {
        stopAfterFailure("seek in", result);
        return false;
    }
    return true;
}

bool AudioDecoderOgg::seekByDecoding(uint32_t frameOffset) {
    ov_clear(&stream);
    opened = false;
    if (!openStream()) return false;
    std::vector<char> discarded(size_t(4096) * bytesPerFrame);
    uint32_t position = 0;
    while (position < frameOffset) {
        const uint32_t got = readFrames(std::min<uint32_t>(4096, frameOffset - position), discarded.data());
        if (got == 0) return false;
        position += got;
    }
    return true;
}

uint32_t AudioDecoderOgg::tellFrame() const {
    if (!opened || failed) return 0;
    const ogg_int64_t position = ov_pcm_tell(&stream);
    return position < 0 ? 0 : uint32_t(position);
}

} // namespace kestrel
