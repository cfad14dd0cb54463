#include "audio/AudioDecoderOgg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <tuple>
#include <utility>

#include "audio/AudioLog.h"

namespace kestrel {
namespace {

// The checks of the files opened last, by file identity and modification:
// every player of a streamed sound opens the file again, and a large file is
// read whole by its check. A file written anew (a hot update) is checked anew.
class LayoutMemo {
public:
    static LayoutMemo& get() {
        static LayoutMemo memo;
        return memo;
    }

    OggFileLayout layoutOf(const std::string& resolvedPath, const std::atomic<bool>* stop) {
        struct stat status {};
        if (resolvedPath.empty() || ::stat(resolvedPath.c_str(), &status) != 0) return checkOggFile(resolvedPath, stop);
        const Key key{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
                if (entry->first != key) continue;
                entries.splice(entries.begin(), entries, entry);
                return entry->second;
            }
        }
        OggFileLayout layout = checkOggFile(resolvedPath, stop);
        // A file of very many links is not kept: the memo stays small.
        if (!layout.readable || layout.links.size() > maxLinksKept) return layout;
        std::lock_guard<std::mutex> lock(mutex);
        entries.emplace_front(key, layout);
        if (entries.size() > maxEntries) entries.pop_back();
        return layout;
    }

private:
    using Key = std::tuple<dev_t, ino_t, off_t, time_t, long>;
    static constexpr size_t maxEntries = 32;
    static constexpr size_t maxLinksKept = 256;
    std::mutex mutex;
    std::list<std::pair<Key, OggFileLayout>> entries;  // the last used first
};

// The file as libvorbisfile reads it as a stream: its bytes up to the first
// link that cannot be read, which libvorbisfile so never meets.
struct StreamSource {
    FILE* file = nullptr;
    uint64_t left = 0;
};

size_t readSource(void* buffer, size_t size, size_t count, void* opaque) {
    auto* source = static_cast<StreamSource*>(opaque);
    if (size == 0) return 0;
    const size_t wanted = size_t(std::min<uint64_t>(uint64_t(count), source->left / size));
    const size_t got = std::fread(buffer, size, wanted, source->file);
    source->left -= uint64_t(got) * size;
    return got;
}

int closeSource(void* opaque) {
    auto* source = static_cast<StreamSource*>(opaque);
    const int result = std::fclose(source->file);
    delete source;
    return result;
}

} // namespace

bool AudioDecoderOgg::openFile(const std::string& filePath) {
    closeFile();
    path = filePath;
    resolvedPath = resolveAudioPath(filePath);
    failed = false;
    layout = LayoutMemo::get().layoutOf(resolvedPath, stopFlag);
    if (layout.stopped) return false;  // what it was opened for is gone
    if (!layout.readable) {
        audioLog("E/AudioDecoderOgg: cannot open %s as Ogg Vorbis", path.c_str());
        return false;
    }
    // libvorbisfile looks for the links of a file it opens for seeking and
    // loses memory on one it then fails to read, and its seeks meet faults in
    // a damaged file: any other file is read as a stream from its start.
    seekable = layout.seekable();
    playableLinks = layout.playableLinks();
    if (playableLinks == 0) {
        // Not Vorbis at all, or headers that libvorbis cannot read or that
        // would cost far more memory than the file holds.
        audioLog("E/AudioDecoderOgg: %s has no Vorbis headers that can be read; it is not played", path.c_str());
        return false;
    }
    if (!openStream()) return false;
    if (!readLinks()) {
        closeFile();
        return false;
    }
    if (!layout.pagesIntact || playableLinks < layout.links.size()) {
        std::string reasons = layout.pagesIntact ? "" : "its pages are not whole and in order";
        if (playableLinks < layout.links.size()) {
            reasons += (reasons.empty() ? "its link " : "; its link ") + std::to_string(playableLinks + 1) +
                       " has no Vorbis headers that can be read";
        }
        audioLog("W/AudioDecoderOgg: %s is damaged (%s); it is decoded from its start only%s", path.c_str(),
                 reasons.c_str(), playableLinks < layout.links.size() ? ", up to that link" : "");
    }
    return true;
}

