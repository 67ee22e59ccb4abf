// Reading one HTTP/1.1 request from the bytes a client sent so far: the request line, the
// headers and a body of Content-Length bytes. The remote control's server calls it again each
// time more bytes arrive; it never keeps a byte of its own, so a client that sends too much is
// refused from the size of what it sent, before anything is buffered further.
//
// Limits a request must keep: a head (request line and headers) of at most 16 KB, a body of at
// most 64 KB, no chunked bodies. Paths are percent-decoded once; a path that decodes to a NUL,
// a backslash, a "." or ".." segment, or that is longer than 1024 bytes is refused, so no route
// ever sees one. Any thread; pure.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

namespace vorn::remote {

inline constexpr qsizetype kMaxHeadBytes = 16 * 1024;
inline constexpr qsizetype kMaxBodyBytes = 64 * 1024;
inline constexpr qsizetype kMaxPathBytes = 1024;

struct HttpRequest {
    QByteArray method; // as sent ("GET", "POST" ...)
    QString path; // percent-decoded, begins with "/"
    QByteArray query; // the raw text after "?", without it
    // Header names in lower case, values trimmed, in the order sent.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool keepAlive = true;

    // The value of the header (name in lower case); empty when absent.
    QByteArray header(QByteArrayView lowerName) const;
    bool hasHeader(QByteArrayView lowerName) const;
    // True for a WebSocket opening handshake (GET with Upgrade: websocket).
    bool isWebSocketUpgrade() const;
};

struct HttpParse {
    enum Status { Incomplete, Complete, Error };
    Status status = Incomplete;
    int errorCode = 0; // the 4xx/5xx answer when status is Error
    qsizetype consumed = 0; // bytes of the buffer the complete request took
    HttpRequest request;
};

// Reads the request at the start of buffer.
HttpParse parseHttpRequest(QByteArrayView buffer);

// The value of one key of a query ("offset=0&limit=100"), percent-decoded ('+' is a space);
// empty when absent.
QString queryValue(QByteArrayView query, QByteArrayView key);

} // namespace vorn::remote
