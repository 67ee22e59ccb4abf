/*
 * Turns parsed HTTP requests into responses, for the JSON API and for the page held in the
 * program's resources. answerApi cuts the path into segments and passes them to answerGet, which
 * reads copies of the player's state, or to answerPost, which checks the body and then hands a
 * command to the host. Mode names and entry ids are judged by the host, whose false becomes an
 * error answer. Nothing is kept between requests, so each answer rests on what the host reports at
 * that moment.
 */
#include "api_routes.h"

#include "player/remote/remote_host.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace vorn::remote {

namespace {

    constexpr int kDefaultPageRows = 100;
    constexpr int kMaxPageRows = 500;
    // Limits the rows sent, not the total reported with them.
    constexpr int kMaxSearchHits = 200;
    constexpr qsizetype kMaxSearchText = 200;

    HttpResponse json(const QJsonObject& object, int status = 200)
    {
        return { status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact) };
    }

    // Answers a command that was handed over. The host only queues it, so a state read straight
    // afterwards may still be the old one.
    HttpResponse noContent() { return { 204, {}, {} }; }

    // A non-negative whole number of a query; fallback when absent, -1 when malformed.
    qint64 queryNumber(const QByteArray& query, const char* key, qint64 fallback)
    {
        // An empty value, as in "limit=", counts as absent. Both "limit=abc" and "limit=-5" give
        // -1, which the caller refuses.
        const QString text = queryValue(query, key);
        if (text.isEmpty())
            return fallback;
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        return ok && n >= 0 ? n : -1;
    }

    // The body as a JSON object; nullopt-like empty object with ok=false when it is none.
    bool bodyObject(const HttpRequest& request, QJsonObject& out)
    {
        // An array is valid JSON but is refused as well, and an empty body does not parse. On
        // failure out keeps its old content.
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return false;
        out = doc.object();
        return true;
    }

    // The indices must be positions in this same snapshot, where ids and texts run in parallel.
    // The id goes along because an index names another entry once the list has changed.
    QJsonArray rowsJson(const RemoteRows& rows, const std::vector<int>& indices)
    {
        QJsonArray out;
        for (const int i : indices) {
            out.append(QJsonObject { { QStringLiteral("id"), QString::number(rows.ids[std::size_t(i)]) },
                { QStringLiteral("index"), i }, { QStringLiteral("text"), rows.texts[i] } });
        }
        return out;
    }

    // "/api/entries/{id}/play" -> id; 0 when the segment is not a whole number above 0.
    quint64 entryIdOf(const QString& segment)
    {
        // The conversion already fails on letters, an empty segment and overflow. The further
        // checks refuse "+7" and overlong forms padded with zeros; 20 digits are enough for the
        // largest value, 18446744073709551615.
        bool ok = false;
        const quint64 id = segment.toULongLong(&ok);
        return ok && segment.size() <= 20 && !segment.startsWith(QLatin1Char('+')) ? id : 0;
    }

    HttpResponse answerCover(RemoteHost& host, quint64 id, const QString& coverFolder)
    {
        if (id == 0)
            return jsonError(404, "no such entry");
        const QString file = host.coverFile(id);
        if (file.isEmpty() || coverFolder.isEmpty())
            return jsonError(404, "no cover");
        // Only a file of the cover cache is ever read, whatever the player handed over.
        const QString folder = QFileInfo(coverFolder).canonicalFilePath();
        // The canonical path has links and ".." resolved and is empty for a file that does not
        // exist. The slash in the comparison matters: with the folder /a/covers, the file
        // /a/covers2/x.jpg starts with the folder's name but does not lie in it.
        const QString path = QFileInfo(file).canonicalFilePath();
        if (folder.isEmpty() || path.isEmpty() || !path.startsWith(folder + QLatin1Char('/')))
            return jsonError(404, "no cover");
        QFile f(path);
        // The whole file goes into memory for the answer, so the size is checked before reading.
        // More than 8 MiB is answered like a missing cover.
        if (!f.open(QIODevice::ReadOnly) || f.size() > 8 * 1024 * 1024)
            return jsonError(404, "no cover");
        const QByteArray data = f.readAll();
        // The type follows from the file name alone: whatever does not end in .png is sent as
        // JPEG.
        const QByteArray type = path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
            ? "image/png" : "image/jpeg";
        return { 200, type, data };
    }

    HttpResponse answerGet(const HttpRequest& request, const QStringList& parts, RemoteHost& host,
        const QString& coverFolder)
    {
        const QString route = parts.value(0);
        if (parts.size() == 1 && route == QLatin1String("state"))
            return { 200, "application/json", stateJson(host.nowPlaying()) };
        if (parts.size() == 1 && route == QLatin1String("playlist")) {
            const qint64 offset = queryNumber(request.query, "offset", 0);
            const qint64 limit = queryNumber(request.query, "limit", kDefaultPageRows);
            // The -1 for a malformed number ends here too. A limit of 0 is accepted and gives
            // version and total without rows.
            if (offset < 0 || limit < 0 || limit > kMaxPageRows)
                return jsonError(400, "offset and limit must be whole numbers, limit at most 500");
            // The one snapshot serves the whole answer, so version, total and rows belong together
            // even when the playlist changes meanwhile.
            const std::shared_ptr<const RemoteRows> rows = host.rows();
            const qint64 total = static_cast<qint64>(rows->ids.size());
            std::vector<int> indices;
            // With 250 entries, offset 200 and limit 100, the end is min(250, 300), so rows 200 to
            // 249 are sent. Offset 250 gives an empty list, not an error.
            for (qint64 i = offset; i < std::min(total, offset + limit); ++i)
                indices.push_back(static_cast<int>(i));
            return json({ { QStringLiteral("version"), QString::number(rows->version) },
                { QStringLiteral("total"), total }, { QStringLiteral("offset"), offset },
                { QStringLiteral("rows"), rowsJson(*rows, indices) } });
        }
        if (parts.size() == 1 && route == QLatin1String("search")) {
            const QString text = queryValue(request.query, "q");
            // Trimming serves only this test; the host gets the text with its spaces.
            if (text.trimmed().isEmpty() || text.size() > kMaxSearchText)
                return jsonError(400, "q must hold 1 to 200 characters");
            const std::shared_ptr<const RemoteRows> rows = host.rows();
            std::vector<int> hits = host.search(*rows, text);
            // Taken before the cut: 350 hits report a total of 350 and send the first 200 in row
            // order.
            const qint64 total = static_cast<qint64>(hits.size());
            if (hits.size() > std::size_t(kMaxSearchHits))
                hits.resize(kMaxSearchHits);
            return json({ { QStringLiteral("version"), QString::number(rows->version) },
                { QStringLiteral("total"), total }, { QStringLiteral("rows"), rowsJson(*rows, hits) } });
        }
        if (parts.size() == 2 && route == QLatin1String("cover"))
            return answerCover(host, entryIdOf(parts[1]), coverFolder);
        return jsonError(404, "no such route");
    }

    HttpResponse answerPost(const HttpRequest& request, const QStringList& parts, RemoteHost& host)
    {
        // The routes that need no body. A name not found here falls through to the routes below.
        static const struct {
            const char* route;
            RemoteCommand command;
        } commands[] = { { "play", RemoteCommand::Play }, { "pause", RemoteCommand::Pause },
            { "stop", RemoteCommand::Stop }, { "next", RemoteCommand::Next },
            { "previous", RemoteCommand::Previous } };
        const QString route = parts.value(0);
        if (parts.size() == 1) {
            for (const auto& c : commands) {
                if (route == QLatin1String(c.route)) {
                    host.command(c.command);
                    return noContent();
                }
            }
        }
        if (parts.size() == 1 && route == QLatin1String("seek")) {
            QJsonObject body;
            // isDouble is true for JSON numbers only, so "90" in quotes is refused.
            if (!bodyObject(request, body) || !body.value(QStringLiteral("seconds")).isDouble())
                return jsonError(400, "the body must be {\"seconds\": number}");
            const double seconds = body.value(QStringLiteral("seconds")).toDouble();
            // Read once, so that both checks below judge the same track. A radio stream has length
            // -1 and gets 409 whatever number was sent.
            const RemoteNowPlaying now = host.nowPlaying();
            if (now.entryId == 0 || now.length < 0)
                return jsonError(409, "nothing seekable plays");
            if (!std::isfinite(seconds) || seconds < 0 || seconds > now.length)
                return jsonError(400, "seconds must lie within the track");
            host.seek(seconds);
            return noContent();
        }
        if (parts.size() == 1 && route == QLatin1String("volume")) {
            QJsonObject body;
            if (!bodyObject(request, body) || !body.value(QStringLiteral("volume")).isDouble())
                return jsonError(400, "the body must be {\"volume\": 0-100}");
            const double volume = body.value(QStringLiteral("volume")).toDouble();
            // JSON numbers arrive as doubles: 55.0 passes, 55.5 does not, as its floor is 55. The
            // range must be checked before the cast to int, which is undefined for values an int
            // cannot hold.
            if (!std::isfinite(volume) || volume < 0 || volume > 100 || volume != std::floor(volume))
                return jsonError(400, "volume must be a whole number from 0 to 100");
            host.setVolume(static_cast<int>(volume));
            return noContent();
        }
        if (parts.size() == 1 && route == QLatin1String("mode")) {
            QJsonObject body;
            if (!bodyObject(request, body) || !body.value(QStringLiteral("mode")).isString())
                return jsonError(400, "the body must be {\"mode\": name}");
            // The list of names is the host's; this route only turns its false into a 400.
            if (!host.setMode(body.value(QStringLiteral("mode")).toString()))
                return jsonError(400, "mode must be shuffle, repeat, norepeat or repeatall");
            return noContent();
        }
        if (parts.size() == 3 && route == QLatin1String("entries")) {
            const quint64 id = entryIdOf(parts[1]);
            const bool play = parts[2] == QLatin1String("play");
            // The action is checked before the id, so an unknown action is reported as a missing
            // route even when the id is malformed too.
            if (!play && parts[2] != QLatin1String("queue"))
                return jsonError(404, "no such route");
            if (id == 0)
                return jsonError(404, "no such entry");
            const bool done = play ? host.playEntry(id) : host.queueEntry(id);
            // A well-formed id that the host does not find gives 409 and not 404: the client's
            // copy of the list is out of date.
            return done ? noContent() : jsonError(409, "the entry is no longer in the list");
        }
        return jsonError(404, "no such route");
    }

    // A default-made RemoteNowPlaying has an empty phase; clients get "stopped" for it.
    QString phaseOrEmpty(const QString& s) { return s.isEmpty() ? QStringLiteral("stopped") : s; }

} // namespace