bool AudioDecoderOgg::openStream() {
    int result = -1;
    if (seekable) {
        result = ov_fopen(resolvedPath.c_str(), &stream);
        // Opened, libvorbisfile stands in the first link, but when that
        // link's first audio page is also its last it has passed over it:
        // a chained file starts again from its first byte.
        if (result == 0 && ov_streams(&stream) > 1 && ov_raw_seek(&stream, 0) != 0) {
            ov_clear(&stream);
            result = -1;
        }
    } else if (FILE* file = std::fopen(resolvedPath.c_str(), "rb")) {
        // No seek function: libvorbisfile reads the file as a stream.
        auto* source = new StreamSource{file, ~uint64_t(0)};
        if (playableLinks < layout.links.size()) source->left = uint64_t(layout.links[playableLinks].offset);
        const ov_callbacks callbacks = {readSource, nullptr, closeSource, nullptr};
        result = ov_open_callbacks(source, &stream, nullptr, 0, callbacks);
        if (result != 0) closeSource(source);  // not taken by a failed open
    }
    if (result != 0) {
        audioLog("E/AudioDecoderOgg: cannot open %s as Ogg Vorbis", path.c_str());
        return false;
    }
    opened = true;
    ended = false;
    position = 0;
    convertedLink = -1;
    pending.clear();
    pendingAt = 0;
    pendingSkip = 0;
    return true;
}

bool AudioDecoderOgg::readLinks() {
    links.clear();
    if (seekable) {
        for (int index = 0; index < ov_streams(&stream); ++index) {
            const vorbis_info* info = ov_info(&stream, index);
            if (info == nullptr) break;
            Link link;
            link.channels = uint32_t(std::max(info->channels, 0));
            link.rate = uint32_t(std::max(info->rate, 0L));
            link.frames = uint64_t(std::max<ogg_int64_t>(ov_pcm_total(&stream, index), 0));
            links.push_back(link);
        }
    } else {
        for (size_t index = 0; index < playableLinks; ++index) {
            const OggLink& found = layout.links[index];
            links.push_back({found.channels, found.rate, uint64_t(found.frames), 0, 0, 0});
        }
    }
    if (links.empty()) {
        audioLog("E/AudioDecoderOgg: %s has no usable stream header", path.c_str());
        return false;
    }
    uint32_t wholeChannels = 0, wholeRate = 0;
    for (const Link& link : links) {
        // Every link must be one this engine plays.
        if (!acceptFormat("AudioDecoderOgg", path, link.channels, link.rate, 1)) return false;
        wholeChannels = std::max(wholeChannels, link.channels);
        wholeRate = std::max(wholeRate, link.rate);
    }
    // A file read as a stream is read through the converter too, which gives
    // a link of the file's own format as it is: libvorbisfile reads its links
    // as it meets them, and one in a format the check did not find ends it.
    converting = !seekable;
    uint64_t whole = 0, own = 0;
    for (Link& link : links) {
        // A length past what can be played at all (a damaged granule
        // position) is refused below, and kept from overflowing here.
        link.frames = std::min<uint64_t>(link.frames, uint64_t(1) << 40);
        converting = converting || link.channels != wholeChannels || link.rate != wholeRate;
        link.firstFrame = whole;
        link.firstOwnFrame = own;
        link.outputFrames = PcmConverter::outputFrameOf(link.frames, link.rate, wholeRate);
        whole += link.outputFrames;
        own += link.frames;
    }
    return acceptFormat("AudioDecoderOgg", path, wholeChannels, wholeRate, int64_t(whole));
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
    if (!opened || frameCount == 0) return 0;
    if (converting) return readConverted(frameCount, destination);
    if (failed || ended) return 0;
    const long wanted = long(size_t(frameCount) * bytesPerFrame);
    for (;;) {
        int section = 0;
        const long got = ov_read(&stream, destination, int(wanted), 0, 2, 1, &section);
        // A hole is a gap in the data (a page lost); the sound goes on after it.
        if (got == OV_HOLE) continue;
        if (got < 0) {
            stopAfterFailure("decode", got);
            return 0;
        }
        position += uint64_t(got) / bytesPerFrame;
        return uint32_t(got) / bytesPerFrame;
    }
}

