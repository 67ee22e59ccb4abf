/*
 * Captures the playing radio stream into a file the user picks. start() checks the entry and asks
 * for the path, then puts a recorder into a shared sink, from which the handlers made by
 * downloadHandler() and streamMetaHandler() feed it bytes and titles. endRecording() and
 * playbackStopped() both go through closeRecorder(), which takes the recorder out of the sink and
 * hands its result to report() by way of the main event loop. The sink's recorder decides whether
 * data is kept, flag_ whether a new recording may start; after a Stop the flag is still set
 * although the recorder is gone.
 */
#include "stream_recording.h"

#include "core/entry_text.h"
#include "core/lang_text.h"
#include "core/language_keys.h"
#include "player/playback/track_player.h"
#include "core/playlist_state.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

namespace vorn {

StreamRecording::StreamRecording(TrackPlayer& player, PlaylistState& model, QWidget* window,
    QAction* splitOption, QObject* parent)
    : QObject(parent)
    , player_(player)
    , model_(model)
    , window_(window)
    , splitOption_(splitOption)
    , sink_(std::make_shared<Sink>())
{
    // exec() runs its own event loop, so playback goes on and the current entry may change before
    // a path is returned. The default suffix completes a name typed without one.
    chooser_ = [this](const QString& extension, const QString& filter) {
        QFileDialog dialog(window_);
        dialog.setObjectName(QStringLiteral("RecordDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(extension);
        dialog.setNameFilter(filter);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
            ? dialog.selectedFiles().constFirst()
            : QString();
    };
    messenger_ = [this](const QString& text) {
        QMessageBox::information(window_, QStringLiteral("Vorn Player"), text);
    };
}

StreamRecording::~StreamRecording()
{
    // Taken out under the lock, finished outside it: a write in progress completes first, and
    // handlers that outlive this object find no recorder.
    std::shared_ptr<vornaudio::Recorder> recorder;
    {
        std::lock_guard lock(sink_->mutex);
        recorder = std::move(sink_->recorder);
    }
    if (recorder)
        recorder->finish(); // the program ends: what was downloaded is written first
}

// "mp3" gives "SHOUTcast Stream (*.mp3)", "ogg" gives "Icecast Stream (*.ogg)" and "aac" falls
// through to "Radio Stream (*.aac)". The comparison is case-sensitive.
QString StreamRecording::nameFilter(const QString& extension)
{
    QString kind = QStringLiteral("Radio Stream");
    if (extension == QLatin1String("mp1") || extension == QLatin1String("mp2")
        || extension == QLatin1String("mp3"))
        kind = QStringLiteral("SHOUTcast Stream");
    else if (extension == QLatin1String("ogg"))
        kind = QStringLiteral("Icecast Stream");
    return kind + QStringLiteral(" (*.") + extension + QLatin1Char(')');
}

void StreamRecording::start()
{
    // main thread
    const int current = model_.currentIndex();
    // phase() reports a channel waiting for data as Stalled, so the command does nothing then. The
    // index is checked before path() uses it.
    if (flag_ || player_.phase() != PlaybackPhase::Playing || current < 0
        || current >= model_.count() || !isNetworkLocation(model_.path(current)))
        return;
    // Remembered to tell, after the dialog, whether the same channel is still current.
    const vornaudio::Handle channel = player_.currentChannel();
    QString extension = player_.streamTypeName();
    if (extension.isEmpty()) // AAC and Opus radios: the name their content calls for
        extension = QString::fromStdString(vornaudio::contentExtension(channel));
    const QString path = chooser_(extension, nameFilter(extension));
    if (path.isEmpty())
        return; // cancelled: nothing changes
    if (player_.currentChannel() != channel)
        return; // another entry started while the dialog was open

    const QString refused = refusal(path);
    if (!refused.isEmpty()) {
        messenger_(refused);
        // Emitted for a refusal too, with no recorder made and flag_ still clear.
        emit finished(refused);
        return;
    }
    vornaudio::Recorder::Options options;
    options.path = QFileInfo(path).absoluteFilePath().toStdString();
    options.splitAtTitles = splitOption_ && splitOption_->isChecked();
    options.framing = vornaudio::Recorder::framingFor(extension.toStdString());
    auto recorder = std::make_shared<vornaudio::Recorder>(options);
    {
        std::lock_guard lock(sink_->mutex);
        // From here the engine threads can write, even before flag_ is set: their handlers look
        // only at this pointer.
        sink_->recorder = std::move(recorder);
    }
    flag_ = true; // after the file is known, as the download reads it
    noticeShown_ = false;
    emit recordingChanged();
}

QString StreamRecording::refusal(const QString& path) const
{
    // A recording must not replace the playlist it came from or a file the playlist plays.
    const QFileInfo target(path);
    const QString suffix = target.suffix().toLower();
    // Refused by name alone, whether or not the file exists: "List.M3U" has the suffix "m3u" once
    // lowered.
    bool refuse = suffix == QLatin1String("vpl") || suffix == QLatin1String("m3u")
        || suffix == QLatin1String("m3u8") || suffix == QLatin1String("pls")
        || target.fileName() == QLatin1String("temp.tmp");
    // canonicalFilePath() is empty for a missing file, so a new target skips the loop; otherwise
    // it would equal any local entry whose file is missing. For existing files it resolves links,
    // so another path to the same file is caught.
    const QString canonical = target.exists() ? target.canonicalFilePath() : QString();
    for (int i = 0; !refuse && !canonical.isEmpty() && i < model_.count(); ++i) {
        const QString entry = model_.path(i);
        refuse = !isNetworkLocation(entry) && QFileInfo(entry).canonicalFilePath() == canonical;
    }
    if (!refuse)
        return {};
    return langText(lang::recordingOverPlaylist)
        + QLatin1Char('\n') + path;
}

vornaudio::DownloadCallback StreamRecording::downloadHandler() const
{
    // Captures the sink, not this. The lock is held through write(), so closeRecorder() cannot
    // take the recorder away in the middle of a block; blocks that come without a recorder are
    // ignored.
    return [sink = sink_](const void* data, std::size_t size) {
        // engine thread
        std::lock_guard lock(sink->mutex);
        if (sink->recorder)
            sink->recorder->write(data, size);
    };
}

std::function<void(vornaudio::Handle)> StreamRecording::streamMetaHandler() const
{
    return [sink = sink_](vornaudio::Handle channel) {
        // engine thread (the Meta sync): titles of MP3, AAC and Ogg radios alike
        const auto meta = vornaudio::metaTag(channel);
        // Worked out before locking to keep the lock short. Metadata without a title leaves the
        // recorder's current title alone.
        const auto title = meta ? vornaudio::Recorder::titleFromMeta(*meta) : std::nullopt;
        std::lock_guard lock(sink->mutex);
        if (sink->recorder && title)
            sink->recorder->titleChanged(*title);
    };
}

void StreamRecording::endRecording()
{
    // main thread: step 9 of a start
    if (!flag_)
        return;
    flag_ = false;
    // After a Stop the sink is already empty, so this does nothing and no second message appears.
    closeRecorder(false);
    emit recordingChanged();
}

void StreamRecording::playbackStopped()
{
    // main thread
    if (!flag_ || noticeShown_)
        return;
    // flag_ stays set, so start() does nothing until endRecording() clears it.
    noticeShown_ = true;
    closeRecorder(true);
}

void StreamRecording::closeRecorder(bool notifySuccess)
{
    std::shared_ptr<vornaudio::Recorder> recorder;
    {
        std::lock_guard lock(sink_->mutex);
        recorder = std::move(sink_->recorder);
    }
    if (!recorder)
        return;
    // The file is closed on the recorder's thread; the result comes back to the main thread
    // with the recorder, which is released there (never on its own thread).
    QPointer<StreamRecording> self(this);
    recorder->end([self, recorder, notifySuccess](const vornaudio::Recorder::Result& result) {
        // recorder thread
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, recorder, result, notifySuccess]() mutable {
                recorder.reset();
                if (self)
                    self->report(result, notifySuccess);
            },
            Qt::QueuedConnection);
    });
}

void StreamRecording::report(const vornaudio::Recorder::Result& result, bool notifySuccess)
{
    // main thread
    QString text;
    if (result.complete) {
        // An entry change passes false and stays silent on success; the failures below are
        // reported either way.
        if (!notifySuccess)
            return;
        text = langText(lang::recordingSaved);
    } else if (!result.started) {
        text = langText(lang::recordingGotNoData);
    } else {
        text = langText(lang::recordingIncomplete);
        // The file that failed if it is known, else the last one written, else empty; it is shown
        // only along with an error text.
        const QString path = QString::fromStdString(
            result.failedPath.empty() ? (result.files.empty() ? std::string() : result.files.back())
                                      : result.failedPath);
        if (!result.error.empty())
            text += QLatin1Char('\n') + path + QStringLiteral(": ")
                + QString::fromStdString(result.error);
        if (result.dropped > 0)
            text += QLatin1Char('\n')
                + langText(lang::recordingBytesLost)
                      .arg(result.dropped);
    }
    messenger_(text);
    emit finished(text);
}

} // namespace vorn
