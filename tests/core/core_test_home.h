// Test fixture: a fresh program folder (VORNPLAYER_HOME) and per-user config folder
// (XDG_CONFIG_HOME) for each test, restored afterwards.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vorn::test {

// Sets one variable for its own lifetime. The name is kept as a pointer, so it must outlive the
// object, as a string literal does.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value)
        : name_(name)
    {
        // Copied before setenv(), which may make the pointer from getenv() stale. An old_ without
        // a value means the variable was not set, so the destructor removes it instead of leaving
        // it empty.
        if (const char* old = std::getenv(name))
            old_ = std::string(old);
        ::setenv(name, value.toLocal8Bit().constData(), 1);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class CoreHome : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The config folder is named but not
    // created.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        home_.emplace("VORNPLAYER_HOME", dir_.path() + QStringLiteral("/app"));
        config_.emplace("XDG_CONFIG_HOME", dir_.path() + QStringLiteral("/config"));
        ASSERT_TRUE(QDir().mkpath(programFolder()));
    }
    void TearDown() override
    {
        config_.reset();
        home_.reset();
    }

    QString programFolder() const { return dir_.path() + QStringLiteral("/app/"); }
    QString settingsPath() const { return programFolder() + QStringLiteral("settings.ini"); }
    QString tempPath() const { return dir_.path(); }

    // ASSERT ends this helper, not the calling test, which goes on with the failure recorded.
    static void writeBytes(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray readBytes(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

    // googletest makes a new fixture for each test, so each gets its own folder, removed with the
    // fixture.
    QTemporaryDir dir_;
    std::optional<ScopedEnv> home_;
    std::optional<ScopedEnv> config_;
};

} // namespace vorn::test
