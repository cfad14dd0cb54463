// libcurl is opened at its first call, not with the program: it is not mapped
// when the process starts (checked before any test runs), it is after the
// first call, and every kind of option and information reaches the library
// with its own type (a long, a string, a 64-bit offset, a function and its
// data pointer) in real transfers of a local file.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/TemporaryTree.h"

namespace {

bool libcurlMapped() {
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find("libcurl") != std::string::npos;
}

// Read before main: no test has called libcurl yet.
const bool mappedAtStart = libcurlMapped();

size_t collect(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

TEST(CurlOnFirstUse, TheLibraryIsOpenedByTheFirstCallAndEveryArgumentReachesIt) {
    EXPECT_FALSE(mappedAtStart) << "libcurl was loaded with the program";
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    EXPECT_TRUE(libcurlMapped());

    kestrel::test::TemporaryTree tree;
    const std::string body(100000, 'k');
    const std::string path = tree.write("body.txt", body);
    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    std::string received;
    ASSERT_EQ(curl_easy_setopt(handle, CURLOPT_URL, ("file://" + path).c_str()), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(handle, CURLOPT_TIMEOUT, 30L), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, curl_off_t(99000)), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received), CURLE_OK);
    ASSERT_EQ(curl_easy_perform(handle), CURLE_OK);
    EXPECT_EQ(received, body.substr(99000)) << "the 64-bit offset did not arrive as one";
    curl_off_t size = 0;
    ASSERT_EQ(curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
    EXPECT_EQ(size, curl_off_t(1000));

    // The same from a long offset, after a reset.
    curl_easy_reset(handle);
    received.clear();
    curl_easy_setopt(handle, CURLOPT_URL, ("file://" + path).c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(handle, CURLOPT_RESUME_FROM, 99990L);
    ASSERT_EQ(curl_easy_perform(handle), CURLE_OK);
    EXPECT_EQ(received, body.substr(99990)) << "the long offset did not arrive as one";
    EXPECT_STREQ(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED), "Maximum file size exceeded");
    curl_easy_cleanup(handle);
}

} // namespace
