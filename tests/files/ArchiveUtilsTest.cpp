// Inflating zlib and gzip data, gzip files and CCZ containers.
#include "ArchiveTestSupport.h"
#include "FileUtilsFixture.h"
#include "files/ArchiveUtils.h"
#include "files/CczMask.h"

#include <cstdlib>
#include <memory>

namespace kestrel::test {
namespace {

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The library's output buffers are released with free, so a unique_ptr with its default delete
// would not match them.
struct Freed {
    void operator()(unsigned char* p) const { free(p); }
};
using Owned = std::unique_ptr<unsigned char, Freed>;

// A generator with a fixed seed, so a given size yields the same bytes on each run. The upper half
// of the state picks one of seven letters: the first state is 3554416254, its upper 16 bits are
// 54236, and 54236 % 7 is 0, giving 'a'.
std::string patterned(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (auto& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = char('a' + (state >> 16) % 7);
    }
    return bytes;
}

// Inflates with the given first buffer size; the result or "<failed>".
std::string inflated(const std::string& input, size_t hint = ArchiveUtils::defaultInflateHint) {
    // A non-null start value makes the null check below meaningful: it passes only if the failing
    // call itself cleared the pointer. The call must overwrite this value before the owner takes
    // it, since address 1 cannot be freed.
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    const ssize_t length = ArchiveUtils::inflateBufferWithHint(bytesOf(input), input.size(), &out, hint);
    Owned owned(out);
    // Zero is the failure signal here, so this helper cannot tell an empty result from a failed
    // one. The round trips therefore start at one byte.
    if (length == 0) {
        EXPECT_EQ(out, nullptr);
        return "<failed>";
    }
    return std::string(reinterpret_cast<char*>(out), size_t(length));
}

TEST(Inflate, ZlibAndGzipGiveTheSameBytes) {
    for (size_t size : {size_t(1), size_t(1000), size_t(600 * 1024)}) {
        const std::string data = patterned(size);
        EXPECT_EQ(inflated(compressed(data, StreamFormat::Zlib)), data) << size;
        EXPECT_EQ(inflated(compressed(data, StreamFormat::Gzip)), data) << size;
        EXPECT_EQ(inflated(compressed(data, StreamFormat::Gzip), 1), data) << "growing from one byte, " << size;
    }
    const std::string data = patterned(600 * 1024);
    // The form without a hint is called directly, so its buffer is freed by hand.
    unsigned char* out = nullptr;
    const std::string packed = compressed(data, StreamFormat::Zlib);
    EXPECT_EQ(ArchiveUtils::inflateBuffer(bytesOf(packed), packed.size(), &out), ssize_t(data.size()));
    free(out);
}

// The gzip stream without its last four bytes still holds all the compressed data but lacks the
// size field of its trailer, and must fail all the same. Empty input is a failure too, not an
// empty result.
TEST(Inflate, TruncatedCorruptAndEmptyInputFail) {
    const std::string gzip = compressed(patterned(600 * 1024), StreamFormat::Gzip);
    const std::string zlib = compressed("hello hello hello", StreamFormat::Zlib);
    std::string corrupt = zlib;
    // The middle byte lies past the two-byte zlib header, so the damage is met while inflating or
    // at the checksum, not at the header.
    corrupt[corrupt.size() / 2] ^= 0x55;
    const std::string cases[] = {gzip.substr(0, gzip.size() / 2), gzip.substr(0, gzip.size() - 4), zlib.substr(0, 5),
                                 corrupt, "plain text", std::string()};
    for (const auto& input : cases) EXPECT_EQ(inflated(input), "<failed>") << input.size();
}

TEST(Headers, GzipAndCczRecognition) {
    EXPECT_FALSE(ArchiveUtils::hasGzipHeader(bytesOf("\x1F"), 1));
    EXPECT_TRUE(ArchiveUtils::hasGzipHeader(bytesOf("\x1F\x8B"), 2));
    EXPECT_FALSE(ArchiveUtils::hasGzipHeader(bytesOf("\x1F\x8C"), 2));
    // Four magic bytes and twelve zeros make exactly the 16 bytes of a CCZ header. The same bytes
    // announced as 15 long are refused.
    const std::string plain = "CCZ!" + std::string(12, '\0');
    const std::string masked = "CCZp" + std::string(12, '\0');
    EXPECT_FALSE(ArchiveUtils::hasCczHeader(bytesOf(plain), 15));
    EXPECT_TRUE(ArchiveUtils::hasCczHeader(bytesOf(plain), 16));
    EXPECT_TRUE(ArchiveUtils::hasCczHeader(bytesOf(masked), 16));
    // The temporary string lives until the end of the full expression, so the pointer into it
    // stays valid during the call.
    EXPECT_FALSE(ArchiveUtils::hasCczHeader(bytesOf("CCZx" + std::string(12, '\0')), 16));
}

// Unpacks a copy of the container; the result or "<failed>".
std::string unpacked(std::string container) {
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    const int length = ArchiveUtils::unpackCczBuffer(reinterpret_cast<unsigned char*>(&container[0]),
                                                     container.size(), &out);
    Owned owned(out);
    // Failure is a negative length here, unlike the zero of the inflating calls.
    if (length < 0) {
        EXPECT_EQ(out, nullptr);
        return "<failed>";
    }
    return std::string(reinterpret_cast<char*>(out), size_t(length));
}

TEST(Ccz, PlainContainerRules) {
    const std::string payload = patterned(5000);
    struct Case {
        std::string container;
        bool accepted;
    };
    // The first two containers are the accepted ones, with versions 2 and 0; the others each break
    // one rule. The cut to 40 bytes leaves the 16-byte header and 24 bytes of stream, while the
    // cut to 15 leaves the header itself incomplete.
    const Case cases[] = {
        {cczContainer(payload, '!', 0, 2), true},
        {cczContainer(payload, '!', 0, 0), true},
        {cczContainer(payload, '!', 0, 3), false},
        {cczContainer(payload, '!', 1, 2), false},
        {cczContainer(payload, 'x', 0, 2), false},
        {cczContainer(payload, '!', 0, 2, 4000), false},  // inflates to more than stated
        {cczContainer(payload, '!', 0, 2, 6000), false},  // to less: the rest would be unwritten bytes
        {cczContainer(payload, '!', 0, 2, int64_t(ArchiveUtils::maxInflatedSize) + 1), false},
        {cczContainer(payload, '!', 0, 2).substr(0, 40), false},
        {cczContainer(payload, '!', 0, 2).substr(0, 15), false},
    };
    for (const auto& c : cases) {
        // The first eight bytes shown on failure are the magic, the compression type and the
        // version. Cases that differ in the stated length or in the cut print alike.
        EXPECT_EQ(unpacked(c.container), c.accepted ? payload : "<failed>") << c.container.substr(0, 8);
    }
}

TEST(Ccz, MaskedContainerUnmasksUnderTheKey) {
    const std::string payload = patterned(300 * 1024);  // past the first 512 masked words
    // The key is state kept outside the container: unpacking takes no key argument and uses
    // whatever was set last. It has to be set before both the masking and the unpacking.
    cczmask::setKey(0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);
    std::string container = cczContainer(payload, 'p', 0, 0);
    const std::string clear = container;
    cczmask::unmask(reinterpret_cast<unsigned char*>(&container[0]), container.size());  // the mask is its own inverse
    ASSERT_NE(container, clear);
    // Twelve bytes cover the magic, compression type, version and reserved word. Masking begins
    // with the stated length at offset 12.
    EXPECT_EQ(container.compare(0, 12, clear, 0, 12), 0) << "the header before the length is not masked";
    EXPECT_EQ(unpacked(container), payload);

    ArchiveUtils::setCczKeyPart(1, 2, 3, 4);
    EXPECT_EQ(unpacked(container), "<failed>") << "another key gives another keystream";
    EXPECT_EQ(unpacked(cczContainer(payload, 'p', 0, 1)), "<failed>") << "masked containers have version 0";
}

TEST_F(FileUtilsTest, ArchiveFileForms) {
    const std::string payload = patterned(700 * 1024);
    tree.write("data.gz", compressed(payload, StreamFormat::Gzip));
    tree.write("data.ccz", cczContainer(payload));
    tree.write("empty.gz", "");
    tree.write("plain.txt", "just text");

    unsigned char* out = nullptr;
    // This call is given the full path inside the tree, while the CCZ calls below get bare names
    // that resolve against the fixture's resource root.
    int length = ArchiveUtils::inflateGzipFile(tree.path("data.gz"), &out);
    // A fatal check, because a length of -1 cast to size_t would make the string constructor read
    // far out of bounds.
    ASSERT_EQ(length, int(payload.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(length)), payload);
    free(out);
    // The pointer still holds the address freed above, so the null check shows that a failing call
    // resets it.
    EXPECT_EQ(ArchiveUtils::inflateGzipFile(tree.path("missing.gz"), &out), -1);
    EXPECT_EQ(out, nullptr);
    const std::string gzip = compressed(payload, StreamFormat::Gzip);
    tree.write("cut.gz", gzip.substr(0, gzip.size() / 2));
    EXPECT_EQ(ArchiveUtils::inflateGzipFile(tree.path("cut.gz"), &out), -1);
    EXPECT_EQ(out, nullptr);

    length = ArchiveUtils::unpackCczFile("data.ccz", &out);
    ASSERT_EQ(length, int(payload.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(length)), payload);
    free(out);
    // A file without content is an error for unpacking, and further down it simply has no gzip
    // header.
    EXPECT_EQ(ArchiveUtils::unpackCczFile("empty.gz", &out), -1);

    EXPECT_TRUE(ArchiveUtils::isGzipFile("data.gz"));
    EXPECT_FALSE(ArchiveUtils::isGzipFile("data.ccz"));
    EXPECT_TRUE(ArchiveUtils::isCczFile("data.ccz"));
    EXPECT_FALSE(ArchiveUtils::isCczFile("plain.txt"));
    EXPECT_FALSE(ArchiveUtils::isGzipFile("empty.gz"));
}

} // namespace
} // namespace kestrel::test
