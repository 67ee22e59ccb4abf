/*
 * Carries stored settings and menu choices over to the vornaudio engine: output device, proxy,
 * passive FTP, volume and plug-ins. The apply and load methods read the settings and pass them on,
 * while the menu handlers also write the new choice back. openedDevice_ holds the device really in
 * use, which can differ from the stored one, and loadedNames_ and loadedHandles_ are parallel
 * lists that must change together. loadEnabledPlugins ticks menu items by position, so
 * fillPluginMenu has to run before it. When the output is closed, the track player is told
 * afterwards through outputClosed.
 */
#include "engine_setup.h"

#include "core/data_folders.h"
#include "core/lang_text.h"
#include "core/language_keys.h"
#include "core/settings.h"
#include "player/playback/track_player.h"
#include "vornaudio/engine.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>

// Both categories start at warning level, so debug and info messages stay silent unless a logging
// rule turns them on.
Q_LOGGING_CATEGORY(lcEngine, "vorn.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDevices, "vorn.playback.devices", QtWarningMsg)

namespace vorn {

const char* const kPlayerVersionTitle = "Vorn Player v1.30";

namespace {

    // The system's default output, used when the chosen device is gone.
    constexpr int kDefaultDevice = 1;

    // A write whose failure is shown in a message box and goes no further.
    template <typename Key, typename... Value>
    void writeShown(QWidget* window, const Key& key, const Value&... value)
    {
        // Callers go on as if the value were stored, so the engine can run with a choice that the
        // next start will not find. Only SettingsWriteError is caught here. The value pack lets a
        // key take a sub-name too, as setting::plugins does with the file name before the flag.
        try {
            writeSetting(key, value...);
        } catch (const SettingsWriteError& e) {
            QMessageBox::critical(window, QStringLiteral("Vorn Player"), e.message());
        }
    }

    // Menu text can carry "&" as a shortcut mark, which would keep it from matching a file or
    // device name.
    QString withoutAmpersands(QString text) { return text.remove(QLatin1Char('&')); }

    void applyProxyText(const QString& proxy)
    {
        // An empty text reaches the engine as nullopt, not as an empty proxy string.
        if (proxy.isEmpty())
            vornaudio::setProxy(std::nullopt);
        else
            vornaudio::setProxy(proxy.toStdString());
    }

    // The password of a proxy text: between the first ":" and the "@" that ends the credentials
    // (the last one: host names carry none). {-1, -1} when the text has none.
    std::pair<qsizetype, qsizetype> passwordSpan(const QString& proxy)
    {
        // For "user:pw@host:8080" the colon is at 4 and the "@" at 7, which gives {5, 7}: start
        // included, end excluded. "host:8080" has no "@", so its port is not taken for a password.
        // In "user@host:8080" the colon comes after the "@", which means no password either.
        const qsizetype at = proxy.lastIndexOf(QLatin1Char('@'));
        const qsizetype colon = proxy.indexOf(QLatin1Char(':'));
        if (at < 0 || colon < 0 || colon > at)
            return { -1, -1 };
        return { colon + 1, at };
    }

} // namespace

EngineSetup::EngineSetup(QWidget* window, TrackPlayer* player, QObject* parent)
    : QObject(parent)
    , window_(window)
    , player_(player)
{
    // The engine's diagnostics (why an output, a file or a stream could not be opened) go to
    // the vorn.engine category. The sink runs on engine threads; Qt's logging is thread-safe.
    vornaudio::setLogSink([](const std::string& line) {
        // The lambda captures nothing, so the engine may go on calling it after this object is
        // gone.
        qCWarning(lcEngine).noquote() << QString::fromStdString(line);
    });
}

EngineSetup::~EngineSetup() = default;

// The false result lets openAudioOutput show the message and fail in one return statement.
bool EngineSetup::showFatal(const LanguageKey& message)
{
    QMessageBox::critical(window_, QStringLiteral("Vorn Player"), langText(message));
    return false;
}

// ---- output
// ---------------------------------------------------------------------------------------

bool EngineSetup::openAudioOutput()
{
    // Only the upper 16 bits are compared, so releases that differ in the lower half are accepted.
    if ((vornaudio::version() >> 16) != 0x0204)
        return showFatal(lang::audioLibraryMissing);
    // Device numbers shift as sinks come and go: the stored name finds the chosen device. One
    // that is gone (a Bluetooth or USB sink unplugged) or cannot be opened gives way to the
    // system's default output for this run; both stored values stay, so the device is used
    // again at the first start after it returns.
    const QString name = readSetting(setting::outputDeviceName);
    const int number = readSetting(setting::outputDevice);
    const std::optional<int> chosen = storedDevice();
    // Stays empty until an open succeeds; the check further down takes an empty value as total
    // failure.
    openedDevice_.reset();
    if (chosen && vornaudio::openOutput(*chosen, 44100)) {
        openedDevice_ = *chosen;
    } else if (!chosen || *chosen != kDefaultDevice) {
        // Reached when no stored device was found or one other than the default failed to open. A
        // default device that has just failed is not tried a second time. The log names the device
        // by its stored name in quotes, or by its number when no name is stored.
        const QString which
            = name.isEmpty() ? QString::number(number) : QStringLiteral("\"%1\"").arg(name);
        qCWarning(lcDevices).noquote()
            << QStringLiteral("The output device %1 %2; using the system's default output")
                   .arg(which,
                       chosen ? QStringLiteral("cannot be opened")
                              : QStringLiteral("is not present"));
        if (vornaudio::openOutput(kDefaultDevice, 44100))
            openedDevice_ = kDefaultDevice;
    }
    if (!openedDevice_)
        return showFatal(lang::audioDeviceFailed);
    // Ten seconds. Scrobbling::httpOptions reads this option back, so its requests follow a change
    // made here.
    vornaudio::setOption(vornaudio::Option::NetTimeoutMs, 10000);
    // Pause, resume, stop and seeking fade so that none of them clicks (0: at once).
    vornaudio::setOption(vornaudio::Option::FadeMs,
        std::clamp(readSetting(setting::pauseFade), 0, vornaudio::kMaxFadeMs));
    vornaudio::setUserAgent(kPlayerVersionTitle);
    return true;
}

std::optional<int> EngineSetup::storedDevice()
{
    // A stored name decides alone: when no present device bears it the result is nullopt, even if
    // the stored number would still fit some device.
    const QString name = readSetting(setting::outputDeviceName);
    const int number = readSetting(setting::outputDevice);
    if (name.isEmpty()) {
        // Stored by number alone (by hand or by an older version). Device 0, the silent output,
        // is never listed but may be set by hand.
        if (number == 0 || (number > 0 && vornaudio::deviceName(number)))
            return number;
        return std::nullopt;
    }
    // Device numbers run from 1 without gaps as far as this search goes: the first number without
    // a name ends it. Of two devices with the same name the lower number is returned.
    for (int device = 1;; ++device) {
        const auto deviceName = vornaudio::deviceName(device);
        if (!deviceName)
            return std::nullopt;
        if (QString::fromStdString(*deviceName) == name)
            return device;
    }
}

void EngineSetup::shutDown()
{
    // The channel is stopped while the output is still open; the player hears of the closing last,
    // when the lists here are already empty.
    if (player_)
        vornaudio::stop(player_->currentChannel());
    vornaudio::closeOutput();
    vornaudio::freePlugin(0);
    openedDevice_.reset();
    loadedNames_.clear();
    loadedHandles_.clear();
    if (player_)
        player_->outputClosed();
}

// ---- stored options -----------------------------------------------------------------------------

void EngineSetup::applyProxySetting(QAction* proxyItem)
{
    const QString proxy = readSetting(setting::proxy);
    applyProxyText(proxy);
    // The item is only ever ticked here, never unticked: an empty setting leaves it in the state
    // it came with.
    if (proxyItem && !proxy.isEmpty())
        proxyItem->setChecked(true);
}

void EngineSetup::applyPassiveFtpSetting(QAction* passiveFtpItem)
{
    const bool passive = readSetting(setting::passiveFtp);
    if (passiveFtpItem)
        passiveFtpItem->setChecked(passive);
    vornaudio::setOption(vornaudio::Option::NetPassiveFtp, passive ? 1 : 0);
}

void EngineSetup::applyNetworkSettings(QAction* proxyItem, QAction* passiveFtpItem)
{
    applyProxySetting(proxyItem);
    applyPassiveFtpSetting(passiveFtpItem);
}

void EngineSetup::applyStoredVolume()
{
    // Goes through setVolume for its clamp: a value of 12000 edited into the settings is applied
    // as 10000.
    setVolume(readSetting(setting::volume));
    applyVolume();
}

// ---- plug-ins -----------------------------------------------------------------------------------

QString EngineSetup::pluginFolder() { return appDir() + QStringLiteral("Plug-ins"); }

QString EngineSetup::pluginPath(const QString& name)
{
    return dataFilePath(QStringLiteral("Plug-ins"), name);
}

// Both the menu and the start-up loading take their names from here, which is what makes their
// positions agree.
QStringList EngineSetup::pluginFileNames()
{
    const QString folder = pluginFolder();
    if (!QDir(folder).exists())
        QDir().mkpath(folder); // a folder that cannot be made lists as empty
    const QStringList files = dataFolderEntries(
        dataFolders(QStringLiteral("Plug-ins")), QDir::Files | QDir::Hidden | QDir::System);
    QStringList names;
    // The size test drops a file named just ".so", which the Hidden filter lets into the listing.
    for (const QString& file : files) {
        // The extension is compared exactly: "x.SO" and "x.so.1" are not plug-ins.
        if (file.endsWith(QLatin1String(".so")) && file.size() > 3)
            names.append(file);
    }
    return names;
}

void EngineSetup::fillPluginMenu(QMenu* pluginMenu)
{
    if (!pluginMenu)
        return;
    const QStringList names = pluginFileNames();
    pluginMenu->clear();
    for (const QString& name : names) {
        QAction* item = pluginMenu->addAction(name);
        item->setCheckable(true);
        // The item itself is captured, since its text and tick are read only when it is triggered.
        connect(item, &QAction::triggered, this, [this, item]() { onPluginToggled(item); });
    }
    // The placeholder is not checkable and has no handler. With no names to go through,
    // loadEnabledPlugins never reaches it.
    if (pluginMenu->actions().isEmpty()) {
        QAction* none = pluginMenu->addAction(langText(lang::noPlugins));
        none->setEnabled(false);
    }
}

void EngineSetup::loadEnabledPlugins(QMenu* pluginMenu)
{
    const QStringList names = pluginFileNames();
    for (int i = 0; i < names.size(); ++i) {
        if (!readSetting(setting::plugins, names[i]))
            continue;
        const std::uint32_t handle = vornaudio::loadPlugin(pluginPath(names[i]).toStdString());
        // The tick shows the setting, not the outcome: a plug-in that fails to load stays ticked
        // but is not entered in the lists below. The size check covers a menu that holds fewer
        // items than there are names.
        if (pluginMenu && i < pluginMenu->actions().size())
            pluginMenu->actions().at(i)->setChecked(true);
        if (handle != 0) {
            loadedNames_.append(names[i]);
            loadedHandles_.push_back(handle);
        }
    }
}

void EngineSetup::onPluginToggled(QAction* item)
{
    if (!item)
        return;
    const QString name = withoutAmpersands(item->text());
    const QString path = pluginPath(name);
    const bool on = item->isChecked();
    // The choice is stored before loading is tried, and a failed load does not take it back.
    writeShown(window_, setting::plugins, name, on);
    setPluginLoaded(path, on);
}

void EngineSetup::setPluginLoaded(const QString& path, bool load)
{
    // The bare file name is the key, the same form loadEnabledPlugins stores, so a plug-in loaded
    // at start-up can be unloaded from the menu.
    const QString name = QFileInfo(path).fileName();
    if (load) {
        const std::uint32_t handle = vornaudio::loadPlugin(path.toStdString());
        // Handle 0 means nothing was loaded and is kept out of the lists, so a later unload finds
        // no entry and returns.
        if (handle != 0) {
            loadedNames_.append(name);
            loadedHandles_.push_back(handle);
        }
        return;
    }
    const qsizetype at = loadedNames_.indexOf(name); // exact, case-sensitive
    if (at < 0)
        return;
    // The handle is freed before its entry goes; both lists then lose the same index, or later
    // names would point at the wrong handles.
    vornaudio::freePlugin(loadedHandles_[at]);
    loadedNames_.removeAt(at);
    loadedHandles_.erase(loadedHandles_.begin() + at);
}

// ---- devices ------------------------------------------------------------------------------------

void EngineSetup::fillDeviceMenu(QMenu* deviceMenu)
{
    if (!deviceMenu)
        return;
    deviceMenu->clear();
    // clear() removes the actions but not the groups, which are children of the menu and would
    // pile up with every refill.
    for (QActionGroup* old : deviceMenu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly))
        delete old;
    auto* group = new QActionGroup(deviceMenu);
    group->setExclusive(true);
    for (int device = 1;; ++device) {
        const auto name = vornaudio::deviceName(device);
        if (!name)
            break;
        QAction* item = deviceMenu->addAction(QString::fromStdString(*name));
        item->setCheckable(true);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, item]() { selectDevice(item); });
    }
    // The device in use: the stored one may be gone, and then the default output stands in.
    const int checked = openedDevice_.value_or(storedDevice().value_or(kDefaultDevice)) - 1;
    // Item n stands for device n + 1, so device 3 ticks the item at index 2. The silent device 0
    // gives -1 and leaves all items unticked.
    const QList<QAction*> items = deviceMenu->actions();
    if (checked >= 0 && checked < items.size())
        items.at(checked)->setChecked(true);
}

