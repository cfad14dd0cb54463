// The outside libraries that nothing needs at start-up are opened by their
// first call: they are not mapped when the process starts (read before any
// test runs); the first call reaches the function with every argument register
// and the stack as the caller set them (a probe library of the test's own,
// whose constructor overwrites every scratch register while the resolver opens
// it, records what it was entered with); variadic calls with arguments on the
// stack reach a real library whole; first calls from many threads at once are
// all answered and open the library once. A library that cannot be opened, or
// lacks a function, ends the program with the reason.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/first-use/FirstUseLibrary.h"
#include "tests/platform/first-use/RegisterProbe.h"
#include "tests/support/TemporaryTree.h"

// Where the entries are not written (not x86-64) the libraries are linked as
// usual, and only the resolver's own failures are tested.
#if KESTREL_FIRST_USE_ENTRIES
namespace {

using kestrel::platform::isLibraryLoaded;

// Read before main: no test has called these libraries yet.
const bool sqliteAtStart = isLibraryLoaded("libsqlite3.so.0");
const bool uuidAtStart = isLibraryLoaded("libuuid.so.1");
const bool curlAtStart = isLibraryLoaded("libcurl.so.4");
const bool probeAtStart = isLibraryLoaded("libkestrel_register_probe.so");

} // namespace

// Loads every argument register and two stack words from `given` (laid out as
// RegisterProbeRecord) and calls the probe through its first-use entry.
extern "C" void kestrelCallRegisterProbe(const RegisterProbeRecord* given);
asm(R"(
    .text
    .p2align 4
    .globl kestrelCallRegisterProbe
    .hidden kestrelCallRegisterProbe
    .type kestrelCallRegisterProbe, @function
kestrelCallRegisterProbe:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    pushq 200(%rdi)
    pushq 192(%rdi)
    movdqu 64(%rdi), %xmm0
    movdqu 80(%rdi), %xmm1
    movdqu 96(%rdi), %xmm2
    movdqu 112(%rdi), %xmm3
    movdqu 128(%rdi), %xmm4
    movdqu 144(%rdi), %xmm5
    movdqu 160(%rdi), %xmm6
    movdqu 176(%rdi), %xmm7
    movq 56(%rdi), %r10
    movq 48(%rdi), %rax
    movq 40(%rdi), %r9
    movq 32(%rdi), %r8
    movq 24(%rdi), %rcx
    movq 16(%rdi), %rdx
    movq 8(%rdi), %rsi
    movq 0(%rdi), %rdi
    call kestrel_probe_registers
    leave
    .cfi_def_cfa %rsp, 8
    ret
    .cfi_endproc
    .size kestrelCallRegisterProbe, .-kestrelCallRegisterProbe
)");

namespace {

static_assert(sizeof(RegisterProbeRecord) == 208, "the callers' assembly reads this layout");

// A different value in every word, none of them zero or alike in their halves.
RegisterProbeRecord distinctValues(uint64_t seed) {
    RegisterProbeRecord record{};
    uint64_t value = seed;
    const auto next = [&value] { return value = value * 0x9e3779b97f4a7c15u + 0x632be59bd9b4e019u; };
    for (uint64_t& word : record.integer) word = next();
    for (auto& vector : record.vector) {
        vector[0] = next();
        vector[1] = next();
    }
    for (uint64_t& word : record.stack) word = next();
    return record;
}

void expectSameRegisters(const RegisterProbeRecord& seen, const RegisterProbeRecord& given, const char* call) {
    const char* const integerNames[] = {"rdi", "rsi", "rdx", "rcx", "r8", "r9", "rax", "r10"};
    for (int each = 0; each < 8; ++each)
        EXPECT_EQ(seen.integer[each], given.integer[each]) << integerNames[each] << " changed on " << call;
    for (int each = 0; each < 8; ++each) {
        EXPECT_EQ(seen.vector[each][0], given.vector[each][0]) << "xmm" << each << " (low half) changed on " << call;
        EXPECT_EQ(seen.vector[each][1], given.vector[each][1]) << "xmm" << each << " (high half) changed on " << call;
    }
    for (int each = 0; each < 2; ++each)
        EXPECT_EQ(seen.stack[each], given.stack[each]) << "stack word " << each << " changed on " << call;
}

TEST(FirstUseLibrary, TheFirstCallKeepsEveryArgumentRegisterAndTheStackAsTheCallerSetThem) {
    ASSERT_FALSE(probeAtStart) << "the probe library was loaded with the program";
    const RegisterProbeRecord first = distinctValues(1);
    kestrelCallRegisterProbe(&first);
    EXPECT_TRUE(isLibraryLoaded("libkestrel_register_probe.so"));
    expectSameRegisters(*kestrel_probe_record(), first, "the first call");

    // Later calls jump straight to the library.
    const RegisterProbeRecord later = distinctValues(2);
    kestrelCallRegisterProbe(&later);
    expectSameRegisters(*kestrel_probe_record(), later, "a later call");
}

TEST(FirstUseLibrary, AVariadicFirstCallWithArgumentsOnTheStackReachesARealLibraryWhole) {
    EXPECT_FALSE(sqliteAtStart) << "libsqlite3 was loaded with the program";
    EXPECT_FALSE(isLibraryLoaded("libsqlite3.so.0"));
    // More integers than registers and more doubles than vector registers:
    // the rest go on the stack, and AL tells how many are in registers.
    char* text = sqlite3_mprintf("%s %d %d %d %d %d %lld | %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f", "first",
                                 1, 2, 3, 4, 5, 6000000000LL, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "first 1 2 3 4 5 6000000000 | 0.5 1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 9.5");
    EXPECT_TRUE(isLibraryLoaded("libsqlite3.so.0"));

    // Later calls go straight to the library, including through a function
    // pointer that the library itself calls back.
    char* again = sqlite3_mprintf("%s/%d", "again", 7);
    EXPECT_STREQ(again, "again/7");
    sqlite3_free(again);
    sqlite3_free(text);
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database, "CREATE TABLE t(v); INSERT INTO t VALUES(41.5)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database, "SELECT v * 2, ?1 FROM t", -1, &statement, nullptr), SQLITE_OK);
    char* bound = sqlite3_mprintf("bound");
    ASSERT_EQ(sqlite3_bind_text(statement, 1, bound, -1, sqlite3_free), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_DOUBLE_EQ(sqlite3_column_double(statement, 0), 83.0);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)), "bound");
    sqlite3_finalize(statement);
    sqlite3_close(database);
}

