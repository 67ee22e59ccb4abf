#include "curl_api.h"

#include <dlfcn.h>
#include <mutex>
#include <string>
#include <type_traits>

#include "../log.h"

namespace vornaudio::detail {

const CurlApi* curlApi()
{
    static CurlApi api {};
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = ::dlerror();
            log(std::string("network: cannot load libcurl: ") + (why ? why : "unknown error"));
            return;
        }
        bool ok = true;
        const auto bind = [lib, &ok](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
            ok = ok && fn != nullptr;
        };
        bind(api.easy_init, "curl_easy_init");
        bind(api.easy_setopt, "curl_easy_setopt");
        bind(api.easy_getinfo, "curl_easy_getinfo");
        bind(api.easy_cleanup, "curl_easy_cleanup");
        bind(api.easy_strerror, "curl_easy_strerror");
        bind(api.multi_init, "curl_multi_init");
        bind(api.multi_add_handle, "curl_multi_add_handle");
        bind(api.multi_remove_handle, "curl_multi_remove_handle");
        bind(api.multi_perform, "curl_multi_perform");
        bind(api.multi_poll, "curl_multi_poll");
        bind(api.multi_wakeup, "curl_multi_wakeup");
        bind(api.multi_info_read, "curl_multi_info_read");
        bind(api.multi_cleanup, "curl_multi_cleanup");
        bind(api.slist_append, "curl_slist_append");
        bind(api.slist_free_all, "curl_slist_free_all");
        CURLcode (*globalInit)(long) = nullptr;
        bind(globalInit, "curl_global_init");
        if (!ok) {
            log("network: libcurl.so.4 lacks a function the engine uses");
            return;
        }
        // The library stays loaded for the life of the process.
        globalInit(CURL_GLOBAL_DEFAULT);
        loaded = true;
    });
    return loaded ? &api : nullptr;
}

} // namespace vornaudio::detail
