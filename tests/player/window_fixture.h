// A started main window in a fresh program folder.
#pragma once

#include "player_test_env.h"

#include "core/playlist_state.h"
#include "player/playlist/playlist_model.h"
#include "player/playlist/playlist_view.h"
#include "player/shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <memory>

namespace vorn::test {

class WindowTest : public PlayerHome {
protected:
    void TearDown() override
    {
        if (window) {
            window->close();
            window.reset();
        }
        PlayerHome::TearDown();
    }
    // Starts the player with the given extra settings lines (after DonationMsg=0).
    void start(const QByteArray& extraIni = {}, const QStringList& arguments = {})
    {
        writeSettings("[settings]\r\nDonationMsg=0\r\n" + extraIni);
        window = std::make_unique<MainWindow>();
        window->setErrorReporter([this](const QString& text) { errors.append(text); });
        ASSERT_TRUE(window->start(arguments));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        window->playlistView()->setFocus();
        (void)QTest::qWaitForWindowActive(window.get(), 2000);
    }
    QAction* act(const char* name) const
    {
        QAction* a = window->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // Entries that exist as files (a.mp3, b.mp3, ...), shown with their bare names.
    QStringList addFiles(int n)
    {
        QStringList paths;
        for (int i = 0; i < n; ++i) {
            const QString p = home() + QChar('a' + i) + QStringLiteral(".mp3");
            writeFile(p, "x");
            paths.append(p);
        }
        window->playlist()->replaceAll(paths, paths);
        window->playlist()->refreshEntryTexts();
        return paths;
    }
    QPoint rowCenter(int row) const
    {
        return window->playlistView()->visualRect(window->playlistRows()->index(row)).center();
    }
    void clickRow(int row, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(window->playlistView()->viewport(), button, {}, rowCenter(row));
    }
    void key(int k, Qt::KeyboardModifiers mods = {})
    {
        // Menu shortcuts work in the active window; tests running side by side on one X
        // server may take the X focus from each other, so Qt is told directly.
        QApplication::setActiveWindow(window.get());
        QTest::keyClick(window->playlistView(), Qt::Key(k), mods);
    }

    std::unique_ptr<MainWindow> window;
    QStringList errors;
};

} // namespace vorn::test