uint32_t AudioDecoderOgg::readConverted(uint32_t frameCount, char* destination) {
    for (;;) {
        // Converted frames first, past those a seek passes over.
        const size_t waiting = (pending.size() - pendingAt) / channels;
        const size_t skipped = size_t(std::min<uint64_t>(pendingSkip, waiting));
        pendingAt += skipped * channels;
        pendingSkip -= skipped;
        if (pendingAt < pending.size()) {
            const auto given = uint32_t(std::min<size_t>(frameCount, (pending.size() - pendingAt) / channels));
            std::memcpy(destination, pending.data() + pendingAt, size_t(given) * bytesPerFrame);
            pendingAt += size_t(given) * channels;
            if (pendingAt == pending.size()) {
                pending.clear();
                pendingAt = 0;
            }
            position += given;
            return given;
        }
        if (failed || ended) return 0;
        scratch.resize(size_t(frameCount) * channels);
        int section = 0;
        const long got = ov_read(&stream, reinterpret_cast<char*>(scratch.data()), int(scratch.size() * 2), 0, 2, 1,
                                 &section);
        if (got == OV_HOLE) continue;
        if (got <= 0) {
            finishLink();
            if (got < 0) {
                stopAfterFailure("decode", got);
            } else {
                ended = true;
            }
            continue;
        }
        const vorbis_info* info = ov_info(&stream, -1);
        if (info == nullptr || uint32_t(info->channels) > channels || uint32_t(info->rate) > rate ||
            info->channels < 1 || info->rate < long(minSampleRate)) {
            // A link in a format the file did not announce.
            finishLink();
            stopAfterFailure("read a link of", OV_EBADLINK);
            continue;
        }
        if (section != convertedLink) {
            finishLink();
            convertedLink = section;
            converter.start(uint32_t(info->channels), uint32_t(info->rate), channels, rate);
        }
        converter.push(scratch.data(), size_t(got) / (2 * size_t(info->channels)), pending);
    }
}

void AudioDecoderOgg::finishLink() {
    if (convertedLink >= 0) converter.finish(pending);
}

bool AudioDecoderOgg::seek(uint32_t frameOffset) {
    if (!opened || failed || frameOffset > totalFrames) return false;
    if (!seekable) return seekByDecoding(frameOffset);
    if (converting) return seekConverted(frameOffset);
    const int result = ov_pcm_seek(&stream, ogg_int64_t(frameOffset));
    if (result != 0) {
        stopAfterFailure("seek in", result);
        return false;
    }
    position = frameOffset;
    return true;
}

bool AudioDecoderOgg::seekConverted(uint32_t frameOffset) {
    size_t index = 0;
    while (index + 1 < links.size() && frameOffset >= links[index].firstFrame + links[index].outputFrames) ++index;
    const Link& link = links[index];
    const uint64_t inLink = std::min<uint64_t>(frameOffset - link.firstFrame, link.outputFrames);
    // From a few frames before, so that the interpolation around the frame
    // sought has what it reads.
    const uint64_t own = PcmConverter::inputFrameOf(inLink, link.rate, rate);
    const uint64_t from = own >= 8 ? own - 8 : 0;
    const int result = ov_pcm_seek(&stream, ogg_int64_t(link.firstOwnFrame + from));
    if (result != 0) {
        stopAfterFailure("seek in", result);
        return false;
    }
    pending.clear();
    pendingAt = 0;
    ended = false;
    convertedLink = int(index);
    converter.start(link.channels, link.rate, channels, rate, from);
    pendingSkip = inLink - PcmConverter::outputFrameOf(from, link.rate, rate);
    position = frameOffset;
    return true;
}

bool AudioDecoderOgg::seekByDecoding(uint32_t frameOffset) {
    ov_clear(&stream);
    opened = false;
    if (!openStream()) return false;
    std::vector<char> discarded(size_t(4096) * bytesPerFrame);
    while (position < frameOffset) {
        if (stopRequested()) return false;
        const uint32_t got = readFrames(uint32_t(std::min<uint64_t>(4096, frameOffset - position)), discarded.data());
        if (got == 0) return false;
    }
    return true;
}

uint32_t AudioDecoderOgg::tellFrame() const {
    if (!opened || failed) return 0;
    return uint32_t(position);
}

} // namespace kestrel