// libcurl goes through the same entries: its variadic option and information
// calls reach it with a 64-bit offset, a long, a string and a function with
// its data pointer, in real transfers of a local file.
size_t collect(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

TEST(FirstUseLibrary, LibcurlIsOpenedByItsFirstCallAndItsVariadicOptionsReachIt) {
    EXPECT_FALSE(curlAtStart) << "libcurl was loaded with the program";
    kestrel::test::TemporaryTree tree;
    const std::string body(100000, 'k');
    const std::string path = tree.write("body.txt", body);

    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(isLibraryLoaded("libcurl.so.4"));
    std::string received;
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_URL, ("file://" + path).c_str()), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_TIMEOUT, 30L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, curl_off_t(99000)), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received), CURLE_OK);
    EXPECT_EQ(curl_easy_perform(handle), CURLE_OK);
    EXPECT_EQ(received, body.substr(99000)) << "the 64-bit offset did not arrive as one";
    curl_off_t size = 0;
    EXPECT_EQ(curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
    EXPECT_EQ(size, curl_off_t(1000));
    EXPECT_STREQ(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED), "Maximum file size exceeded");
    curl_easy_cleanup(handle);
}

// How many references the loader holds to a loaded library: it is closed
// once per reference until it is gone. Only for a process about to end.
int referencesTo(const char* soname) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return 0;
    for (int closed = 1; closed < 1000; ++closed) {
        dlclose(handle);
        void* still = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
        if (still == nullptr) return closed - 1;  // less the reference taken here
        dlclose(still);
    }
    return 1000;
}

// In a fresh process: sixteen threads wait until all of them are running and
// then make their first calls of libuuid at the same moment. Exits with 0 when
// every call was answered and the library was opened once, 1 when it was
// opened more than once, 2 when a call was answered wrong, 3 when the library
// was loaded already.
[[noreturn]] void makeFirstCallsAtOnce() {
    if (isLibraryLoaded("libuuid.so.1")) _exit(3);
    const char* const given = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    constexpr int threadCount = 16;
    std::vector<std::string> results(threadCount);
    std::atomic<int> running{0};
    std::atomic<bool> released{false};
    std::vector<std::thread> threads;
    for (std::string& result : results) {
        threads.emplace_back([&] {
            running.fetch_add(1);
            while (!released.load()) std::this_thread::yield();
            uuid_t parsed;
            if (uuid_parse(given, parsed) != 0) return;
            char text[37] = {};
            uuid_unparse_lower(parsed, text);
            result = text;
        });
    }
    while (running.load() < threadCount) std::this_thread::yield();
    released.store(true);
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : results)
        if (result != given) _exit(2);
    const int references = referencesTo("libuuid.so.1");
    std::fprintf(stderr, "libuuid was opened %d times\n", references);
    _exit(references == 1 ? 0 : 1);
}

TEST(FirstUseLibraryDeathTest, FirstCallsFromManyThreadsAtOnceAreAllAnsweredAndOpenTheLibraryOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_FALSE(uuidAtStart) << "libuuid was loaded with the program";
    for (int process = 0; process < 10; ++process)
        EXPECT_EXIT(makeFirstCallsAtOnce(), ::testing::ExitedWithCode(0), "") << "in fresh process " << process;
}

} // namespace
#endif  // KESTREL_FIRST_USE_ENTRIES

namespace {

TEST(FirstUseLibraryDeathTest, AMissingLibraryOrFunctionEndsTheProgramWithTheReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    void* slots[2] = {nullptr, nullptr};
    kestrel::platform::FirstUseLibrary absent{"libkestrel-absent.so.1", "open_it\0", slots, 1, nullptr};
    EXPECT_DEATH(kestrelResolveFirstUse(&absent, 0), "libkestrel-absent.so.1 could not be opened");
    kestrel::platform::FirstUseLibrary lacking{"libuuid.so.1", "uuid_parse\0kestrel_absent_function\0", slots, 2,
                                               nullptr};
    EXPECT_DEATH(kestrelResolveFirstUse(&lacking, 1),
                 "libuuid.so.1 lacks a function the program calls: kestrel_absent_function");
}

} // namespace
