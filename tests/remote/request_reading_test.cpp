// Reading requests and checking who sends them, without a socket: the request reader's limits
// and refusals, and the Host, Origin and code checks that stand before every route.
#include "player/remote/server/http_request.h"
#include "player/remote/server/request_guard.h"

#include <gtest/gtest.h>

using namespace vorn::remote;

namespace {

// The buffer holds one full request and the start of a second. The body is exactly the 15 bytes
// that Content-Length declares, so the parser has to stop there and not take in the following GET.
TEST(RequestReading, WholeRequestsAreReadWithTheirBodyAndNothingMore)
{
    const QByteArray text = "POST /api/seek?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
                            "Content-Length: 15\r\nAuthorization: Bearer abc\r\n\r\n{\"seconds\": 12}"
                            "GET / HTTP/1.1\r\n";
    const HttpParse p = parseHttpRequest(text);
    ASSERT_EQ(p.status, HttpParse::Complete);
    EXPECT_EQ(p.request.method, "POST");
    EXPECT_EQ(p.request.path, "/api/seek");
    EXPECT_EQ(p.request.query, "x=1");
    EXPECT_EQ(p.request.header("authorization"), "Bearer abc");
    EXPECT_EQ(p.request.body, "{\"seconds\": 12}");
    // The consumed count is the offset at which the next request starts, so a caller can drop that
    // many bytes and parse on.
    EXPECT_EQ(p.consumed, text.indexOf("GET /"));
    // No Connection header is given: HTTP/1.1 connections persist by default.
    EXPECT_TRUE(p.request.keepAlive);
}

TEST(RequestReading, PartsOfARequestWaitForTheRest)
{
    const QByteArray whole = "POST /api/volume HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4\r\n\r\nabcd";
    // Tries each proper prefix, from the empty buffer up to a body one byte short, so a cut inside
    // the request line, a header, the blank line or the body must give Incomplete and not Error.
    for (qsizetype n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(parseHttpRequest(whole.first(n)).status, HttpParse::Incomplete);
    }
    EXPECT_EQ(parseHttpRequest(whole).status, HttpParse::Complete);
}

TEST(RequestReading, BadRequestsAreRefusedWithTheirStatus)
{
    // Shared by most cases, so that each is refused for its own defect and not for a missing Host.
    const QByteArray host = "Host: localhost\r\n";
    const struct Case {
        const char* name;
        QByteArray text;
        // The HTTP status expected in errorCode. The oversized bodies are refused from the
        // declared length alone, as no body bytes follow, and a length too big for 64 bits still
        // gives 413. The last two texts have no blank line, so the limits must act before the head
        // is complete. The endless request line stays 95 bytes under kMaxHeadBytes and still gives
        // 414, not 431.
        int status;
    } cases[] = {
        { "dot-dot segment", "GET /api/../etc/passwd HTTP/1.1\r\n" + host + "\r\n", 400 },
        { "encoded dot-dot", "GET /api/%2e%2e/%2E%2E/x HTTP/1.1\r\n" + host + "\r\n", 400 },
        { "encoded NUL", "GET /index.html%00.png HTTP/1.1\r\n" + host + "\r\n", 400 },
        { "backslash", "GET /a%5c..%5cb HTTP/1.1\r\n" + host + "\r\n", 400 },
        { "broken escape", "GET /a%zz HTTP/1.1\r\n" + host + "\r\n", 400 },
        { "not UTF-8", "GET /a%ff HTTP/1.1\r\n" + host + "\r\n", 400 },
        { "long name", "GET /" + QByteArray(2000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414 },
        { "absolute form", "GET http://evil/ HTTP/1.1\r\n" + host + "\r\n", 400 },
        { "no host", "GET / HTTP/1.1\r\n\r\n", 400 },
        { "two hosts", "GET / HTTP/1.1\r\n" + host + host + "\r\n", 400 },
        { "two lengths", "POST / HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400 },
        { "signed length", "POST / HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n", 400 },
        { "chunked body", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 501 },
        { "1 MB body", "POST / HTTP/1.1\r\n" + host + "Content-Length: 1048576\r\n\r\n", 413 },
        { "huge length", "POST / HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999\r\n\r\n", 413 },
        { "space in name", "GET / HTTP/1.1\r\nBad Name: x\r\n" + host + "\r\n", 400 },
        { "folded header", "GET / HTTP/1.1\r\n" + host + " folded\r\n\r\n", 400 },
        { "HTTP/2", "GET / HTTP/2.0\r\n" + host + "\r\n", 505 },
        { "garbage", QByteArray("\x16\x03\x01\x02\x00\r\n\r\n", 9), 400 },
        { "1 MB of headers", "GET / HTTP/1.1\r\n" + host + "X: " + QByteArray(1 << 20, 'a'), 431 },
        { "endless request line", "GET /" + QByteArray(kMaxHeadBytes - 100, 'a'), 414 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpParse p = parseHttpRequest(c.text);
        EXPECT_EQ(p.status, HttpParse::Error);
        EXPECT_EQ(p.errorCode, c.status);
    }
}

TEST(RequestReading, QueryValuesAreDecoded)
{
    // %C3%B6 is the UTF-8 form of one letter and the plus sign stands for a space.
    EXPECT_EQ(queryValue("q=Bj%C3%B6rk+live&limit=5", "q"), QString::fromUtf8("Björk live"));
    EXPECT_EQ(queryValue("q=Bj%C3%B6rk+live&limit=5", "limit"), "5");
    // The whole key has to match: "qq" is not "q". A broken escape, as in the next check, also
    // gives an empty value.
    EXPECT_EQ(queryValue("qq=1", "q"), "");
    EXPECT_EQ(queryValue("q=%zz", "q"), "");
}

TEST(RequestChecks, OnlyNamesOfThisMachineAreAcceptedAsHost)
{
    const OwnNames own { QStringLiteral("couch-pc"), { QStringLiteral("192.168.1.20"), QStringLiteral("fe80::1") } };
    const struct {
        const char* host;
        bool allowed;
    } cases[] = {
        { "127.0.0.1:8080", true }, { "localhost:8080", true }, { "LOCALHOST", true },
        { "[::1]:8080", true }, { "127.1.2.3", true }, { "192.168.1.20:8080", true },
        { "[fe80::1]:8080", true }, { "couch-pc:8080", true }, { "Couch-PC.local:8080", true },
        // A rebound name of an attacker's site resolves to us but is not our name.
        { "evil.example:8080", false }, { "couch-pc.evil.example", false },
        { "192.168.1.21", false }, { "127.0.0.1.evil.example", false }, { "", false },
        { "localhost:80x", false }, { "[::1", false }, { "user@localhost", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(hostAllowed(c.host, own), c.allowed);
    }
}

TEST(RequestChecks, OnlyOurOwnPageIsAnAcceptedOrigin)
{
    // A request without an Origin header passes, while the literal text "null" is refused below.
    // When an origin is given, its scheme, host and port must all fit the Host value: port 9090
    // against 8080 fails, and so does https.
    EXPECT_TRUE(originAllowed("", "127.0.0.1:8080"));
    EXPECT_TRUE(originAllowed("http://127.0.0.1:8080", "127.0.0.1:8080"));
    EXPECT_FALSE(originAllowed("http://127.0.0.1:9090", "127.0.0.1:8080"));
    EXPECT_FALSE(originAllowed("https://127.0.0.1:8080", "127.0.0.1:8080"));
    EXPECT_FALSE(originAllowed("http://evil.example", "127.0.0.1:8080"));
    EXPECT_FALSE(originAllowed("null", "127.0.0.1:8080"));
}

TEST(RequestChecks, TheCodeComesOnlyFromABearerHeaderAndMustMatchWhole)
{
    EXPECT_EQ(bearerCode("Bearer abc123"), "abc123");
    // The scheme word is matched without regard to case. Another scheme, or Bearer with nothing
    // after it, yields an empty code.
    EXPECT_EQ(bearerCode("bearer abc123"), "abc123");
    EXPECT_EQ(bearerCode("Basic YWxhZGRpbjpvcGVuc2VzYW1l"), "");
    EXPECT_EQ(bearerCode("Bearer "), "");
    EXPECT_TRUE(equalInConstantTime("abc123", "abc123"));
    EXPECT_FALSE(equalInConstantTime("abc124", "abc123"));
    // A correct beginning is not enough: five matching characters out of six are refused, as is an
    // empty code.
    EXPECT_FALSE(equalInConstantTime("abc12", "abc123"));
    EXPECT_FALSE(equalInConstantTime("", "abc123"));
}

TEST(RequestChecks, ManyWrongCodesBlockThatClientAlone)
{
    CodeFailures failures;
    // Stops one short of the limit, so the next note is the one numbered kAllowed and must tip the
    // address into being blocked.
    for (int i = 0; i < CodeFailures::kAllowed - 1; ++i)
        failures.note(QStringLiteral("10.0.0.5"));
    EXPECT_FALSE(failures.blocked(QStringLiteral("10.0.0.5")));
    failures.note(QStringLiteral("10.0.0.5"));
    EXPECT_TRUE(failures.blocked(QStringLiteral("10.0.0.5")));
    EXPECT_FALSE(failures.blocked(QStringLiteral("10.0.0.6")));
    // Clearing forgets the counted failures, so the blocked address is let in again at once.
    failures.clear();
    EXPECT_FALSE(failures.blocked(QStringLiteral("10.0.0.5")));
}

} // namespace
