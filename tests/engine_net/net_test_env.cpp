#include "net_test_env.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nettest {

std::string fixturePath(const std::string& name)
{
    return std::string(VORN_FIXTURE_DIR) + "/" + name;
}

std::string fixture(const std::string& name) { return readFile(fixturePath(name)); }

std::string base64(const std::string& text)
{
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8
            | (unsigned char)text[i + 2];
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += table[v >> 6 & 63];
        out += table[v & 63];
    }
    if (i + 1 == text.size()) {
        unsigned v = (unsigned char)text[i] << 16;
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += "==";
    } else if (i + 2 == text.size()) {
        unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8;
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += table[v >> 6 & 63];
        out += '=';
    }
    return out;
}

std::string LoggedRequest::header(const std::string& name) const
{
    for (const auto& [k, v] : headers) {
        if (k == name)
            return v;
    }
    return {};
}

IcyServer::IcyServer() { dir_ = makeTempDir("vorn-icy-"); }

IcyServer::~IcyServer()
{
    process_.stop();
    removeTree(dir_);
}

bool IcyServer::start(const std::vector<std::string>& extraArgs)
{
    std::vector<std::string> argv
        = { VORN_PYTHON3, std::string(VORN_NET_TEST_DIR) + "/icy_server.py", "--root",
              VORN_FIXTURE_DIR, "--log", dir_ + "/requests.log" };
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    return process_.start(argv);
}

std::string IcyServer::url(const std::string& pathAndQuery) const
{
    return "http://127.0.0.1:" + std::to_string(port()) + pathAndQuery;
}

std::vector<LoggedRequest> IcyServer::requestLog() const
{
    std::vector<LoggedRequest> out;
    std::istringstream lines(readFile(dir_ + "/requests.log"));
    std::string line;
    while (std::getline(lines, line)) {
        LoggedRequest r;
        std::size_t start = 0;
        bool first = true;
        for (;;) {
            std::size_t end = line.find('\x1f', start);
            std::string field = line.substr(start, end == std::string::npos ? end : end - start);
            if (first) {
                r.target = field;
                first = false;
            } else {
                auto sep = field.find('\x1e');
                if (sep != std::string::npos)
                    r.headers.emplace_back(field.substr(0, sep), field.substr(sep + 1));
            }
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        out.push_back(std::move(r));
    }
    return out;
}

IcyServer* IcyServerTest::server_ = nullptr;

void IcyServerTest::SetUpTestSuite()
{
    server_ = new IcyServer;
    if (!server_->start()) {
        delete server_;
        server_ = nullptr;
    }
}

void IcyServerTest::TearDownTestSuite()
{
    delete server_;
    server_ = nullptr;
}

void IcyServerTest::SetUp()
{
    ASSERT_NE(server_, nullptr) << "the ICY test server did not start";
    ASSERT_FALSE(fixture("tone.mp3").empty()) << "missing fixture " << fixturePath("tone.mp3");
}

int IcyServerTest::port() { return server_->port(); }
std::string IcyServerTest::url(const std::string& p) { return server_->url(p); }
std::vector<LoggedRequest> IcyServerTest::requestLog() { return server_->requestLog(); }

vornaudio::DownloadCallback DownloadCapture::callback()
{
    return [this](const void* data, std::size_t size) {
        std::lock_guard lock(mutex_);
        if (!data) {
            ++finals_;
            cv_.notify_all();
            return;
        }
        if (finals_ > 0)
            dataAfterFinal_ = true;
        ++blocks_;
        bytes_.append(static_cast<const char*>(data), size);
    };
}

bool DownloadCapture::waitFinal(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return finals_ > 0; });
}

std::string DownloadCapture::bytes() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

int DownloadCapture::finals() const
{
    std::lock_guard lock(mutex_);
    return finals_;
}

int DownloadCapture::blocks() const
{
    std::lock_guard lock(mutex_);
    return blocks_;
}

bool DownloadCapture::dataAfterFinal() const
{
    std::lock_guard lock(mutex_);
    return dataAfterFinal_;
}

} // namespace nettest
