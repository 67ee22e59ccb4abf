// libFuzzer target: the remote control's reading of requests from the network, and the checks
// of Host, Origin, code and query that stand before every route. A request read whole must keep
// every promise the routes rely on: a path that begins with "/" and holds no NUL, backslash or
// dot segment, a body within its limit, no more bytes taken than were given.
#include "player/remote/server/http_request.h"
#include "player/remote/server/request_guard.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vorn::remote;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const HttpParse p = parseHttpRequest(bytes);
    if (p.status == HttpParse::Complete) {
        const HttpRequest& r = p.request;
        const QByteArray path = r.path.toUtf8();
        if (p.consumed > bytes.size() || r.body.size() > kMaxBodyBytes || !path.startsWith('/')
            || path.size() > kMaxPathBytes || path.contains('\0') || path.contains('\\')
            || path.contains("/../") || path.endsWith("/..") || path.contains("/./") || path.endsWith("/."))
            std::abort();
        (void)hostAllowed(r.header("host"), OwnNames { QStringLiteral("box"), { QStringLiteral("10.0.0.2") } });
        (void)originAllowed(r.header("origin"), r.header("host"));
        (void)bearerCode(r.header("authorization"));
        (void)queryValue(r.query, "q");
    } else if (p.status == HttpParse::Error && (p.errorCode < 400 || p.errorCode > 599)) {
        std::abort();
    }
    // The same bytes as header values of their own.
    (void)hostAllowed(bytes, OwnNames {});
    (void)originAllowed(bytes, "127.0.0.1:8080");
    (void)equalInConstantTime(bearerCode(bytes), "abc");
    return 0;
}