void EngineSetup::selectDevice(QAction* item)
{
    if (!item)
        return;
    item->setChecked(true);
    const QString name = withoutAmpersands(item->text());
    // The number is looked up afresh by name, because devices may have come or gone since the menu
    // was filled.
    for (int device = 1;; ++device) {
        const auto deviceName = vornaudio::deviceName(device);
        if (!deviceName)
            break;
        if (QString::fromStdString(*deviceName) != name)
            continue;
        writeShown(window_, setting::outputDevice, device);
        writeShown(window_, setting::outputDeviceName, name);
        // The player prepares while its output still exists and hears of the closing before the
        // new device is opened.
        if (player_)
            player_->prepareDeviceSwitch();
        vornaudio::closeOutput();
        openedDevice_.reset();
        if (player_)
            player_->outputClosed();
        if (!vornaudio::openOutput(device, 44100)) {
            showFatal(lang::audioDeviceFailed);
            // The old output is closed by now, so a failure leaves the player with none; the
            // signal passes that on after the message has been shown.
            emit fatalAudioFailure();
            return;
        }
        openedDevice_ = device;
    }
}

// ---- volume -------------------------------------------------------------------------------------

void EngineSetup::setVolume(int volume) { volume_ = std::clamp(volume, 0, 10000); }

void EngineSetup::applyVolume()
{
    // Both kinds of channel get the same level. The signal comes last, so its receivers find the
    // new volume in force.
    vornaudio::setOption(vornaudio::Option::MusicVolume, volume_);
    vornaudio::setOption(vornaudio::Option::StreamVolume, volume_);
    emit volumeApplied();
}

