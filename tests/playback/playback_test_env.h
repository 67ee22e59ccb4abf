// Shared set-up of the playback tests: one QApplication for the process, a fresh program folder
// (VORNPLAYER_HOME) per test, the audio output opened on the dummy driver, and polling waits.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace vorn {
class TrackPlayer;
}

namespace vorn::test {

void ensureApplication();
// Polls the event loop until pred() holds or timeoutMs passed.
bool waitFor(const std::function<bool()>& pred, int timeoutMs = 15000);
// Runs the event loop for ms milliseconds.
void pumpEvents(int ms);
// Waits until the player's latest start has opened and its channel plays.
bool waitPlaying(const TrackPlayer& player);
// Moves the playing channel to its last 0.3 s so that its end comes soon.
void nearEnd(const TrackPlayer& player);
// A generated media file; the test fails when it is missing.
QString fixture(const QString& name);

// The ICY server of the network tests (tests/engine_net/icy_server.py) on 127.0.0.1.
class IcyServer {
public:
    bool start();
    ~IcyServer();
    QString url(const QString& pathAndQuery) const;

private:
    QProcess process_;
    int port_ = 0;
};

class PlaybackHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString home() const { return dir_->path() + QLatin1Char('/'); }
    void writeSettings(const QByteArray& ini);
    // Opens the engine output on device 1 (SDL's dummy driver in tests).
    void openOutput();

    std::unique_ptr<QTemporaryDir> dir_;
};

} // namespace vorn::test
