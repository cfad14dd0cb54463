// Base64 and XXTEA, and a compiled-script payload: XXTEA over gzip.
#include "ArchiveTestSupport.h"
#include "files/ArchiveUtils.h"
#include "files/Base64.h"
#include "files/Xxtea.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kestrel::test {
namespace {

// The codecs take non-const pointers even for input, hence the const_cast.
unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())); }

// The null pointer marks failure, not the length: empty text decodes to a non-null buffer of
// length zero.
std::string decoded(const std::string& text) {
    unsigned char* out = nullptr;
    const int length = base64Decode(bytesOf(text), unsigned(text.size()), &out);
    if (out == nullptr) return "<failed>";
    std::string result(reinterpret_cast<char*>(out), size_t(length));
    free(out);
    return result;
}

TEST(Base64, DecodeTable) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Each character carries six bits, so four give three bytes: T, W, F, u are 19, 22, 5 and 46,
    // whose 24 bits regroup as "Man". Characters outside the alphabet, such as spaces, newlines
    // and a zero byte, are skipped, and decoding ends at the first '='. A single character has too
    // few bits for a byte: after a full group it is dropped, but "T===" yields nothing at all and
    // fails.
    const Case cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWFu\nTWE=", "ManMa"},
        {"TWE", "Ma"},       // unpadded: the bytes it holds
        {"TQ", "M"},
        {"TWFuT", "Man"},    // a lone final character holds no byte
        {"T===", "<failed>"},
        {std::string("TW\0Fu", 5), "Man"},
        {" T W F u ", "Man"},
        {"TWFu=TWFu", "Man"},
        {"", ""},
        {"////", "\xFF\xFF\xFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.in), c.out) << c.in;
}

TEST(Base64, EncodeRoundTrips) {
    // Lengths 0 to 3 cover each remainder modulo three; the four-byte input adds a zero byte and
    // bytes above 0x7F.
    const std::string inputs[] = {"", "M", "Ma", "Man", std::string("\0\xFF\x10\x80", 4), std::string(1000, 'z')};
    for (const auto& input : inputs) {
        char* text = nullptr;
        const int length = base64EncodeBuffer(bytesOf(input), unsigned(input.size()), &text);
        ASSERT_NE(text, nullptr);
        // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 =
        // 8, and 0 bytes give 0. The terminating zero is not counted.
        EXPECT_EQ(length, int((input.size() + 2) / 3 * 4));
        EXPECT_EQ(text[length], '\0');
        EXPECT_EQ(decoded(std::string(text, size_t(length))), input);
        free(text);
    }
    char* text = nullptr;
    base64EncodeBuffer(bytesOf("Ma"), 2, &text);
    EXPECT_STREQ(text, "TWE=");
    free(text);
}

// The flag keeps a failed call apart from a successful one with an empty result.
struct Sealed {
    std::string bytes;
    bool ok;
};

Sealed crypt(bool encrypt, const std::string& data, const std::string& key) {
    // The odd start value shows that a failing call sets the length to zero itself.
    uint32_t length = 99;
    unsigned char* out = encrypt ? xxtea_encrypt(bytesOf(data), uint32_t(data.size()), bytesOf(key),
                                                 uint32_t(key.size()), &length)
                                 : xxtea_decrypt(bytesOf(data), uint32_t(data.size()), bytesOf(key),
                                                 uint32_t(key.size()), &length);
    if (out == nullptr) {
        EXPECT_EQ(length, 0u);
        return {"", false};
    }
    EXPECT_EQ(out[length], 0) << "one zero byte after the counted length";
    Sealed result{std::string(reinterpret_cast<char*>(out), length), true};
    free(out);
    return result;
}

TEST(Xxtea, EncryptDecryptAndKeys) {
    const Sealed five = crypt(true, "abcde", "key");
    ASSERT_TRUE(five.ok);
    // Five bytes fill two 4-byte words after padding, and a third word keeps the true length, so
    // decrypting can drop the padding.
    EXPECT_EQ(five.bytes.size(), 12u);
    EXPECT_EQ(crypt(false, five.bytes, "key").bytes, "abcde");
    // A key shorter than 16 bytes acts as if filled with zeros, here 3 + 13; bytes past the
    // sixteenth are ignored.
    EXPECT_EQ(crypt(true, "abcde", std::string("key") + std::string(13, '\0')).bytes, five.bytes);
    const std::string sixteen = "0123456789abcdef";
    EXPECT_EQ(crypt(true, "payload", sixteen + "tail").bytes, crypt(true, "payload", sixteen).bytes);
    EXPECT_NE(crypt(false, five.bytes, "other").bytes, "abcde");
    // The cipher works on at least two words, so up to four bytes cannot be a ciphertext.
    for (size_t n = 0; n <= 4; ++n) EXPECT_FALSE(crypt(false, std::string(n, 'x'), "key").ok) << n;
    // Lengths 3 and 4 sit on both sides of a word boundary, where the padding changes.
    for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(100)}) {
        const std::string data(n, 'q');
        EXPECT_EQ(crypt(false, crypt(true, data, "k").bytes, "k").bytes, data) << n;
    }
}

TEST(Xxtea, KnownVector) {
    // Two words of zeros under the zero key, as the published algorithm gives.
    uint32_t words[2] = {0, 0};
    const uint32_t key[4] = {0, 0, 0, 0};
    // Both word functions work in place, so deciphering the same array must bring back the zeros.
    xxteaEncipherWords(words, 2, key);
    EXPECT_EQ(words[0], 0x053704abu);
    EXPECT_EQ(words[1], 0x575d8c80u);
    xxteaDecipherWords(words, 2, key);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
}

TEST(CompiledScript, DecryptThenInflate) {
    const std::string script = "var answer = 42; function main() { return answer; }\n";
    const std::string key = "game-secret";
    // Compression comes first and encryption last, so reading must decrypt before it can look for
    // the gzip header.
    const Sealed jsc = crypt(true, compressed(script, StreamFormat::Gzip), key);
    ASSERT_TRUE(jsc.ok);
    const Sealed plain = crypt(false, jsc.bytes, key);
    ASSERT_TRUE(plain.ok);
    // This pointer looks into the decrypted string, which has to stay alive and unchanged until
    // inflating is done.
    const auto* bytes = reinterpret_cast<const unsigned char*>(plain.bytes.data());
    ASSERT_TRUE(ArchiveUtils::hasGzipHeader(bytes, plain.bytes.size()));
    unsigned char* out = nullptr;
    const ssize_t length = ArchiveUtils::inflateBuffer(bytes, plain.bytes.size(), &out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(length)), script);
    free(out);
}

} // namespace
} // namespace kestrel::test
