// Internal: the libcurl functions the network sources use, bound when the first network
// location is opened rather than linked (curl_library.h, shared with core): libcurl brings two
// dozen libraries of its own (TLS, SSH, LDAP, Kerberos, ...) that a session playing local files
// never needs.
#pragma once

#include "curl_library.h"

namespace vornaudio::detail {

using CurlApi = vorn::CurlLibrary;

// The bound library, or nullptr (logged once, with the reason) when libcurl cannot be loaded.
// Thread-safe; loads once.
const CurlApi* curlApi();

} // namespace vornaudio::detail