// A step that would pass the limit is not taken at all: 9500 goes to 10000, but 9600 stays 9600.
int EngineSetup::volumeStepUp(int volume) { return volume + 500 <= 10000 ? volume + 500 : volume; }

// The same at the lower end: 500 goes to 0, and 400 stays 400.
int EngineSetup::volumeStepDown(int volume) { return volume - 500 >= 0 ? volume - 500 : volume; }

void EngineSetup::volumeUp()
{
    // The sound changes before the write, so a settings error does not hold up the volume.
    volume_ = volumeStepUp(volume_);
    applyVolume();
    writeShown(window_, setting::volume, volume_);
}

void EngineSetup::volumeDown()
{
    volume_ = volumeStepDown(volume_);
    applyVolume();
    writeShown(window_, setting::volume, volume_);
}

QString EngineSetup::volumeText(int volume, const QString& word, const QLocale& locale)
{
    // A copy, because the caller's locale is const. Its decimal sign is kept: 1250 becomes 12.5 or
    // 12,5 after the word and colon.
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return word + QStringLiteral(": ")
        + plain.toString(volume / 10000.0 * 100.0, 'g', QLocale::FloatingPointShortest)
        + QStringLiteral("%");
}

QString EngineSetup::currentVolumeText() const
{
    return volumeText(volume_,
        langText(lang::volume),
        QLocale());
}

