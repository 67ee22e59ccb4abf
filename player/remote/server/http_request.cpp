/*
 * Turns the bytes received so far into one request, or into the status code that refuses them.
 * parseHttpRequest starts afresh on each call: it finds the blank line that ends the head, splits
 * the head into lines, checks the request line, then the headers, then whether the body is whole.
 * While bytes are lacking it returns a default HttpParse, whose status is Incomplete, and expects
 * the same bytes again with more behind them. The query is kept encoded, and queryValue decodes
 * single values from it later.
 */
#include "http_request.h"

namespace vorn::remote {

namespace {

    // Space and colon are not token characters, so "Host : x" is refused instead of being stored
    // under the name "host ".
    bool isTokenChar(char c)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;
        switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
        case '-': case '.': case '^': case '_': case '`': case '|': case '~':
            return true;
        default:
            return false;
        }
    }

    int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Percent-decodes text; false on a broken escape.
    bool percentDecode(QByteArrayView text, bool plusIsSpace, QByteArray& out)
    {
        out.clear();
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '%') {
                // Both digits must be there: in "a%4" the '%' is at 1 and the size is 3, so 1 + 2
                // >= 3 refuses it.
                if (i + 2 >= text.size())
                    return false;
                const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
                if (hi < 0 || lo < 0)
                    return false;
                // "%2F" gives 2 * 16 + 15 = 47, a '/'. The result is not scanned again, so "%252e"
                // ends as the text "%2e" and not as ".".
                out.append(static_cast<char>(hi * 16 + lo));
                i += 2;
            } else if (c == '+' && plusIsSpace) {
                out.append(' ');
            } else {
                out.append(c);
            }
        }
        return true;
    }

    // A decoded path no route may see: a NUL or other control byte, a backslash, a segment
    // "." or "..", or text that is not UTF-8.
    bool isSafePath(const QByteArray& path)
    {
        for (const char c : path) {
            // Without the cast, the bytes of a non-ASCII letter would be negative where char is
            // signed, and would count as control bytes.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\')
                return false;
        }
        for (const QByteArray& segment : path.split('/')) {
            if (segment == "." || segment == "..")
                return false;
        }
        // fromUtf8 puts a replacement character in place of invalid bytes, so only valid UTF-8
        // comes back unchanged.
        return QString::fromUtf8(path).toUtf8() == path;
    }

    HttpParse fail(int code)
    {
        HttpParse p;
        p.status = HttpParse::Error;
        p.errorCode = code;
        return p;
    }

} // namespace

QByteArray HttpRequest::header(QByteArrayView lowerName) const
{
    for (const auto& [name, value] : headers) {
        if (name == lowerName)
            return value;
    }
    return {};
}

bool HttpRequest::hasHeader(QByteArrayView lowerName) const
{
    for (const auto& h : headers) {
        if (h.first == lowerName)
            return true;
    }
    return false;
}

bool HttpRequest::isWebSocketUpgrade() const
{
    return method == "GET" && header("upgrade").toLower() == "websocket";
}

