// libcurl, opened on its first use: the program links only its headers, and
// the functions it calls are defined here, each resolving the library (once,
// from any thread) and calling its own function. The library and the two dozen
// it needs (TLS, Kerberos, LDAP, SSH...) are thus loaded when a transfer first
// starts, not while the program starts. When the library cannot be opened,
// every call fails as libcurl itself reports a failure, and the reason is
// logged once.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// One pointer for each function forwarded below, with the signature of curl's header. A further
// function needs a field here, a line in the chain in curl() and a wrapper.
struct CurlFunctions {
    CURLcode (*globalInit)(long);
    CURL* (*easyInit)();
    // Stays variadic like the library's own function: a call through a fixed argument list would
    // be undefined behaviour.
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    CURLcode (*easyPerform)(CURL*);
    void (*easyCleanup)(CURL*);
    void (*easyReset)(CURL*);
    const char* (*easyStrerror)(CURLcode);
    char* (*easyEscape)(CURL*, const char*, int);
    void (*free)(void*);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
    CURLM* (*multiInit)();
    CURLMcode (*multiAddHandle)(CURLM*, CURL*);
    CURLMcode (*multiRemoveHandle)(CURLM*, CURL*);
    CURLMcode (*multiPerform)(CURLM*, int*);
    CURLMcode (*multiPoll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
    CURLMcode (*multiWakeup)(CURLM*);
    CURLMsg* (*multiInfoRead)(CURLM*, int*);
    CURLMcode (*multiCleanup)(CURLM*);
    const char* (*multiStrerror)(CURLMcode);
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
    // The lookup goes through the library's handle, so it finds the library's function and not the
    // wrapper of the same name below, which would call itself. The cast takes its type from the
    // field; nothing checks that type against the library.
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The library's functions, or null when it could not be opened whole.
const CurlFunctions* curl() {
    static CurlFunctions functions{};
    static bool loaded = false;
    static std::once_flag once;
    // Threads that arrive during the first call wait for it, so they see the finished table. A
    // failure is remembered as well: there is no second try.
    std::call_once(once, [] {
        // RTLD_NOW binds every symbol here, so a library that cannot be bound fails now and not in
        // the middle of a transfer. The handle is never closed, which keeps the pointers valid
        // until the process ends.
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "libcurl could not be opened: %s\n", dlerror());
            return;
        }
        CurlFunctions& f = functions;
        // The chain stops at the first name not found, so the dlerror text below is about that
        // one. A single missing function makes the whole library count as unopened.
        loaded = resolve(library, "curl_global_init", f.globalInit) && resolve(library, "curl_easy_init", f.easyInit) &&
                 resolve(library, "curl_easy_setopt", f.easySetopt) &&
                 resolve(library, "curl_easy_getinfo", f.easyGetinfo) &&
                 resolve(library, "curl_easy_perform", f.easyPerform) &&
                 resolve(library, "curl_easy_cleanup", f.easyCleanup) &&
                 resolve(library, "curl_easy_reset", f.easyReset) &&
                 resolve(library, "curl_easy_strerror", f.easyStrerror) &&
                 resolve(library, "curl_easy_escape", f.easyEscape) && resolve(library, "curl_free", f.free) &&
                 resolve(library, "curl_slist_append", f.slistAppend) &&
                 resolve(library, "curl_slist_free_all", f.slistFreeAll) &&
                 resolve(library, "curl_multi_init", f.multiInit) &&
                 resolve(library, "curl_multi_add_handle", f.multiAddHandle) &&
                 resolve(library, "curl_multi_remove_handle", f.multiRemoveHandle) &&
                 resolve(library, "curl_multi_perform", f.multiPerform) &&
                 resolve(library, "curl_multi_poll", f.multiPoll) &&
                 resolve(library, "curl_multi_wakeup", f.multiWakeup) &&
                 resolve(library, "curl_multi_info_read", f.multiInfoRead) &&
                 resolve(library, "curl_multi_cleanup", f.multiCleanup) &&
                 resolve(library, "curl_multi_strerror", f.multiStrerror);
        if (!loaded) std::fprintf(stderr, "libcurl lacks a function the program calls: %s\n", dlerror());
    });
    return loaded ? &functions : nullptr;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const CurlFunctions* f = curl();
    // When the program calls this first, the library is opened here.
    return f ? f->globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    const CurlFunctions* f = curl();
    // Null is also libcurl's own sign of failure, so callers need one test for both cases.
    return f ? f->easyInit() : nullptr;
}

