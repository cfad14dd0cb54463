/*
 * Compresses a byte string in memory with zlib and can wrap the result in a CCZ header, so tests
 * can build valid and deliberately wrong containers. The container builder takes its stream from
 * the compressor and writes the header fields from its arguments unchecked.
 */
#include "ArchiveTestSupport.h"

#include <zlib.h>

#include <stdexcept>

namespace kestrel::test {

std::string compressed(const std::string& bytes, StreamFormat format) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer; plain 15 gives the
    // zlib wrapper.
    const int windowBits = format == StreamFormat::Gzip ? 15 + 16 : 15;
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // The bound covers the worst case, so one deflate call with Z_FINISH can reach Z_STREAM_END.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string cczContainer(const std::string& payload, char last, uint16_t compression, uint16_t version,
                         int64_t statedLength) {
    // A negative length means the real payload size; another value lets the header lie.
    const uint32_t stated = statedLength < 0 ? uint32_t(payload.size()) : uint32_t(statedLength);
    std::string out = "CCZ";
    out += last;
    out += char(compression >> 8);
    out += char(compression & 0xFF);
    out += char(version >> 8);
    out += char(version & 0xFF);
    out += std::string(4, '\0');
    // The length is written high byte first: 5000 becomes 00 00 13 88.
    for (int shift = 24; shift >= 0; shift -= 8) out += char((stated >> shift) & 0xFF);
    return out + compressed(payload, StreamFormat::Zlib);
}

} // namespace kestrel::test
