/*
 * Opens libcurl on the first call and fills one process-wide table of function pointers, which
 * every successful call returns. Threads that arrive during loading wait in call_once until it is
 * done, and a failed load is not tried again.
 */
#include "curl_library.h"

#include <mutex>
#include <type_traits>

#include <dlfcn.h>

namespace vorn {

const CurlLibrary* loadCurlLibrary(QString* why)
{
    static CurlLibrary curl {};
    static QString failure;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            failure = QString::fromLocal8Bit(::dlerror());
            return;
        }
        const auto bind = [lib](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
            return fn != nullptr;
        };
        if (!bind(curl.global_init, "curl_global_init") || !bind(curl.easy_init, "curl_easy_init")
            || !bind(curl.easy_setopt, "curl_easy_setopt")
            || !bind(curl.easy_perform, "curl_easy_perform")
            || !bind(curl.easy_getinfo, "curl_easy_getinfo")
            || !bind(curl.easy_cleanup, "curl_easy_cleanup")
            || !bind(curl.easy_strerror, "curl_easy_strerror")
            || !bind(curl.slist_append, "curl_slist_append")
            || !bind(curl.slist_free_all, "curl_slist_free_all")) {
            failure = QStringLiteral("libcurl.so.4 lacks a function");
            // The test below takes easy_init as the sign of success, and it may already be bound
            // when a later name is missing, so it is cleared.
            curl.easy_init = nullptr;
            return;
        }
        curl.global_init(CURL_GLOBAL_DEFAULT);
    });
    // Null after either failure; later callers get the reason kept from the first attempt.
    if (!curl.easy_init) {
        if (why)
            *why = failure;
        return nullptr;
    }
    return &curl;
}

} // namespace vorn