// ---- network items ------------------------------------------------------------------------------

const QString& EngineSetup::proxyPasswordMask()
{
    // The length is fixed, so the mask does not give away how long the password is.
    static const QString mask = QStringLiteral("********");
    return mask;
}

QString EngineSetup::maskedProxyText(const QString& proxy)
{
    // "user:pw@host:8080" becomes "user:********@host:8080"; a text without a password is shown as
    // it is.
    const auto [from, to] = passwordSpan(proxy);
    if (from < 0)
        return proxy;
    return proxy.left(from) + proxyPasswordMask() + proxy.mid(to);
}

QString EngineSetup::proxyFromAnswer(const QString& answer, const QString& stored)
{
    // The mask left untouched means "keep the password". With "user:pw@host:8080" stored, the
    // answer "user:********@other:80" gives "user:pw@other:80". A newly typed password is taken
    // literally.
    const auto [from, to] = passwordSpan(answer);
    if (from < 0 || answer.mid(from, to - from) != proxyPasswordMask())
        return answer;
    const auto [storedFrom, storedTo] = passwordSpan(stored);
    if (storedFrom < 0)
        return answer; // nothing stored to stand for: the text is the user's own
    return answer.left(from) + stored.mid(storedFrom, storedTo - storedFrom) + answer.mid(to);
}

