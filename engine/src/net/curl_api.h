// Internal: the libcurl functions the network sources use, bound when the first network
// location is opened rather than linked: libcurl brings two dozen libraries of its own (TLS,
// SSH, LDAP, Kerberos, ...) that a session playing local files never needs.
#pragma once

#include <curl/curl.h>

namespace vornaudio::detail {

struct CurlApi {
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    CURLM* (*multi_init)();
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMcode (*multi_poll)(CURLM*, struct curl_waitfd[], unsigned int, int, int*);
    CURLMcode (*multi_wakeup)(CURLM*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    CURLMcode (*multi_cleanup)(CURLM*);
    struct curl_slist* (*slist_append)(struct curl_slist*, const char*);
    void (*slist_free_all)(struct curl_slist*);
};

// The bound library with curl_global_init done, or nullptr (logged once) when libcurl cannot
// be loaded. Thread-safe; loads once.
const CurlApi* curlApi();

} // namespace vornaudio::detail
