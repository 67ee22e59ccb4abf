/*
 * Passes on the result of loadCurlLibrary, null included, on each call; call_once limits the
 * failure log to one line.
 */
#include "curl_api.h"

#include <mutex>
#include <string>

#include "../log.h"

namespace vornaudio::detail {

const CurlApi* curlApi()
{
    std::string why;
    const CurlApi* api = vorn::loadCurlLibrary(&why);
    if (!api) {
        static std::once_flag once;
        std::call_once(once, [&why] { log("network: cannot load libcurl: " + why); });
    }
    return api;
}

} // namespace vornaudio::detail
