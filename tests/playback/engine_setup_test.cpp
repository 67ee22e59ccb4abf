// Engine set-up on the real engine (SDL dummy output): opening the output, volume steps and
// display, the Plug-ins and Audio Device submenus, the proxy input box and passive FTP.
#include "playback_test_env.h"

#include "core/settings.h"
#include "core/playlist_state.h"
#include "player/playback/engine_setup.h"
#include "player/playback/track_player.h"
#include "vornaudio/engine.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <mutex>
#include <string>

namespace vorn::test {
namespace {

    // Drives EngineSetup through its own calls and through the menus it fills, then checks the
    // outcome where it shows: in the engine's options and output state, in the settings file and
    // in the items' check marks. Each case gets a fresh window and a fresh EngineSetup. A case
    // that needs EngineSetup to open the output calls openAudioOutput(); the others take it with
    // openOutput(), after which openAudioOutput() fails. Modal dialogs block their caller, so the
    // polling helpers are armed before the call that opens one. The log helpers take over Qt's
    // process-wide message handler and hand it back when they are destroyed.
    class EngineSetupTest : public PlaybackHome {
    protected:
        void SetUp() override
        {
            PlaybackHome::SetUp();
            window = std::make_unique<QWidget>();
            setup = std::make_unique<EngineSetup>(window.get());
        }
        void TearDown() override
        {
            // Taken down before the window, because setup was built on the window's raw pointer.
            setup.reset();
            window.reset();
            PlaybackHome::TearDown();
        }
        QString setting(const QString& section, const QString& key)
        {
            return readSetting(section, key, QStringLiteral("<none>"));
        }
        // Returns void because ASSERT_TRUE needs it; a failed open leaves this helper only, and
        // the calling test goes on. The default content is enough for cases that look at file
        // names alone.
        void touch(const QString& path, const QByteArray& data = "x")
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
            f.write(data);
        }
        // Keeps the menu's order, so comparing the result with a list checks the sorting as well
        // as the set of items.
        static QStringList captions(QMenu& menu)
        {
            QStringList out;
            for (QAction* a : menu.actions())
                out.append(a->text());
            return out;
        }

        std::unique_ptr<QWidget> window;
        std::unique_ptr<EngineSetup> setup;
    };

