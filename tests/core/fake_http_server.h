// A small real HTTP/1.1 server on 127.0.0.1 for tests: it serves one connection at a time on its
// own thread, hands every request to the test's handler and records it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrlQuery>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vorn::test {

struct HttpRequestSeen {
    QByteArray method;
    QByteArray path; // without the query
    QByteArray query; // after "?", as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    // Form fields of the query or the body, decoded ("+" is a blank).
    static QMap<QString, QString> formFields(const QByteArray& encoded)
    {
        QMap<QString, QString> out;
        for (const QByteArray& pair : encoded.split('&')) {
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf('=');
            QByteArray k = eq < 0 ? pair : pair.left(eq);
            QByteArray v = eq < 0 ? QByteArray() : pair.mid(eq + 1);
            k.replace('+', ' ');
            v.replace('+', ' ');
            out.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(k)),
                QString::fromUtf8(QByteArray::fromPercentEncoding(v)));
        }
        return out;
    }
    QMap<QString, QString> queryFields() const { return formFields(query); }
    QMap<QString, QString> bodyFields() const { return formFields(body); }
};

struct HttpAnswer {
    int status = 200;
    QByteArray body;
    bool hang = false; // accept, read the request, never answer (until the server stops)
};

class FakeHttpServer {
public:
    using Handler = std::function<HttpAnswer(const HttpRequestSeen&)>;

    explicit FakeHttpServer(Handler handler);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    bool listening() const { return port_ > 0; }
    int port() const { return port_; }
    QString url(const QString& path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    QList<HttpRequestSeen> requests() const;
    // Requests whose path is path.
    QList<HttpRequestSeen> requestsTo(const QByteArray& path) const;
    // Waits up to timeoutMs for count requests in all.
    bool waitForRequests(int count, int timeoutMs = 20000) const;

private:
    void run();
    void serve(int fd);

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ { false };
    int wakeFds_[2] = { -1, -1 };
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    QList<HttpRequestSeen> requests_;
    std::thread thread_;
};

} // namespace vorn::test