HttpResponse jsonError(int status, const char* reason)
{
    return json({ { QStringLiteral("error"), QString::fromUtf8(reason) } }, status);
}

// Without a current entry the id is sent as JSON null, not as "0". A non-null type adds a member
// of that name, by which a receiver can tell this object from other messages.
QByteArray stateJson(const RemoteNowPlaying& s, const char* type)
{
    QJsonObject o { { QStringLiteral("phase"), phaseOrEmpty(s.phase) },
        { QStringLiteral("position"), s.position }, { QStringLiteral("length"), s.length },
        { QStringLiteral("volume"), s.volume }, { QStringLiteral("mode"), s.mode },
        // Ids are 64-bit: as text, so JavaScript keeps every digit.
        { QStringLiteral("id"), s.entryId ? QJsonValue(QString::number(s.entryId)) : QJsonValue() },
        { QStringLiteral("text"), s.rowText }, { QStringLiteral("title"), s.title },
        { QStringLiteral("artist"), s.artist }, { QStringLiteral("album"), s.album },
        { QStringLiteral("cover"), s.hasCover } };
    if (type)
        o.insert(QStringLiteral("type"), QString::fromLatin1(type));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

HttpResponse answerApi(const HttpRequest& request, RemoteHost& host, const QString& coverFolder)
{
    // Cuts off five characters unseen, so the caller must pass only paths that begin with "/api/".
    // "/api/entries/7/play" gives entries, 7 and play.
    QStringList parts = request.path.mid(5).split(QLatin1Char('/')); // after "/api/"
    // A trailing slash leaves an empty last part; dropping it makes "/api/state/" the same as
    // "/api/state". A bare "/api/" keeps its single empty part and ends as an unknown route.
    if (!parts.isEmpty() && parts.back().isEmpty() && parts.size() > 1)
        parts.removeLast();
    // HEAD gets the same response as GET, body included; leaving the body out is up to whoever
    // sends it.
    if (request.method == "GET" || request.method == "HEAD")
        return answerGet(request, parts, host, coverFolder);
    if (request.method == "POST")
        return answerPost(request, parts, host);
    return jsonError(405, "method not allowed");
}

HttpResponse answerPage(const HttpRequest& request)
{
    if (request.method != "GET" && request.method != "HEAD")
        return jsonError(405, "method not allowed");
    // The request path is only compared with this table and never becomes part of a file name. A
    // new page file needs a row here as well as its place in the resources.
    static const struct {
        const char* path;
        const char* file;
        const char* type;
    } files[] = {
        { "/", "index.html", "text/html; charset=utf-8" },
        { "/index.html", "index.html", "text/html; charset=utf-8" },
        { "/remote.css", "remote.css", "text/css; charset=utf-8" },
        { "/remote.js", "remote.js", "text/javascript; charset=utf-8" },
        { "/icon.svg", "icon.svg", "image/svg+xml" },
    };
    for (const auto& f : files) {
        if (request.path == QLatin1String(f.path)) {
            QFile file(QStringLiteral(":/vorn_remote/") + QLatin1String(f.file));
            if (!file.open(QIODevice::ReadOnly))
                return jsonError(404, "not found");
            return { 200, f.type, file.readAll() };
        }
    }
    return jsonError(404, "not found");
}

// Returns string literals, so the caller frees nothing. A status without a case still gets a
// usable phrase, "Error".
const char* reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

} // namespace vorn::remote