void EngineSetup::onProxyToggled(QAction* proxyItem)
{
    if (proxyItem && !proxyItem->isChecked()) {
        vornaudio::setProxy(std::nullopt);
        // With an empty text stored, applyProxySetting does not tick the item at the next start.
        writeShown(window_, setting::proxy, QString());
        return;
    }
    const QString stored = readSetting(setting::proxy);
    bool ok = false;
    const QString answer = QInputDialog::getText(window_,
        langText(lang::proxySettings),
        langText(lang::proxyPrompt),
        QLineEdit::Normal, maskedProxyText(stored), &ok);
    // Cancelling keeps the stored text, which is then written and applied again, so the item stays
    // on with the old proxy. The unmasked text goes on from here; the masked one is only for
    // display.
    const QString proxy = ok ? proxyFromAnswer(answer, stored) : stored;
    writeShown(window_, setting::proxy, proxy);
    applyProxyText(proxy);
}

void EngineSetup::onPassiveFtpToggled(QAction* passiveFtpItem)
{
    // A missing item counts as off, and that is what gets stored.
    const bool passive = passiveFtpItem && passiveFtpItem->isChecked();
    vornaudio::setOption(vornaudio::Option::NetPassiveFtp, passive ? 1 : 0);
    writeShown(window_, setting::passiveFtp, passive);
}

} // namespace vorn
