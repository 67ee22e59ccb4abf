// The routes of the remote control: what each request of the page or of a script gets. Runs on
// the server's thread after the request passed its Host, Origin and code checks. Every answer
// to a request that cannot be carried out is a 4xx with a short JSON reason, and changes nothing.
#pragma once

#include "player/remote/server/http_request.h"

#include <QByteArray>
#include <QString>

namespace vorn {
class RemoteHost;
struct RemoteNowPlaying;
}

namespace vorn::remote {

struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
};

HttpResponse jsonError(int status, const char* reason);

// Answers a request whose path begins with "/api/" (but the event stream's). coverFolder: the
// only folder a cover file may come from.
HttpResponse answerApi(const HttpRequest& request, RemoteHost& host, const QString& coverFolder);

// The page's own files, built into the module; 404 for any other path.
HttpResponse answerPage(const HttpRequest& request);

// The state as JSON (GET /api/state and each message of the event stream).
QByteArray stateJson(const RemoteNowPlaying& state, const char* type = nullptr);

// The status line's reason text.
const char* reasonPhrase(int status);

} // namespace vorn::remote
