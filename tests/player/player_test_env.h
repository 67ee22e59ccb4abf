// Shared set-up of the player tests: one QApplication for the process, a fresh program folder
// (VORNPLAYER_HOME) per test, small file helpers and a wait with polling.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "tests/support/qt_files.h"

namespace vorn::test {

void ensureApplication();

// Polls the event loop until pred() holds or timeoutMs passed.
bool waitFor(const std::function<bool()>& pred, int timeoutMs = 10000);


class PlayerHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString home() const { return dir_->path() + QLatin1Char('/'); }
    // Writes settings.ini as given (sections and keys as text).
    void writeSettings(const QByteArray& ini);
    QString setting(const QString& section, const QString& key, const QString& def = QString()) const;

    std::unique_ptr<QTemporaryDir> dir_;
};

} // namespace vorn::test
