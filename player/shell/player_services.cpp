#include "player_services.h"

#include "core/settings.h"
#include "platform/resolve_long_path.h"
#include "player/playlist/playlist_model.h"
#include "player/shell/main_window.h"

#include <QFile>
#include <QFileInfo>

namespace vorn {

namespace {
bool localSupportedFile(const QString& name)
{
    static const char* const extensions[] = { ".mp3", ".mp2", ".mp1", ".ogg", ".wma", ".flac",
        ".wav", ".m4a", ".mp4", ".fla", ".it", ".xm", ".s3m", ".mtm", ".umx", ".mo3", ".mod",
        ".aif", ".iff", ".aiff", ".aac", ".ac3", ".ape", ".mpc", ".ofr", ".spx", ".tta", ".wv",
        ".wvc" };
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash)
        return false;
    QString ext = name.mid(dot);
    for (QChar& c : ext) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    }
    for (const char* e : extensions) {
        if (ext == QLatin1String(e))
            return true;
    }
    return false;
}

// The own playlist format: one location per line; CR LF, CR or LF end a line.
bool readOwnPlaylist(const QString& path, QStringList& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    lines.clear();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return true;
}
} // namespace

PlayerServices::PlayerServices(MainWindow* window)
    : QObject(window)
    , window_(window)
{
}

PlayerServices::~PlayerServices() = default;

bool PlayerServices::OpenAudioOutput() { return true; }
void PlayerServices::checkBalloonTipPolicy() { }
void PlayerServices::loadScrobblerQueue() { }

void PlayerServices::openCommandLineFile(const QString& argument)
{
    PlaylistModel* model = window_->playlist();
    const QString x = ResolveLongPath(argument);
    const QString ext = QFileInfo(x).fileName().contains(QLatin1Char('.'))
        ? x.mid(x.lastIndexOf(QLatin1Char('.')))
        : QString();
    if (ext == QLatin1String(".vpl")) {
        QStringList lines;
        if (readOwnPlaylist(argument, lines)) {
            model->replaceAll(lines, lines);
            model->ShufflePool() = lines;
            model->RefreshEntryTexts();
        }
        model->setCurrentIndex(0);
        PlayCurrentEntry();
    }
    if (isSupportedFile(x)) {
        model->append(x, QString());
        model->setCurrentIndex(0);
        PlayCurrentEntry();
    }
}

void PlayerServices::RestoreRememberedPlaylist()
{
    PlaylistModel* model = window_->playlist();
    const QString last = ReadSetting(QStringLiteral("settings"), QStringLiteral("LastPlayed"), QString());
    QStringList lines;
    if (!last.isEmpty() && QFileInfo(last).isFile()
        && (last.endsWith(QLatin1String(".tmp")) || last.endsWith(QLatin1String(".vpl")))
        && readOwnPlaylist(last, lines)) {
        model->replaceAll(lines, lines);
        model->ShufflePool() = lines;
        return;
    }
    model->replaceAll({}, {});
}

void PlayerServices::ApplyTheme() { }
void PlayerServices::applyProxySetting() { }
void PlayerServices::LoadHistory() { }
void PlayerServices::FillPluginMenu() { }
void PlayerServices::FillThemeMenu() { }
void PlayerServices::FillDeviceMenu() { }
void PlayerServices::startLastFmHandshake() { }
void PlayerServices::applyPassiveFtp() { }
void PlayerServices::applyVolumeSetting() { }
void PlayerServices::applyHotkeys() { }
void PlayerServices::checkThemeItem() { }
void PlayerServices::applyTrayOptions() { }
void PlayerServices::messengerNowPlayingIfPlaying() { }
void PlayerServices::SetUpSeekBar() { }
void PlayerServices::unregisterHotkeys() { }
void PlayerServices::clearMessenger() { }
void PlayerServices::removeTrayIcon() { }
void PlayerServices::shutdownEngine() { }
bool PlayerServices::trayAvailable() const { return false; }
void PlayerServices::showTrayIcon() { }

PlayerServices::State PlayerServices::channelState() const { return State::Stopped; }
bool PlayerServices::recording() const { return false; }

int PlayerServices::volume() const
{
    return ReadSettingInt(QStringLiteral("settings"), QStringLiteral("volume"), 5000);
}

void PlayerServices::setTagWindowPath(const QString& path) { tagWindowPath_ = path; }

bool PlayerServices::isSupportedFile(const QString& path) const { return localSupportedFile(path); }

void PlayerServices::PlayCurrentEntry() { }
void PlayerServices::togglePause() { }
void PlayerServices::StopPlayback() { }
void PlayerServices::PlayNext() { }
void PlayerServices::PlayPrevious() { }
void PlayerServices::seekStep(int) { }
void PlayerServices::RecordClick() { }
void PlayerServices::VolumeUp() { }
void PlayerServices::VolumeDown() { }
void PlayerServices::Proxy1Click() { }
void PlayerServices::Ftp1Click() { }
void PlayerServices::Globalehotkeys1Click(bool) { }
void PlayerServices::MSNSong1Click(bool) { }
void PlayerServices::LastFM1Click(bool) { }
void PlayerServices::AddMediaClick() { }
void PlayerServices::AddUrlClick() { }
void PlayerServices::AddDirectoryClick() { }
void PlayerServices::LoadPlaylistClick() { }
void PlayerServices::SavePlaylistClick() { }
void PlayerServices::tags1Click() { }
void PlayerServices::Search1Click() { }
void PlayerServices::OpenFolder1Click() { }
void PlayerServices::Refresh1Click() { }
void PlayerServices::PlayingSongClick() { }

} // namespace vorn
