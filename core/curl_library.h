// libcurl, bound at run time: the library and the TLS, SSH, LDAP and Kerberos libraries it brings
// are loaded when the first download or scrobble request starts, not with the program, since
// most sessions never make one. Any thread.
#pragma once

#include <QString>

#include <curl/curl.h>

namespace vorn {

struct CurlLibrary {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

// The loaded library (global initialisation done once), or nullptr with the reason in *why.
const CurlLibrary* loadCurlLibrary(QString* why);

} // namespace vorn
