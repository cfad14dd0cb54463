#include "audio/AudioDecoderOgg.h"

#include "audio/AudioLog.h"

namespace kestrel {

bool AudioDecoderOgg::openFile(const std::string& path) {
    closeFile();
    const std::string resolved = resolveAudioPath(path);
    if (resolved.empty() || ov_fopen(resolved.c_str(), &stream) != 0) {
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

uint32_t AudioDecoderOgg::readFrames(uint32_t frameCount, char* destination) {
    if (!opened || frameCount == 0) return 0;
    int section = 0;
    const long wanted = long(size_t(frameCount) * bytesPerFrame);
    const long got = ov_read(&stream, destination, wanted, 0, 2, 1, &section);
    if (got <= 0) return 0;
    return uint32_t(got) / bytesPerFrame;
}

bool AudioDecoderOgg::seek(uint32_t frameOffset) {
    return opened && ov_pcm_seek(&stream, ogg_int64_t(frameOffset)) == 0;
}

uint32_t AudioDecoderOgg::tellFrame() const {
    if (!opened) return 0;
    const ogg_int64_t position = ov_pcm_tell(&stream);
    return position < 0 ? 0 : uint32_t(position);
}

} // namespace kestrel