HttpParse parseHttpRequest(QByteArrayView buffer)
{
    // The search stops at the limit, so the blank line must lie within the first 16384 bytes; a
    // body behind it does not count.
    const qsizetype headEnd = buffer.first(std::min(buffer.size(), kMaxHeadBytes)).indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // A head that has already outgrown the limit without ending is refused now, not after
        // the client sent another megabyte.
        if (buffer.size() >= kMaxHeadBytes)
            return fail(431);
        // A request line longer than any path we accept is refused before its end.
        const qsizetype firstLine = buffer.indexOf("\r\n");
        // A path of 1024 bytes takes 1024 * 3 = 3072 characters when each byte is escaped; 64 more
        // leave room for the method and version. The limit is thus 3136 bytes without a line end.
        if (firstLine < 0 && buffer.size() > kMaxPathBytes * 3 + 64)
            return fail(414);
        return {};
    }
    const QByteArrayView head = buffer.first(headEnd);
    QList<QByteArrayView> lines;
    // The head excludes its final line end, so the last line runs to head.size(). The <= makes
    // even an empty head yield one empty line, which lines.front() below relies on.
    for (qsizetype start = 0; start <= head.size();) {
        qsizetype end = head.indexOf("\r\n", start);
        if (end < 0)
            end = head.size();
        lines.append(head.sliced(start, end - start));
        start = end + 2;
    }

    // Request line: METHOD SP target SP HTTP/1.x
    const QByteArrayView requestLine = lines.front();
    const qsizetype sp1 = requestLine.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : requestLine.indexOf(' ', sp1 + 1);
    if (sp1 <= 0 || sp2 < 0 || requestLine.indexOf(' ', sp2 + 1) >= 0)
        return fail(400);
    HttpParse result;
    HttpRequest& request = result.request;
    request.method = requestLine.first(sp1).toByteArray();
    for (const char c : request.method) {
        if (!isTokenChar(c))
            return fail(400);
    }
    const QByteArrayView target = requestLine.sliced(sp1 + 1, sp2 - sp1 - 1);
    const QByteArrayView version = requestLine.sliced(sp2 + 1);
    if (version == "HTTP/1.0")
        request.keepAlive = false;
    else if (version != "HTTP/1.1")
        return fail(version.startsWith("HTTP/") ? 505 : 400);
    if (target.isEmpty() || target[0] != '/')
        return fail(400);
    const qsizetype q = target.indexOf('?');
    const QByteArrayView rawPath = q < 0 ? target : target.first(q);
    if (q >= 0)
        request.query = target.sliced(q + 1).toByteArray();
    if (rawPath.size() > kMaxPathBytes * 3 || request.query.size() > kMaxPathBytes * 3)
        return fail(414);
    QByteArray decoded;
    if (!percentDecode(rawPath, false, decoded))
        return fail(400);
    // The check before decoding allows for escapes; 2000 plain letters pass it and are refused
    // here.
    if (decoded.size() > kMaxPathBytes)
        return fail(414);
    if (!isSafePath(decoded))
        return fail(400);
    request.path = QString::fromUtf8(decoded);

    // Headers: name ":" value; no folded lines.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return fail(400);
        const QByteArrayView name = line.first(colon);
        for (const char c : name) {
            if (!isTokenChar(c))
                return fail(400);
        }
        const QByteArray value = line.sliced(colon + 1).toByteArray().trimmed();
        // Lines were split at "\r\n" only, so a lone '\r' or '\n' can still stand inside a value.
        for (const char c : value) {
            if (c == '\0' || c == '\r' || c == '\n')
                return fail(400);
        }
        request.headers.append({ name.toByteArray().toLower(), value });
    }

    // One Host, one Content-Length at most; a request that asks the body be sent in chunks is
    // one no route of ours takes.
    int hosts = 0, lengths = 0;
    for (const auto& [name, value] : request.headers) {
        hosts += name == "host";
        lengths += name == "content-length";
    }
    // Two lengths are refused even when they agree, and HTTP/1.0 requests need a Host too, as the
    // host check depends on it.
    if (hosts != 1 || lengths > 1)
        return fail(400);
    if (request.hasHeader("transfer-encoding"))
        return fail(501);
    // When both words are present, "close" wins. "keep-alive" also turns the HTTP/1.0 default back
    // on.
    const QByteArray connection = request.header("connection").toLower();
    if (connection.contains("close"))
        request.keepAlive = false;
    else if (connection.contains("keep-alive"))
        request.keepAlive = true;

    qint64 bodyLength = 0;
    if (lengths == 1) {
        const QByteArray text = request.header("content-length");
        // Twelve digits fit a qint64, so the conversion below cannot overflow. The digit check
        // also keeps out "+5" and "-1", which toLongLong would take.
        if (text.isEmpty() || text.size() > 12)
            return text.size() > 12 ? fail(413) : fail(400);
        for (const char c : text) {
            if (c < '0' || c > '9')
                return fail(400);
        }
        bodyLength = text.toLongLong();
        if (bodyLength > kMaxBodyBytes)
            return fail(413);
    }
    const qsizetype bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < bodyLength)
        return {};
    request.body = buffer.sliced(bodyStart, bodyLength).toByteArray();
    // With headEnd at 100 and a body of 20, the body starts at 104 and 124 bytes are consumed;
    // what follows belongs to the next request.
    result.consumed = bodyStart + bodyLength;
    result.status = HttpParse::Complete;
    return result;
}

// Walks the pairs between '&' signs; the first one with the key decides, even if a later one has a
// better value. Names are compared undecoded. A key without '=' or with a broken escape gives the
// same empty result as an absent key.
QString queryValue(QByteArrayView query, QByteArrayView key)
{
    qsizetype start = 0;
    while (start <= query.size()) {
        qsizetype end = query.indexOf('&', start);
        if (end < 0)
            end = query.size();
        const QByteArrayView pair = query.sliced(start, end - start);
        const qsizetype eq = pair.indexOf('=');
        const QByteArrayView name = eq < 0 ? pair : pair.first(eq);
        if (name == key) {
            QByteArray value;
            if (eq >= 0 && percentDecode(pair.sliced(eq + 1), true, value))
                return QString::fromUtf8(value);
            return {};
        }
        start = end + 1;
    }
    return {};
}

} // namespace vorn::remote
