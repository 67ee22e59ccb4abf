/*
 * Opens libcurl and fills a table of function pointers, once per process. The first caller does
 * the work while others arriving meanwhile wait for it. The outcome stays in static variables, so
 * later callers get the same table or the same reason; a failed load is not tried again.
 */
#include "curl_library.h"

#include <mutex>
#include <type_traits>

#include <dlfcn.h>

namespace vorn {

const CurlLibrary* loadCurlLibrary(std::string* why)
{
    static CurlLibrary curl {};
    static bool loaded = false;
    static std::string failure;
    static std::once_flag once;
    // These variables are written only in here, and call_once makes the writes visible to each
    // caller that returns from it, so the reads below need no lock.
    std::call_once(once, [] {
        // RTLD_NOW resolves symbols at once, so an unresolved one fails here and not in
        // mid-transfer. RTLD_LOCAL keeps the library's symbols away from libraries loaded later.
        void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* error = ::dlerror();
            failure = error ? error : "libcurl.so.4 cannot be loaded";
            return;
        }
        const char* missing = nullptr;
        const auto bind = [lib, &missing](auto& fn, const char* name) {
            // The cast takes its type from the pointer passed in, so the compiler cannot check
            // that the name belongs to that pointer.
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
            // Keeps the first missing name for the message; binding goes on.
            if (!fn && !missing)
                missing = name;
        };
        bind(curl.easy_init, "curl_easy_init");
        bind(curl.easy_setopt, "curl_easy_setopt");
        bind(curl.easy_perform, "curl_easy_perform");
        bind(curl.easy_getinfo, "curl_easy_getinfo");
        bind(curl.easy_cleanup, "curl_easy_cleanup");
        bind(curl.easy_strerror, "curl_easy_strerror");
        bind(curl.multi_init, "curl_multi_init");
        bind(curl.multi_add_handle, "curl_multi_add_handle");
        bind(curl.multi_remove_handle, "curl_multi_remove_handle");
        bind(curl.multi_perform, "curl_multi_perform");
        bind(curl.multi_poll, "curl_multi_poll");
        bind(curl.multi_wakeup, "curl_multi_wakeup");
        bind(curl.multi_info_read, "curl_multi_info_read");
        bind(curl.multi_cleanup, "curl_multi_cleanup");
        bind(curl.slist_append, "curl_slist_append");
        bind(curl.slist_free_all, "curl_slist_free_all");
        CURLcode (*globalInit)(long) = nullptr;
        bind(globalInit, "curl_global_init");
        if (missing) {
            failure = std::string("libcurl.so.4 lacks ") + missing;
            return;
        }
        // The library stays loaded for the life of the process.
        globalInit(CURL_GLOBAL_DEFAULT);
        // Set last: after an early return the table may be partly filled, and callers get nullptr.
        loaded = true;
    });
    if (!loaded) {
        if (why)
            *why = failure;
        return nullptr;
    }
    return &curl;
}

} // namespace vorn