// The one argument after the option has the type of the option's range.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const CurlFunctions* f = curl();
    if (!f) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    // The ranges rise in steps of 10000, so each test needs only its upper bound. CURLOPT_TIMEOUT
    // (13) is read as a long, CURLOPT_URL (10002) as a pointer, CURLOPT_WRITEFUNCTION (20011) as a
    // function. Callers must pass exactly that type, 1L and not 1 for a long.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = f->easySetopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = f->easySetopt(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using AnyFunction = void (*)();
        // The callback's real signature is not known here; it travels as a plain function pointer.
        result = f->easySetopt(handle, option, va_arg(arguments, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        // Kept apart from long, which has only 32 bits on some platforms where curl_off_t has 64.
        result = f->easySetopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        // Blob options take a pointer to a curl_blob structure.
        result = f->easySetopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

// Every kind of information is written through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const CurlFunctions* f = curl();
    if (!f) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    // A long*, a double* and a char** all pass through as this one pointer; the library picks the
    // type by `info`. Without the library nothing is written to it.
    void* out = va_arg(arguments, void*);
    va_end(arguments);
    return f->easyGetinfo(handle, info, out);
}

CURLcode curl_easy_perform(CURL* handle) {
    const CurlFunctions* f = curl();
    return f ? f->easyPerform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
    // Without the library no handle was ever made, so there is nothing to release.
    if (const CurlFunctions* f = curl()) f->easyCleanup(handle);
}

void curl_easy_reset(CURL* handle) {
    if (const CurlFunctions* f = curl()) f->easyReset(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    const CurlFunctions* f = curl();
    // Constant text, which the caller must not free, just like libcurl's own.
    return f ? f->easyStrerror(code) : "libcurl could not be opened";
}

char* curl_easy_escape(CURL* handle, const char* text, int length) {
    const CurlFunctions* f = curl();
    // The caller owns the result and gives it back through curl_free.
    return f ? f->easyEscape(handle, text, length) : nullptr;
}

void curl_free(void* pointer) {
    // Memory that libcurl allocated has to go back to libcurl's own release function.
    if (const CurlFunctions* f = curl()) f->free(pointer);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const CurlFunctions* f = curl();
    // On null the old list is untouched and still the caller's, so test the result before it
    // replaces the old head.
    return f ? f->slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (const CurlFunctions* f = curl()) f->slistFreeAll(list);
}

CURLM* curl_multi_init() {
    const CurlFunctions* f = curl();
    return f ? f->multiInit() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    const CurlFunctions* f = curl();
    // The multi functions have an error type of their own, hence a CURLM code here and not
    // CURLE_FAILED_INIT.
    return f ? f->multiAddHandle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    const CurlFunctions* f = curl();
    return f ? f->multiRemoveHandle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    const CurlFunctions* f = curl();
    // On the failure path `running` is not written, so the caller should set it beforehand.
    return f ? f->multiPerform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int extraCount, int timeoutMs, int* ready) {
    const CurlFunctions* f = curl();
    // Returns at once without the library, without waiting for `timeoutMs`; a loop has to look at
    // the result or it will spin.
    return f ? f->multiPoll(multi, extra, extraCount, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    const CurlFunctions* f = curl();
    // Meant for calls from a thread other than the polling one; curl() allows that, as its table
    // no longer changes once loaded.
    return f ? f->multiWakeup(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    const CurlFunctions* f = curl();
    // Null also means that no message is left, so a loop that drains messages simply ends; `left`
    // is then not written.
    return f ? f->multiInfoRead(multi, left) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    const CurlFunctions* f = curl();
    return f ? f->multiCleanup(multi) : CURLM_INTERNAL_ERROR;
}

const char* curl_multi_strerror(CURLMcode code) {
    const CurlFunctions* f = curl();
    // The same fixed text as for the easy codes, whatever `code` is.
    return f ? f->multiStrerror(code) : "libcurl could not be opened";
}

} // extern "C"
