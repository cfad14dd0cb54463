// Splitting URLs into their parts, rebuilding authority, request path and text.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/ParsedUrl.h"

namespace kestrel::network {
namespace {

// One URL with its expected parts. Port 0 stands for no port in the text, and host keeps the
// brackets of an IPv6 address while hostName drops them.
struct UrlCase {
    std::string text;
    std::string scheme;
    bool secure;
    std::string userName, password, host, hostName;
    bool hasAuthority;
    uint16_t port;
    std::string authority, path, query, fragment, requestPath, rebuilt;
};

TEST(ParsedUrlTest, SplitsUrlsIntoTheirParts) {
    const UrlCase cases[] = {
        {"WSS://Node1:8080/chat?x=1#top", "wss", true, "", "", "Node1", "Node1", true, 8080, "Node1:8080", "/chat",
         "x=1", "top", "/chat?x=1#top", "wss://Node1:8080/chat?x=1#top"},
        {"ws://[::1]:9000/", "ws", false, "", "", "[::1]", "::1", true, 9000, "[::1]:9000", "/", "", "", "/",
         "ws://[::1]:9000/"},
        {"ws://alice:secret@host", "ws", false, "alice", "secret", "host", "host", true, 0, "alice:secret@host", "", "",
         "", "", "ws://alice:secret@host"},
        {"ws://alice@host", "ws", false, "alice", "", "host", "host", true, 0, "alice@host", "", "", "", "",
         "ws://alice@host"},
        {"node1:81/a", "", false, "", "", "node1", "node1", true, 81, "node1:81", "/a", "", "", "/a", "://node1:81/a"},
        {"http://host:", "http", false, "", "", "host", "host", true, 0, "host", "", "", "", "", "http://host"},
        {"https://example.org:65535/", "https", true, "", "", "example.org", "example.org", true, 65535,
         "example.org:65535", "/", "", "", "/", "https://example.org:65535/"},
        {"mailto:someone?to=://x", "mailto", false, "", "", "", "", false, 0, "", "someone", "to=://x", "",
         "someone?to=://x", "mailto:someone?to=://x"},
        {"http://h/p#only", "http", false, "", "", "h", "h", true, 0, "h", "/p", "", "only", "/p#only",
         "http://h/p#only"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.text);
        ParsedUrl url = ParsedUrl::parse(c.text);
        ASSERT_TRUE(url.valid);
        EXPECT_EQ(url.scheme, c.scheme);
        EXPECT_EQ(url.secure, c.secure);
        EXPECT_EQ(url.userName, c.userName);
        EXPECT_EQ(url.password, c.password);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.hostName, c.hostName);
        EXPECT_EQ(url.hasAuthority, c.hasAuthority);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.authority, c.authority);
        EXPECT_EQ(url.path, c.path);
        EXPECT_EQ(url.query, c.query);
        EXPECT_EQ(url.fragment, c.fragment);
        // Path, query and fragment joined with their marks, as in /chat?x=1#top.
        EXPECT_EQ(url.requestPath, c.requestPath);
        EXPECT_EQ(url.toString(), c.rebuilt);
    }
}

TEST(ParsedUrlTest, RefusesWhatIsNotAUrl) {
    // In order: nothing at all, a port that is not a number, an unclosed bracket, a scheme
    // starting with a digit, a port one above the 16-bit maximum, a port too large even for 64
    // bits, and a text of 10007 characters.
    const std::string refused[] = {
        "", "http://host:abc/", "http://[::1/", "1http://host/", "ws://host:65536/", "ws://host:99999999999999999999/",
        std::string("ws://h/") + std::string(10000, 'a'),
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text.substr(0, 40));
        const ParsedUrl url = ParsedUrl::parse(text);
        EXPECT_FALSE(url.valid);
        // A refused text leaves no half-filled parts: the result equals a default value.
        EXPECT_EQ(url, ParsedUrl());
    }
}

TEST(ParsedUrlTest, SplitsTheQueryOnFirstUse) {
    struct Case {
        std::string url;
        ParsedUrl::QueryParams params;
    };
    // A name without "=" gets an empty value, the empty piece in "&&" and a pair without a name
    // are dropped, %20 stays undecoded, and a repeated name keeps both values in order.
    const Case cases[] = {
        {"http://h/?a=1&b&&c=3", {{"a", "1"}, {"b", ""}, {"c", "3"}}},
        {"http://h/?=x", {}},
        {"http://h/", {}},
        {"http://h/?k=v%20w&k=2", {{"k", "v%20w"}, {"k", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ParsedUrl url = ParsedUrl::parse(c.url);
        EXPECT_EQ(url.queryParams(), c.params);
        // Asking again must give the same list, not append the pairs a second time.
        EXPECT_EQ(url.queryParams(), c.params);
    }
}

TEST(ParsedUrlTest, HasValueSemantics) {
    ParsedUrl original = ParsedUrl::parse("wss://u:p@host:1/x?q=1#f");
    // Splits the query first, so that the copy and the moves below start from a value whose
    // parameters are already filled.
    original.queryParams();
    ParsedUrl copy = original;
    EXPECT_EQ(copy, original);
    ParsedUrl moved = std::move(copy);
    EXPECT_EQ(moved, original);
    EXPECT_FALSE(copy.valid);  // NOLINT: a moved-from value is cleared
    // Flags and port need an explicit reset, since a member-wise move would leave them as they
    // were.
    EXPECT_FALSE(copy.secure);
    EXPECT_FALSE(copy.hasAuthority);
    EXPECT_EQ(copy.port, 0);
    ParsedUrl assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned, original);
    EXPECT_NE(assigned, ParsedUrl::parse("wss://u:p@host:1/x?q=1"));
    assigned.clear();
    EXPECT_EQ(assigned, ParsedUrl());
}

TEST(ParsedUrlTest, ParsesOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread adds to its own element, so no lock is
    // needed; the counts are read after the joins.
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &good] {
            for (int i = 0; i < 200; ++i) {
                const ParsedUrl url = ParsedUrl::parse("ws://h" + std::to_string(t) + ":" + std::to_string(i + 1) + "/p");
                good[t] += url.valid && url.port == i + 1 && url.host == "h" + std::to_string(t);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good, std::vector<int>(4, 200));
}

} // namespace
} // namespace kestrel::network