    // Answers the next modal dialog: calls inspect(widget) and then closes it with accept or
    // reject. Polls, so it works for message boxes and input boxes alike.
    void answerNextDialog(std::function<void(QWidget*)> inspect, bool accept)
    {
        // On the heap and without a parent, because this function returns before the dialog opens.
        // The timer goes on until it meets a modal widget, so call this right before the code that
        // opens the dialog; otherwise another dialog gets the answer.
        auto* timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [timer, inspect, accept]() {
            QWidget* w = QApplication::activeModalWidget();
            if (!w)
                return;
            // Stopped first, so it answers one dialog only, even if inspect or the closing runs
            // events. deleteLater rather than delete, because this lambda and its captured inspect
            // belong to the timer's connection and are still in use here.
            timer->stop();
            timer->deleteLater();
            inspect(w);
            // Closing the dialog ends its event loop, which lets the blocked caller go on. A modal
            // widget that is not a QDialog is inspected but left open.
            if (auto* d = qobject_cast<QDialog*>(w)) {
                if (accept)
                    d->accept();
                else
                    d->reject();
            }
        });
        timer->start();
    }

    TEST_F(EngineSetupTest, OpenAudioOutputSetsNetworkDefaults)
    {
        // An odd value beforehand, so that the 10000 read below must have been written by
        // openAudioOutput() and cannot be left over from earlier.
        vornaudio::setOption(vornaudio::Option::NetTimeoutMs, 1234);
        ASSERT_TRUE(setup->openAudioOutput());
        EXPECT_TRUE(vornaudio::outputIsOpen());
        EXPECT_EQ(vornaudio::option(vornaudio::Option::NetTimeoutMs), 10000);
        EXPECT_STREQ(kPlayerVersionTitle, "Vorn Player v1.30");
        setup->shutDown();
        EXPECT_FALSE(vornaudio::outputIsOpen());
    }

    // Rejects every modal dialog that opens while it lives, and keeps the text of each message box.
    class DialogWatch {
    public:
        DialogWatch()
        {
            // Unlike answerNextDialog the timer is not stopped after a hit, so dialogs that open
            // one after another are each rejected. As a member it stops polling when the watch is
            // destroyed.
            timer_.setInterval(20);
            QObject::connect(&timer_, &QTimer::timeout, [this] {
                QWidget* w = QApplication::activeModalWidget();
                if (!w)
                    return;
                auto* box = qobject_cast<QMessageBox*>(w);
                // A dialog that is no message box still adds an entry, possibly an empty string,
                // so a check that shown is empty fails for it too.
                shown.append(box ? box->text() : w->objectName());
                if (auto* d = qobject_cast<QDialog*>(w))
                    d->reject();
            });
            timer_.start();
        }
        QStringList shown;

    private:
        QTimer timer_;
    };

    // The lines the player logs in one category while it lives.
    class LogWatch {
    public:
        explicit LogWatch(const char* category)
        {
            // The handler is a plain function pointer and can capture nothing, so its state is
            // static and must be set before the handler is installed. For the same reason only one
            // LogWatch may live at a time: a second one would overwrite the category and the
            // target list of the first.
            category_ = category;
            lines_ = &lines;
            previous_ = qInstallMessageHandler(
                [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                    // The null test comes first because comparing a std::string with a null
                    // pointer is undefined. Lines of other categories go on to the earlier
                    // handler, so they still reach the test's output.
                    if (context.category && category_ == context.category)
                        lines_->append(text);
                    else if (previous_)
                        previous_(type, context, text);
                });
        }
        // Puts back the handler found at construction, so watches that replace the handler must be
        // destroyed in the reverse order of their creation.
        ~LogWatch() { qInstallMessageHandler(previous_); }
        QStringList lines;

    private:
        static inline std::string category_;
        static inline QStringList* lines_ = nullptr;
        static inline QtMessageHandler previous_ = nullptr;
    };

    TEST_F(EngineSetupTest, WhenNoDeviceOpensTheFatalMessageShows)
    {
        // The output is taken already, so neither the stored device nor device 1 opens.
        writeSettings("[settings]\r\ndevice=99\r\n");
        openOutput();
        // Has to exist before openAudioOutput(): the fatal message is modal, and without the watch
        // nobody would close it and the test would hang.
        DialogWatch dialogs;
        EXPECT_FALSE(setup->openAudioOutput());
        // Comparing the whole list asks for exactly one message, although both the stored device
        // and device 1 were tried. The character in "Can´t" is an acute accent, U+00B4, not an
        // apostrophe.
        EXPECT_EQ(
            dialogs.shown, QStringList { QString::fromUtf8("Can\u00B4t initialize audio device") });
        EXPECT_EQ(setup->openedDevice(), std::nullopt);
    }

    TEST_F(EngineSetupTest, AStoredDeviceThatIsGoneGivesWayToTheDefaultOutputForThisRun)
    {
        // SDL's dummy driver has one device: 1, "Default".
        struct Case {
            const char* name;
            QByteArray settings;
            bool logged;
        };
        // A stored name is looked up before the number. "Default" with number 3 is found as device
        // 1, so nothing is logged although 3 is past the list; "Bluetooth Speaker" with number 1
        // is logged although device 1 exists. The number decides only when no name is stored.
        // Every case ends on device 1, so the log line is what sets them apart.
        const Case cases[] = {
            { "an unplugged sink by name, at its old number",
                "DeviceName=USB Headset\r\ndevice=2\r\n", true },
            { "a name that is gone wins over a number that exists",
                "DeviceName=Bluetooth Speaker\r\ndevice=1\r\n", true },
            { "a number alone, past the list", "device=7\r\n", true },
            { "a negative number", "device=-3\r\n", true },
            { "the name found at another number", "DeviceName=Default\r\ndevice=3\r\n", false },
            { "a number alone that names a device", "device=1\r\n", false },
            { "nothing stored", "", false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Kept as the exact bytes written, so the comparison at the end of the round shows
            // that falling back to another device did not rewrite the file.
            const QByteArray ini = "[settings]\r\nDonationMsg=0\r\n" + c.settings;
            writeSettings(ini);
            // Both watches are made anew in each round, so dialogs and log lines of one case are
            // not counted for the next, and the earlier message handler is back before the next
            // watch takes over.
            DialogWatch dialogs;
            LogWatch log("vorn.playback.devices");
            ASSERT_TRUE(setup->openAudioOutput());
            EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.join(", ").toStdString();
            EXPECT_TRUE(vornaudio::outputIsOpen());
            EXPECT_EQ(setup->openedDevice(), 1);
            EXPECT_EQ(log.lines.size(), c.logged ? 1 : 0) << log.lines.join(", ").toStdString();
            // The device in use is checked in the menu.
            QMenu menu;
            setup->fillDeviceMenu(&menu);
            ASSERT_GE(menu.actions().size(), 1);
            EXPECT_TRUE(menu.actions().at(0)->isChecked());
            // Both stored values are kept, so the device is used again once it is back.
            QFile stored(home() + QStringLiteral("settings.ini"));
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
            EXPECT_EQ(stored.readAll(), ini);
            // The next round opens the output again, which fails while it is still open.
            setup->shutDown();
        }
    }

    // Messages of one logging category, caught while the object lives.
    class CategoryCapture {
    public:
        explicit CategoryCapture(const char* category)
        {
            // The list is static and would keep the messages of an earlier capture, so it is
            // emptied here. This happens before the handler is installed, while no thread can be
            // appending through it. Unlike LogWatch, this handler drops messages of other
            // categories instead of passing them on.
            category_ = category;
            messages_.clear();
            previous_ = qInstallMessageHandler(
                [](QtMsgType, const QMessageLogContext& context, const QString& message) {
                    std::lock_guard lock(mutex_); // any thread
                    if (context.category && category_ == context.category)
                        messages_.append(message);
                });
        }
        ~CategoryCapture() { qInstallMessageHandler(previous_); }
        QStringList messages() const
        {
            // Returns a copy made under the lock, so the caller can filter and join it while
            // engine threads go on logging.
            std::lock_guard lock(mutex_);
            return messages_;
        }

    private:
        static inline std::mutex mutex_;
        static inline QByteArray category_;
        static inline QStringList messages_;
        QtMessageHandler previous_ = nullptr;
    };

    TEST_F(EngineSetupTest, EngineFailuresSayWhyInTheEngineLoggingCategory)
    {
        CategoryCapture log("vorn.engine");
        // The output is taken already, so the stored device cannot open.
        writeSettings("[settings]\r\ndevice=1\r\n");
        openOutput();
        // Needed although its texts are not checked: the failed opening shows a modal message,
        // which must be closed for the call to return.
        DialogWatch dialogs;
        EXPECT_FALSE(setup->openAudioOutput());
        EXPECT_FALSE(log.messages().filter(QStringLiteral("output: already open")).isEmpty())
            << log.messages().join(QLatin1Char('\n')).toStdString();

        // A failed opening gives handle 0. The log must then hold exactly one line with the path
        // and the system's reason, while the output failure above may be logged more than once.
        EXPECT_EQ(vornaudio::openFile("/no/such/file.mp3", vornaudio::kDecodeOnly), 0u);
        EXPECT_EQ(log.messages()
                      .filter(QStringLiteral("open: /no/such/file.mp3: No such file or directory"))
                      .size(),
            1)
            << log.messages().join(QLatin1Char('\n')).toStdString();
    }

    TEST_F(EngineSetupTest, VolumeStepsStayWithinRangeWithoutClamping)
    {
        struct Case {
            int start;
            int up;
            int down;
        };
        // A step is 500 on a scale of 0 to 10000, and a step that would leave the scale is not
        // taken at all. 9800 + 500 = 10300 is too much, so the volume stays 9800 instead of
        // becoming 10000; 300 - 500 is below zero, so it stays 300. Landing exactly on an end is
        // allowed: 9500 goes up to 10000 and 500 down to 0.
        const Case cases[] = {
            { 5000, 5500, 4500 },
            { 9500, 10000, 9000 },
            { 9800, 9800, 9300 },
            { 10000, 10000, 9500 },
            { 300, 800, 300 },
            { 500, 1000, 0 },
            { 0, 500, 0 },
            { 5250, 5750, 4750 },
        };
        openOutput();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.start);
            EXPECT_EQ(EngineSetup::volumeStepUp(c.start), c.up);
            EXPECT_EQ(EngineSetup::volumeStepDown(c.start), c.down);
            // The start value is set again before each direction, because volumeUp() has already
            // moved it.
            setup->setVolume(c.start);
            setup->volumeUp();
            EXPECT_EQ(setup->volume(), c.up);
            EXPECT_EQ(vornaudio::option(vornaudio::Option::StreamVolume), c.up);
            EXPECT_EQ(vornaudio::option(vornaudio::Option::MusicVolume), c.up);
            // The fallback -1 lies outside the scale, so a volume that was not stored cannot pass
            // for an expected one.
            EXPECT_EQ(
                readSettingInt(QStringLiteral("settings"), QStringLiteral("volume"), -1), c.up);
            setup->setVolume(c.start);
            setup->volumeDown();
            EXPECT_EQ(setup->volume(), c.down);
            EXPECT_EQ(
                readSettingInt(QStringLiteral("settings"), QStringLiteral("volume"), -1), c.down);
        }
        writeSettings("[settings]\r\nvolume=7250\r\n");
        setup->applyStoredVolume();
        EXPECT_EQ(setup->volume(), 7250);
        EXPECT_EQ(vornaudio::option(vornaudio::Option::StreamVolume), 7250);
    }

    TEST_F(EngineSetupTest, VolumeTextUsesTheShortestFormAndTheUsersDecimalSeparator)
    {
        struct Case {
            int volume;
            const char* locale;
            const char* text;
        };
        // The volume is in hundredths of a percent: 5250 / 100 = 52.5, and 1 gives 0.01. Trailing
        // zeros and an idle separator are dropped, so 5000 reads 50 and not 50.00.
        const Case cases[] = {
            { 5000, "en_US", "Volume: 50%" },
            { 5250, "en_US", "Volume: 52.5%" },
            { 5250, "de_DE", "Volume: 52,5%" },
            { 10000, "de_DE", "Volume: 100%" },
            { 0, "en_US", "Volume: 0%" },
            { 1, "en_US", "Volume: 0.01%" },
            { 3333, "fr_FR", "Volume: 33,33%" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(EngineSetup::volumeText(c.volume, QStringLiteral("Volume"),
                          QLocale(QString::fromLatin1(c.locale))),
                QString::fromUtf8(c.text));
        }
        // currentVolumeText() takes no locale, so the separator has to come from the default one.
        // That default is shared by the whole process and is therefore set to the C locale at the
        // end, so that no German comma reaches a later case.
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        setup->setVolume(5250);
        EXPECT_EQ(setup->currentVolumeText(), QStringLiteral("Volume: 52,5%"));
        QLocale::setDefault(QLocale::c());
    }

    TEST_F(EngineSetupTest, PluginMenuListsExactlyTheSoFilesInNameOrder)
    {
        QMenu menu;
        // A missing folder is created and gives the placeholder.
        ASSERT_FALSE(QDir(home() + QStringLiteral("Plug-ins")).exists());
        setup->fillPluginMenu(&menu);
        EXPECT_TRUE(QDir(home() + QStringLiteral("Plug-ins")).exists());
        ASSERT_EQ(menu.actions().size(), 1);
        EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("No Plug-ins"));
        EXPECT_FALSE(menu.actions().at(0)->isEnabled());

        const QString dir = home() + QStringLiteral("Plug-ins/");
        // Only a lower-case ".so" at the very end counts, with something before it. So "upper.SO",
        // "versioned.so.1" and the bare ".so" fall out, while the hidden ".hidden.so" is listed.
        for (const char* name : { "zeta.so", "Alpha.so", "beta.so", "upper.SO", "versioned.so.1",
                 "windows.dll", "notes.txt", ".so", ".hidden.so" })
            touch(dir + QString::fromLatin1(name));
        // A folder with a fitting name, to show that the kind of entry is checked and not the name
        // alone.
        QDir().mkpath(dir + QStringLiteral("folder.so"));
        // Fills the same menu a second time: the "No Plug-ins" placeholder from the first filling
        // must be gone, so filling replaces the items instead of adding to them.
        setup->fillPluginMenu(&menu);
        EXPECT_EQ(captions(menu), (QStringList { ".hidden.so", "Alpha.so", "beta.so", "zeta.so" }));
        for (QAction* a : menu.actions()) {
            EXPECT_TRUE(a->isCheckable());
            EXPECT_FALSE(a->isChecked());
            // Without a group each plug-in is switched by itself; the device menu, where one
            // choice excludes the others, has an exclusive group.
            EXPECT_EQ(a->actionGroup(), nullptr);
        }
    }

    TEST_F(EngineSetupTest, SwitchedOnPluginsAreCheckedEvenWhenTheyFailToLoad)
    {
        openOutput();
        const QString dir = home() + QStringLiteral("Plug-ins/");
        // The folder is made here because the files are written before fillPluginMenu(), which
        // would otherwise create it.
        QDir().mkpath(dir);
        touch(dir + QStringLiteral("broken.so"), "not an ELF file");
        touch(dir + QStringLiteral("off.so"), "not an ELF file");
#ifdef VORN_TEST_PLUGIN
        // With VORN_TEST_PLUGIN defined, a library that really loads joins the two broken files,
        // and freeing and reloading are tested too. Without it, only the failing paths run.
        ASSERT_TRUE(QFile::copy(QStringLiteral(VORN_TEST_PLUGIN), dir + QStringLiteral("real.so")));
        writeSettings("[plugins]\r\nbroken.so=1\r\nreal.so=1\r\n");
#else
        writeSettings("[plugins]\r\nbroken.so=1\r\n");
#endif
        QMenu menu;
        setup->fillPluginMenu(&menu);
        setup->loadEnabledPlugins(&menu);
        // The items are sorted by name, which fixes the indexes used below: broken.so is 0, off.so
        // is 1 and real.so, if present, is 2.
        QList<QAction*> items = menu.actions();
        ASSERT_GE(items.size(), 2);
        EXPECT_EQ(items.at(0)->text(), QStringLiteral("broken.so"));
        EXPECT_TRUE(items.at(0)->isChecked()) << "checked although the load failed";
        EXPECT_EQ(items.at(1)->text(), QStringLiteral("off.so"));
        EXPECT_FALSE(items.at(1)->isChecked());
#ifdef VORN_TEST_PLUGIN
        ASSERT_EQ(items.size(), 3);
        EXPECT_TRUE(items.at(2)->isChecked());
        EXPECT_EQ(setup->loadedPluginNames(), QStringList { "real.so" });
        ASSERT_EQ(setup->loadedPluginHandles().size(), 1u);
        EXPECT_NE(setup->loadedPluginHandles()[0], 0u);

        // Switching off the plug-in that failed frees nothing: the real one stays loaded.
        items.at(0)->trigger();
        EXPECT_FALSE(items.at(0)->isChecked());
        // The fallback is the opposite of the expected value, here and in the checks below, so a
        // key that was never written fails the test.
        EXPECT_FALSE(readSettingBool(QStringLiteral("plugins"), QStringLiteral("broken.so"), true));
        EXPECT_EQ(setup->loadedPluginNames(), QStringList { "real.so" });

        // Switching the real one off and on again frees and reloads it.
        items.at(2)->trigger();
        EXPECT_TRUE(setup->loadedPluginNames().isEmpty());
        EXPECT_FALSE(readSettingBool(QStringLiteral("plugins"), QStringLiteral("real.so"), true));
        items.at(2)->trigger();
        EXPECT_EQ(setup->loadedPluginNames(), QStringList { "real.so" });
        EXPECT_TRUE(readSettingBool(QStringLiteral("plugins"), QStringLiteral("real.so"), false));
#else
        EXPECT_TRUE(setup->loadedPluginNames().isEmpty());
#endif
        // Switching on a file that cannot load: the item stays checked, nothing is loaded.
        const qsizetype before = setup->loadedPluginNames().size();
        items.at(1)->trigger();
        EXPECT_TRUE(items.at(1)->isChecked());
        EXPECT_TRUE(readSettingBool(QStringLiteral("plugins"), QStringLiteral("off.so"), false));
        // Compared with the count from before, because that is 1 with the test plug-in and 0
        // without it.
        EXPECT_EQ(setup->loadedPluginNames().size(), before);
        setup->shutDown();
        EXPECT_TRUE(setup->loadedPluginNames().isEmpty());
    }

    TEST_F(EngineSetupTest, DeviceMenuAndSwitchingWithTheDummyDriver)
    {
        // Opened through setup and not with openOutput(), so that setup knows which device is in
        // use; the check mark in the device menu depends on it.
        ASSERT_TRUE(setup->openAudioOutput());
        PlaylistState model;
        // Declared after the model it refers to, so it is destroyed before it.
        TrackPlayer player(model);
        setup->setTrackPlayer(&player);
        model.append(fixture("long.mp3"), QStringLiteral("long"));
        player.playCurrentEntry();
        // The channel must really be playing, or the later checks that it is untouched or stopped
        // would prove nothing.
        ASSERT_TRUE(waitFor([&] { return player.channelState() == vornaudio::State::Playing; }));

        QMenu menu;
        setup->fillDeviceMenu(&menu);
        ASSERT_GE(menu.actions().size(), 1);
        EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Default"));
        for (QAction* a : menu.actions()) {
            EXPECT_TRUE(a->isCheckable());
            // ASSERT and not EXPECT, because the next line dereferences the group.
            ASSERT_NE(a->actionGroup(), nullptr);
            EXPECT_TRUE(a->actionGroup()->isExclusive());
        }
        EXPECT_TRUE(menu.actions().at(0)->isChecked()); // settings/device default 1

        // An item whose caption names no device (a device name with "&" loses it) only moves the
        // check mark: the output and the playing channel are untouched.
        QAction* fake = menu.addAction(QStringLiteral("Speakers && Phones"));
        // It has to be checkable and in the same exclusive group, since that is what takes the
        // check mark from "Default" when this item gets it. In a caption "&&" stands for one
        // visible "&", so the text is not the device's name as the engine lists it.
        fake->setCheckable(true);
        menu.actions().at(0)->actionGroup()->addAction(fake);
        setup->selectDevice(fake);
        EXPECT_TRUE(fake->isChecked());
        EXPECT_FALSE(menu.actions().at(0)->isChecked());
        EXPECT_EQ(player.channelState(), vornaudio::State::Playing);
        EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("device")),
            QStringLiteral("<none>"));

        // The real device: the setting is written, playback stops and the output is reopened.
        QSignalSpy halted(&player, &TrackPlayer::haltedForDeviceSwitch);
        // Triggered like a user's click, so the wiring of the menu item is tested as well. The
        // added item holds the check mark at this point, so this is a real change of item although
        // device 1 is still the one open.
        menu.actions().at(0)->trigger();
        EXPECT_TRUE(menu.actions().at(0)->isChecked());
        EXPECT_EQ(readSettingInt(QStringLiteral("settings"), QStringLiteral("device"), 0), 1);
        // The name is stored beside the number, so the device can be found again when its number
        // has changed.
        EXPECT_EQ(setting(QStringLiteral("settings"), QStringLiteral("DeviceName")),
            QStringLiteral("Default"));
        EXPECT_TRUE(vornaudio::outputIsOpen());
        // Handle 0 means there is no channel: the old one does not outlive the output it played
        // on.
        EXPECT_EQ(player.currentChannel(), 0u);
        EXPECT_EQ(halted.count(), 1);
        EXPECT_EQ(player.phase(), PlaybackPhase::Stopped);
        // Playback does not resume by itself; the user starts the entry again.
        player.playCurrentEntry();
        EXPECT_TRUE(waitFor([&] { return player.channelState() == vornaudio::State::Playing; }));

        // A stored device that is gone: the item of the device in use stays checked.
        writeSettings("[settings]\r\ndevice=40\r\n");
        setup->fillDeviceMenu(&menu);
        EXPECT_TRUE(menu.actions().at(0)->isChecked());
        setup->shutDown();
    }

    TEST_F(EngineSetupTest, ProxyPasswordIsMaskedAndKeptWhenUnchanged)
    {
        struct MaskCase {
            const char* stored;
            const char* shown;
        };
        // The server begins after the last "@", so in the second case the password is "p@ss". The
        // mask is eight stars for a password of six letters and for one of four characters, so it
        // does not give the length away. A colon without an "@" belongs to the port, and a user
        // without a colon has no password; both texts stay as they are.
        const MaskCase masks[] = {
            { "user:secret@proxy:8080", "user:********@proxy:8080" },
            { "user:p@ss@proxy:8080", "user:********@proxy:8080" },
            { "proxy:8080", "proxy:8080" },
            { "user@proxy:8080", "user@proxy:8080" },
            { "", "" },
        };
        for (const MaskCase& c : masks) {
            SCOPED_TRACE(c.stored);
            EXPECT_EQ(EngineSetup::maskedProxyText(QString::fromLatin1(c.stored)),
                QString::fromLatin1(c.shown));
            // The unchanged masked text stands for the stored one.
            EXPECT_EQ(EngineSetup::proxyFromAnswer(
                          QString::fromLatin1(c.shown), QString::fromLatin1(c.stored)),
                QString::fromLatin1(c.stored));
        }
        // The stars stand for the stored password even when the user and the server around them
        // were changed.
        EXPECT_EQ(EngineSetup::proxyFromAnswer(QStringLiteral("bob:********@other:3128"),
                      QStringLiteral("user:secret@proxy:8080")),
            QStringLiteral("bob:secret@other:3128"));
        EXPECT_EQ(EngineSetup::proxyFromAnswer(QStringLiteral("user:newpass@proxy:8080"),
                      QStringLiteral("user:secret@proxy:8080")),
            QStringLiteral("user:newpass@proxy:8080"));
        // The stored text has no password to put in, so the stars are taken literally.
        EXPECT_EQ(
            EngineSetup::proxyFromAnswer(QStringLiteral("u:********@h:1"), QStringLiteral("h:1")),
            QStringLiteral("u:********@h:1"));
    }

    TEST_F(EngineSetupTest, ProxyItemNeverShowsThePasswordAndCancelKeepsTheOldText)
    {
        openOutput();
        writeSetting(QStringLiteral("settings"), QStringLiteral("Proxy"),
            QStringLiteral("user:TopSecret1@127.0.0.1:3128"), kSettingString);
        QAction proxyItem(QStringLiteral("Proxy"));
        // setChecked() has no effect on an action that is not checkable.
        proxyItem.setCheckable(true);

        struct Step {
            const char* name;
            bool accept;
            QString typed; // empty: leave the pre-filled text
            QString stored;
        };
        // The order matters, since each step starts from what the one before stored. Cancelling
        // leaves the first text; the masked answer then changes only the port, from 3128 to 8080,
        // and keeps the password; the next answer replaces the password; the last one empties the
        // setting.
        const Step steps[] = {
            { "accept unchanged", true, QString(),
                QStringLiteral("user:TopSecret1@127.0.0.1:3128") },
            { "cancel", false, QStringLiteral("x:y@z:1"),
                QStringLiteral("user:TopSecret1@127.0.0.1:3128") },
            { "new server, masked password kept", true,
                QStringLiteral("user:********@127.0.0.1:8080"),
                QStringLiteral("user:TopSecret1@127.0.0.1:8080") },
            { "new password", true, QStringLiteral("user:Other2@127.0.0.1:8080"),
                QStringLiteral("user:Other2@127.0.0.1:8080") },
            { "cleared", true, QStringLiteral(" "), QString() },
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            QStringList seen;
            // An empty typed text already means "leave the box as it is", so a single space marks
            // the step that empties it and is not itself typed.
            const QString typed = s.typed == QStringLiteral(" ") ? QString() : s.typed;
            const bool clear = s.typed == QStringLiteral(" ");
            // Armed before onProxyToggled(), which does not return until the box is closed. The
            // lambda runs inside that call, so the locals it takes by reference are still alive.
            answerNextDialog(
                [&](QWidget* w) {
                    auto* box = qobject_cast<QInputDialog*>(w);
                    // A failure here leaves the lambda only: the dialog is still closed, and the
                    // empty list then stops the test at the check below.
                    ASSERT_NE(box, nullptr);
                    // The title and label come first because they are checked by index. The
                    // pre-filled text is read before it is changed, and the texts of all labels
                    // are added so that the search for the passwords covers whatever the box
                    // displays.
                    seen << box->windowTitle() << box->labelText() << box->textValue();
                    for (QLabel* l : box->findChildren<QLabel*>())
                        seen << l->text();
                    if (clear)
                        box->setTextValue(QString());
                    else if (!typed.isEmpty())
                        box->setTextValue(typed);
                },
                s.accept);
            proxyItem.setChecked(true);
            setup->onProxyToggled(&proxyItem);
            ASSERT_FALSE(seen.isEmpty()) << "no input box was shown";
            EXPECT_EQ(seen.at(0), QStringLiteral("Proxy Settings"));
            EXPECT_EQ(seen.at(1), QStringLiteral("Example: user:pass@server:port or server:port"));
            for (const QString& text : seen) {
                EXPECT_FALSE(text.contains(QStringLiteral("TopSecret1"))) << text.toStdString();
                EXPECT_FALSE(text.contains(QStringLiteral("Other2"))) << text.toStdString();
            }
            EXPECT_EQ(readSetting(QStringLiteral("settings"), QStringLiteral("Proxy"),
                          QStringLiteral("<none>")),
                s.stored);
        }
        // The password never sits in clear in the settings file.
        writeSetting(QStringLiteral("settings"), QStringLiteral("Proxy"),
            QStringLiteral("user:TopSecret1@127.0.0.1:3128"), kSettingString);
        // Read as raw bytes, because readSetting() gives the password back in clear and would not
        // show how it is stored.
        QFile ini(home() + QStringLiteral("settings.ini"));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_FALSE(ini.readAll().contains("TopSecret1"));

        // Unchecking clears the setting; applyProxySetting checks the item for a stored proxy.
        proxyItem.setChecked(false);
        // No answer is armed here, so an input box would block the test: unchecking has to clear
        // the setting without asking.
        setup->onProxyToggled(&proxyItem);
        EXPECT_EQ(readSetting(QStringLiteral("settings"), QStringLiteral("Proxy"),
                      QStringLiteral("<none>")),
            QString());
        setup->applyProxySetting(&proxyItem);
        EXPECT_FALSE(proxyItem.isChecked());
        writeSetting(QStringLiteral("settings"), QStringLiteral("Proxy"),
            QStringLiteral("127.0.0.1:3128"), kSettingString);
        setup->applyProxySetting(&proxyItem);
        EXPECT_TRUE(proxyItem.isChecked());
    }

    TEST_F(EngineSetupTest, PassiveFtpFollowsItsItemAndSetting)
    {
        openOutput();
        QAction passiveFtpItem(QStringLiteral("Passive Mode FTP"));
        passiveFtpItem.setCheckable(true);
        setup->applyPassiveFtpSetting(&passiveFtpItem); // default true
        EXPECT_TRUE(passiveFtpItem.isChecked());
        EXPECT_EQ(vornaudio::option(vornaudio::Option::NetPassiveFtp), 1);
        passiveFtpItem.setChecked(false);
        setup->onPassiveFtpToggled(&passiveFtpItem);
        EXPECT_EQ(vornaudio::option(vornaudio::Option::NetPassiveFtp), 0);
        EXPECT_FALSE(
            readSettingBool(QStringLiteral("settings"), QStringLiteral("FTPPassive"), true));
        // The stored value is now false, so falling back to the default of true would check the
        // item again.
        setup->applyPassiveFtpSetting(&passiveFtpItem);
        EXPECT_FALSE(passiveFtpItem.isChecked());
        // setChecked() alone leaves the engine and the setting as they were; the explicit call
        // below hands over the new state.
        passiveFtpItem.setChecked(true);
        setup->onPassiveFtpToggled(&passiveFtpItem);
        EXPECT_EQ(vornaudio::option(vornaudio::Option::NetPassiveFtp), 1);
        EXPECT_TRUE(
            readSettingBool(QStringLiteral("settings"), QStringLiteral("FTPPassive"), false));
    }

} // namespace
} // namespace vorn::test
