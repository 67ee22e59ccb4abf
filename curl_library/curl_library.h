// libcurl, bound at run time: the library and the TLS, SSH, LDAP and Kerberos libraries it
// brings are loaded when the first download, scrobble request or network stream starts, not
// with the program, since most sessions never make one. Any thread.
#pragma once

#include <string>

#include <curl/curl.h>

namespace vorn {

// The functions core and the engine call; the rest of libcurl stays unbound.
struct CurlLibrary {
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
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
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

// The loaded library with curl_global_init done, or nullptr with the reason in *why (when why
// is given). Loads on the first call; later calls give the same answer at once.
const CurlLibrary* loadCurlLibrary(std::string* why = nullptr);

} // namespace vorn
