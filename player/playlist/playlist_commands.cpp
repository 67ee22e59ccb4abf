#include "playlist_commands.h"

#include "core/cue_playlist_lines.h"
#include "core/cue_rows.h"
#include "core/entry_text.h"
#include "core/folder_walk.h"
#include "core/lang_text.h"
#include "core/language_keys.h"
#include "core/playlist_formats.h"
#include "core/recent_history.h"
#include "core/settings.h"
#include "core/supported_files.h"
#include "core/url_download.h"
#include "core/playlist_state.h"
#include "player/playlist/cue_reading.h"

#include <vornaudio/engine.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <thread>

Q_LOGGING_CATEGORY(lcPlaylistCommands, "vorn.playlist.commands", QtWarningMsg)

namespace vorn {

namespace {

    // "Description|*.a;*.b|Other|*.*" -> Qt name filters "Description (*.a *.b)", "Other (*.*)".
    // The dialogs show the descriptions alone (HideNameFilterDetails): a description may name
    // its patterns itself ("All Files (*.*)", "Vorn Playlist (*.VPL)"), and the patterns that
    // match are the ones after it, which find "x.vpl" as well as "X.VPL".
    QStringList nameFilters(const QString& pairs)
    {
        const QStringList parts = pairs.split(QLatin1Char('|'));
        QStringList filters;
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
            const QStringList patterns
                = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            filters << parts.at(i) + QLatin1String(" (") + patterns.join(QLatin1Char(' '))
                    + QLatin1Char(')');
        }
        return filters;
    }

    // Sets the filters and selects the 1-based index the dialog held before (the first filter when
    // that index is out of range), so the dialog opens with the filter the user chose last.
    void setFilters(QFileDialog* dialog, const QStringList& filters, int filterIndex)
    {
        dialog->setNameFilters(filters);
        const int i = filterIndex >= 1 && filterIndex <= filters.size() ? filterIndex : 1;
        if (!filters.isEmpty())
            dialog->selectNameFilter(filters.at(i - 1));
    }

    // The 1-based index of the chosen filter; 0 when none is. With the details hidden the widget
    // dialog names it by its description alone (Qt 6.4), newer ones by the whole filter.
    int selectedFilterIndex(QFileDialog* dialog)
    {
        const QString chosen = dialog->selectedNameFilter();
        const QStringList filters = dialog->nameFilters();
        for (qsizetype i = 0; i < filters.size(); ++i) {
            const QString& filter = filters.at(i);
            const qsizetype details = filter.lastIndexOf(QLatin1String(" ("));
            if (chosen == filter || (details > 0 && chosen == filter.left(details)))
                return static_cast<int>(i) + 1;
        }
        return 0;
    }

    // Length in whole seconds of a local file, measured with a decode-only channel (stream, else
    // module music); 0 when neither opens. Worker threads.
    int probeLength(const QString& location)
    {
        // A CUE track: the length of its span of the image.
        if (location.contains(u'#')) {
            if (const auto cue = resolveCueTrack(location, playerCueReading(true))) {
                const CueTrackEntry* track = cue->track();
                if (!track || !cue->error.isEmpty())
                    return 0;
                const vornaudio::Handle h
                    = vornaudio::openFileSpan(QFile::encodeName(track->audioPath).toStdString(),
                        { track->startFrame, track->endFrame }, vornaudio::kDecodeOnly);
                const double seconds = h ? vornaudio::bytesToSeconds(h, vornaudio::length(h)) : 0;
                vornaudio::freeChannel(h);
                return seconds > 0 ? static_cast<int>(seconds) : 0;
            }
        }
        if (!QFileInfo(location)
                 .isFile()) // no folders, pipes or devices: they could block a decoder
            return 0;
        const QByteArray bytes = QFile::encodeName(location);
        if (bytes.contains('\0'))
            return 0;
        const std::string path = bytes.toStdString();
        vornaudio::Handle h = vornaudio::openFile(path, vornaudio::kDecodeOnly);
        if (!h)
            h = vornaudio::openModule(path, vornaudio::kDecodeOnly);
        if (!h)
            return 0;
        const double seconds = vornaudio::bytesToSeconds(h, vornaudio::length(h));
        vornaudio::freeChannel(h);
        if (!(seconds > 0))
            return 0;
        return seconds >= 2147483647.0 ? 2147483647 : static_cast<int>(seconds);
    }

    // The dialog of Add Media and Load Playlist: several files can be chosen, and a name typed
    // for a file that does not exist is taken as it is (its entry then shows the error form).
    // Qt's own dialog, since a desktop's dialog refuses such a name.
    class OpenFilesDialog : public QFileDialog {
    public:
        explicit OpenFilesDialog(QWidget* parent)
            : QFileDialog(parent)
        {
            setOption(QFileDialog::DontUseNativeDialog, true);
            setAcceptMode(QFileDialog::AcceptOpen);
            setFileMode(QFileDialog::ExistingFiles);
            // The dialog disables Open while a typed name has no file: such a name is taken.
            // Connected after the dialog's own handling of the name box, so it runs later.
            if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                connect(edit, &QLineEdit::textChanged, this, [this] { enableOpenForTypedNames(); });
            if (QPushButton* open = openButton())
                open->installEventFilter(this);
        }

        // The names chosen: the typed ones when one of them has no file (the file dialog itself
        // gives only the names it can select in its list), else the dialog's selection.
        QStringList chosenFiles() const
        {
            return typedNamesWithMissingFile() ? typedNames() : selectedFiles();
        }

        void accept() override
        {
            // The file dialog's own check would answer a missing name with "File not found".
            if (typedNamesWithMissingFile()) {
                QDialog::accept();
                return;
            }
            QFileDialog::accept();
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::EnabledChange && watched == openButton())
                enableOpenForTypedNames();
            return QFileDialog::eventFilter(watched, event);
        }

    private:
        void enableOpenForTypedNames()
        {
            QPushButton* open = openButton();
            if (open && !open->isEnabled() && typedNamesWithMissingFile())
                open->setEnabled(true);
        }

        QPushButton* openButton() const
        {
            auto* box = findChild<QDialogButtonBox*>();
            return box ? box->button(QDialogButtonBox::Open) : nullptr;
        }

        // The names in the name box, as the file dialog reads them: one name, or several each
        // in double quotes; relative to the folder shown, "~" the home folder.
        QStringList typedNames() const
        {
            const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            const QString text = edit ? edit->text() : QString();
            if (text.trimmed().isEmpty())
                return {};
            QStringList names;
            if (text.contains(QLatin1Char('"'))) {
                const QStringList tokens = text.split(QLatin1Char('"'));
                for (qsizetype i = 1; i < tokens.size(); i += 2)
                    names << tokens.at(i);
            } else {
                names << text;
            }
            const QDir folder = directory();
            QStringList paths;
            for (const QString& name : names) {
                if (name.isEmpty())
                    continue;
                if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/")))
                    paths << QDir::homePath() + name.mid(1);
                else
                    paths << QDir::cleanPath(folder.absoluteFilePath(name));
            }
            return paths;
        }

        // Typed names, none of them a folder, at least one without a file.
        bool typedNamesWithMissingFile() const
        {
            const QStringList names = typedNames();
            bool missing = false;
            for (const QString& name : names) {
                const QFileInfo info(name);
                if (info.isDir())
                    return false;
                if (!info.exists())
                    missing = true;
            }
            return missing;
        }
    };

    int probeThreads()
    {
        const unsigned n = std::thread::hardware_concurrency();
        return static_cast<int>(std::clamp(n, 2u, 8u));
    }

    // The rows whose location is in neither existing nor an earlier row (exact comparison): the
    // music folder's duplicate test.
    QList<AddedRow> withoutDuplicateRows(const QList<AddedRow>& rows, const QStringList& existing)
    {
        QSet<QString> seen(existing.cbegin(), existing.cend());
        QList<AddedRow> out;
        out.reserve(rows.size());
        for (const AddedRow& row : rows) {
            if (seen.contains(row.location))
                continue;
            seen.insert(row.location);
            out.append(row);
        }
        return out;
    }

} // namespace

// ---- background jobs
// -------------------------------------------------------------------------------
//
// One job runs at a time on its own thread; the others wait in order. A job's work() runs on the
// worker thread and keeps its result in the job's own captures; finish(cancelled) runs on the
// main thread afterwards (also for a cancelled job, so that callers waiting for it hear of it).

struct JobState {
    // Written by the worker, read by the main thread's progress display.
    WalkControl walk;
    LengthProgress lengths;
    std::atomic<bool> cancel { false };
    int total = 0; // 0: unknown (a walk or a download)
};

struct Job {
    QString label;
    int total = 0;
    std::function<void(JobState&)> work; // worker thread
    std::function<void(bool cancelled)> finish; // main thread
    bool addsToList = false; // a walk or download whose result is appended to the playlist
};

struct PlaylistCommands::Impl {
    // main thread
    std::deque<Job> pending;
    Job current;
    std::shared_ptr<JobState> state;
    std::thread worker;
    bool running = false;
    quint64 generation = 0;
    QTimer progressTimer;
    QElapsedTimer runningFor;
    QPointer<QProgressDialog> progress;

    QPointer<OpenFilesDialog> openDialog;
    QPointer<QFileDialog> saveDialog;
    int openFilterIndex = 1;
    int saveFilterIndex = 1;

    RecentHistory history;
};

PlaylistCommands::PlaylistCommands(PlaylistState& model, QWidget* window, QMenu* historyMenu,
    PlayEntryFn playEntry, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
    , model_(model)
    , window_(window)
    , historyMenu_(historyMenu)
    , playEntry_(std::move(playEntry))
{
    d->progressTimer.setInterval(100);
    connect(&d->progressTimer, &QTimer::timeout, this, [this] { updateProgress(); });
}

PlaylistCommands::~PlaylistCommands()
{
    cancelAll();
    delete d->progress;
    delete d->openDialog;
    delete d->saveDialog;
}

void PlaylistCommands::setHistoryMenuAction(QAction* historyMenuItem) { historyMenuItem_ = historyMenuItem; }

void PlaylistCommands::enqueue(QString label, int total, std::function<void(JobState&)> work,
    std::function<void(bool)> finish, bool addsToList)
{
    d->pending.push_back(
        { std::move(label), total, std::move(work), std::move(finish), addsToList });
    if (!d->running) {
        emit busyChanged(true);
        startNext();
    }
}

void PlaylistCommands::startNext()
{
    if (d->pending.empty()) {
        d->running = false;
        d->progressTimer.stop();
        if (d->progress) {
            d->progress->hide();
            d->progress->deleteLater();
        }
        emit busyChanged(false);
        return;
    }
    d->current = std::move(d->pending.front());
    d->pending.pop_front();
    d->state = std::make_shared<JobState>();
    d->state->total = d->current.total;
    d->running = true;
    const quint64 generation = ++d->generation;
    d->runningFor.start();
    d->progressTimer.start();
    auto state = d->state;
    auto work = d->current.work;
    d->worker = std::thread([this, state, work, generation] {
        work(*state);
        // Back to the main thread; dropped if this object is gone (it joins before that).
        QMetaObject::invokeMethod(
            this, [this, generation] { jobDone(generation); }, Qt::QueuedConnection);
    });
}

void PlaylistCommands::jobDone(quint64 generation)
{
    if (!d->running || generation != d->generation)
        return; // already finished by cancelAll
    if (d->worker.joinable())
        d->worker.join();
    const bool cancelled = d->state->cancel.load();
    Job job = std::move(d->current);
    d->current = {};
    if (job.finish)
        job.finish(cancelled);
    startNext();
}

void PlaylistCommands::updateProgress()
{
    if (!d->running || !d->state)
        return;
    if (!d->progress) {
        if (d->runningFor.elapsed() < 300)
            return;
        auto* dialog = new QProgressDialog(window_);
        dialog->setObjectName(QStringLiteral("PlaylistProgress"));
        dialog->setWindowModality(Qt::NonModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setMinimumDuration(0);
        connect(dialog, &QProgressDialog::canceled, this, [this] {
            if (d->state) {
                d->state->cancel = true;
                d->state->walk.cancel = true;
                d->state->lengths.cancel = true;
            }
        });
        d->progress = dialog;
    }
    const JobState& s = *d->state;
    const qint64 count = s.walk.found.load() + s.lengths.done.load();
    d->progress->setWindowTitle(QStringLiteral("Vorn Player"));
    if (s.total > 0) {
        d->progress->setRange(0, s.total);
        d->progress->setValue(static_cast<int>(std::min<qint64>(count, s.total)));
        d->progress->setLabelText(
            QStringLiteral("%1 %2 / %3").arg(d->current.label).arg(count).arg(s.total));
    } else {
        d->progress->setRange(0, 0);
        d->progress->setLabelText(QStringLiteral("%1 %2").arg(d->current.label).arg(count));
    }
    if (!d->progress->isVisible())
        d->progress->show();
}

bool PlaylistCommands::busy() const { return d->running || !d->pending.empty(); }

void PlaylistCommands::cancelAll()
{
    std::deque<Job> dropped;
    dropped.swap(d->pending);
    if (d->running) {
        d->state->cancel = true;
        d->state->walk.cancel = true;
        d->state->lengths.cancel = true;
        if (d->worker.joinable())
            d->worker.join();
        ++d->generation; // the queued completion of that worker is ignored
        Job job = std::move(d->current);
        d->current = {};
        d->running = false;
        if (job.finish)
            job.finish(true);
    }
    for (Job& job : dropped) {
        if (job.finish)
            job.finish(true);
    }
    if (d->progressTimer.isActive() || d->progress) {
        d->progressTimer.stop();
        if (d->progress) {
            d->progress->hide();
            d->progress->deleteLater();
        }
        emit busyChanged(false);
    }
}

void PlaylistCommands::cancelAdding()
{
    std::deque<Job> dropped;
    std::deque<Job> kept;
    for (Job& job : d->pending)
        (job.addsToList ? dropped : kept).push_back(std::move(job));
    d->pending.swap(kept);
    const bool stopRunning = d->running && d->current.addsToList;
    if (stopRunning) {
        d->state->cancel = true;
        d->state->walk.cancel = true;
        d->state->lengths.cancel = true;
        if (d->worker.joinable())
            d->worker.join();
        ++d->generation; // the queued completion of that worker is ignored
        dropped.push_front(std::move(d->current));
        d->current = {};
        d->running = false;
    }
    for (Job& job : dropped) {
        if (job.finish)
            job.finish(true);
    }
    // A save that waited behind the cancelled job starts now; with none the progress ends.
    if (stopRunning && !d->running)
        startNext();
}

bool PlaylistCommands::addingQueued() const
{
    if (d->running && d->current.addsToList)
        return true;
    return std::any_of(
        d->pending.begin(), d->pending.end(), [](const Job& job) { return job.addsToList; });
}

bool PlaylistCommands::waitIdle(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (busy() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !busy();
}

// ---- shared helpers
// ----------------------------------------------------------------------------------

void PlaylistCommands::showError(const QString& text)
{
    QMessageBox::critical(window_, QStringLiteral("Vorn Player"), text);
}

void PlaylistCommands::writeLastPlayed(const QString& path, bool quiet)
{
    try {
        writeSetting(setting::lastPlayed, path);
    } catch (const SettingsWriteError& e) {
        if (!quiet)
            showError(e.message());
    }
}

void PlaylistCommands::replacePlaylist(
    const QStringList& paths, const QStringList& texts, const QString& file)
{
    // Walks and downloads given before the load would add to the list it replaces.
    cancelAdding();
    if (namesCueTracks(paths)) {
        // A ".cue" line stands for the sheet's tracks; a track's row shows its sheet text.
        const QList<AddedRow> rows = rowsForPlaylistLines(paths, texts, playerCueReading(false));
        QStringList locations, rowTexts, sheetTexts;
        splitRows(rows, locations, rowTexts, sheetTexts);
        model_.replaceAll(locations, rowTexts);
        model_.setSheetTexts(0, sheetTexts);
        model_.setShufflePool(locations);
    } else {
        // The common list names no sheet: its lines are the entries as they stand, with no
        // copy of a row per line (a remembered list may hold a million).
        model_.replaceAll(paths, texts);
        model_.setShufflePool(paths);
    }
    writeLastPlayed(file, false);
    model_.setCurrentIndex(-1);
    model_.refreshEntryTexts();
}

void PlaylistCommands::splitRows(
    const QList<AddedRow>& rows, QStringList& locations, QStringList& texts, QStringList& sheetTexts)
{
    locations.reserve(rows.size());
    texts.reserve(rows.size());
    sheetTexts.reserve(rows.size());
    for (const AddedRow& row : rows) {
        locations.append(row.location);
        texts.append(row.text);
        sheetTexts.append(row.keepsText ? row.text : QString());
    }
}

void PlaylistCommands::appendRows(const QList<AddedRow>& rows)
{
    if (rows.isEmpty())
        return;
    QStringList locations, texts, sheetTexts;
    splitRows(rows, locations, texts, sheetTexts);
    const int first = model_.count();
    model_.appendMany(locations, texts);
    model_.setSheetTexts(first, sheetTexts);
    model_.appendToShufflePool(locations);
}

int PlaylistCommands::appendFileRows(const QStringList& paths)
{
    // The setting is read only when a file could hold a sheet of its own.
    const bool embedded = std::any_of(paths.cbegin(), paths.cend(), mayHoldEmbeddedCue)
        && embeddedCueWanted();
    const QList<AddedRow> rows = rowsForAddedFiles(paths, playerCueReading(embedded));
    QStringList locations, texts, sheetTexts;
    splitRows(rows, locations, texts, sheetTexts);
    const int first = model_.count();
    model_.appendMany(locations, texts);
    model_.setSheetTexts(first, sheetTexts);
    return static_cast<int>(rows.size());
}

void PlaylistCommands::rereadSheetTexts(const QString& sheetPath)
{
    const QString prefix = sheetPath + u'#';
    QStringList tracks;
    QList<int> rowsOfTracks;
    for (int i = 0; i < model_.count(); ++i) {
        if (model_.path(i).startsWith(prefix)) {
            tracks << model_.path(i);
            rowsOfTracks << i;
        }
    }
    if (tracks.isEmpty())
        return;
    const QList<AddedRow> rows = rowsForPlaylistLines(tracks, {}, playerCueReading(false));
    for (qsizetype k = 0; k < rows.size() && k < rowsOfTracks.size(); ++k)
        model_.setSheetTexts(rowsOfTracks[k], { rows[k].text });
}

void PlaylistCommands::appendFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    appendRows(rowsForAddedFiles(paths, playerCueReading(embeddedCueWanted())));
}

// ---- readers
// -----------------------------------------------------------------------------------------

bool PlaylistCommands::loadOwnPlaylist(const QString& path)
{
    const auto read = readOwnPlaylist(path);
    if (!read) {
        showError(read.error);
        return false;
    }
    replacePlaylist(read.value, {}, path);
    return true;
}

bool PlaylistCommands::loadM3uPlaylist(const QString& path)
{
    const auto read = readM3U(path);
    if (!read) {
        showError(read.error);
        return false;
    }
    replacePlaylist(read.value, {}, path);
    return true;
}

bool PlaylistCommands::loadPlsPlaylist(const QString& path)
{
    const PlsPlaylist pls = readPls(path); // a missing file is an empty playlist
    replacePlaylist(pls.files, pls.titles, path);
    return true;
}

bool PlaylistCommands::loadByReader(const QString& path, bool remembered)
{
    switch (playlistReaderFor(path, remembered)) {
    case PlaylistReader::Own:
        loadOwnPlaylist(path);
        return true;
    case PlaylistReader::M3U:
        loadM3uPlaylist(path);
        return true;
    case PlaylistReader::Pls:
        loadPlsPlaylist(path);
        return true;
    case PlaylistReader::None:
        break;
    }
    return false;
}

bool PlaylistCommands::openPlaylistFile(const QString& path) { return loadByReader(path, false); }

void PlaylistCommands::restoreRememberedPlaylist()
{
    const QString p = readSetting(setting::lastPlayed);
    const QFileInfo info(p);
    if (p.isEmpty() || !info.exists() || info.isDir()) {
        model_.replaceAll({}, {});
        model_.setShufflePool({});
        return;
    }
    loadByReader(p, true);
}

// ---- writers
// -----------------------------------------------------------------------------------------

bool PlaylistCommands::saveOwnPlaylist(const QString& path)
{
    if (!writeOwnPlaylist(path, model_.entryPaths()))
        return false;
    writeLastPlayed(path, true);
    return true;
}

void PlaylistCommands::saveWithLengths(
    const QString& path, bool pls, std::function<void(bool)> done)
{
    const QStringList locations = model_.entryPaths();
    auto result = std::make_shared<Result<bool>>(Result<bool>::failure(QString()));
    enqueue(
        QStringLiteral("Measuring"), static_cast<int>(locations.size()),
        [locations, path, pls, result](JobState& state) {
            const std::vector<int> lengths
                = measureLengths(locations, probeLength, probeThreads(), &state.lengths);
            if (state.lengths.cancel.load())
                return;
            // A whole sheet in order is written as the sheet, which other players read.
            const PlaylistLines lines = withWholeSheets(locations, lengths, [](const QString& sheet) {
                const auto read = readCueSheet(sheet, playerCueReading(false).encodingOf(sheet));
                return read ? static_cast<int>(read.value.tracks.size()) : 0;
            });
            *result = pls ? writePls(path, lines.locations, lines.lengths)
                          : writeM3U(path, lines.locations, lines.lengths);
        },
        [this, path, locations, result, done = std::move(done)](bool cancelled) {
            bool ok = false;
            if (!cancelled) {
                if (result->ok) {
                    // Edited meanwhile: the remembered playlist holds the newer list (or a
                    // loaded file is named), and restoring the saved file would lose the edits.
                    if (model_.entryPaths() == locations)
                        writeLastPlayed(path, false);
                    ok = true;
                } else {
                    showError(result->error);
                }
            }
            if (done)
                done(ok);
        },
        false);
}

void PlaylistCommands::saveM3uPlaylist(const QString& path, std::function<void(bool)> done)
{
    saveWithLengths(path, false, std::move(done));
}

void PlaylistCommands::savePlsPlaylist(const QString& path, std::function<void(bool)> done)
{
    saveWithLengths(path, true, std::move(done));
}

// ---- history
// -----------------------------------------------------------------------------------------

void PlaylistCommands::rebuildHistoryMenu(const std::vector<HistoryItem>& items)
{
    if (!historyMenu_)
        return;
    // Old items go later: one of them may be the item whose click is being handled.
    for (QAction* a : historyMenu_->actions()) {
        historyMenu_->removeAction(a);
        if (a->parent() == historyMenu_)
            a->deleteLater();
    }
    for (const HistoryItem& item : items) {
        auto* a = new QAction(RecentHistory::caption(item), historyMenu_);
        connect(a, &QAction::triggered, this, &PlaylistCommands::openHistoryItem);
        historyMenu_->addAction(a);
    }
    if (items.empty()) {
        auto* empty = new QAction(langText(lang::historyEmpty), historyMenu_);
        empty->setEnabled(false);
        historyMenu_->addAction(empty);
    }
    historyMenu_->addSeparator();
    auto* clear = new QAction(langText(lang::clearHistory), historyMenu_);
    connect(clear, &QAction::triggered, this, &PlaylistCommands::clearHistory);
    historyMenu_->addAction(clear);
}

void PlaylistCommands::loadHistory()
{
    QStringList stored;
    for (int n = 1; n <= kHistoryShown; ++n)
        stored << readSetting(setting::history, QString::number(n));
    const auto items = d->history.load(stored);
    historyList_ = d->history.list();
    rebuildHistoryMenu(items);
}

void PlaylistCommands::addToHistory(const QString& path)
{
    const auto items = d->history.add(path);
    historyList_ = d->history.list();
    rebuildHistoryMenu(items);
    try {
        for (const HistoryItem& item : items)
            writeSetting(setting::history, QString::number(item.number), item.path);
    } catch (const SettingsWriteError& e) {
        showError(e.message());
    }
}

void PlaylistCommands::clearHistory()
{
    d->history.clear();
    historyList_.clear();
    rebuildHistoryMenu({});
    try {
        for (int n = 1; n <= kHistoryShown; ++n)
            writeSetting(setting::history, QString::number(n), QString());
    } catch (const SettingsWriteError& e) {
        showError(e.message());
    }
}

void PlaylistCommands::openHistoryItem()
{
    auto* item = qobject_cast<QAction*>(sender());
    if (!item)
        return;
    const QString path = RecentHistory::pathFromCaption(item->text());
    addToHistory(path);
    openPlaylistFile(path);
}

void PlaylistCommands::applyHistoryOption(bool checked)
{
    if (historyMenuItem_)
        historyMenuItem_->setVisible(checked);
}

// ---- dialogs
// -----------------------------------------------------------------------------------------

QFileDialog* PlaylistCommands::openDialog()
{
    if (!d->openDialog) {
        d->openDialog = new OpenFilesDialog(window_);
        d->openDialog->setObjectName(QStringLiteral("OpenDialog1"));
        d->openDialog->setOption(QFileDialog::ReadOnly, false);
        d->openDialog->setOption(QFileDialog::HideNameFilterDetails, true);
        d->openDialog->setSizeGripEnabled(true);
    }
    return d->openDialog;
}

QFileDialog* PlaylistCommands::saveDialog()
{
    if (!d->saveDialog) {
        d->saveDialog = new QFileDialog(window_);
        d->saveDialog->setObjectName(QStringLiteral("SaveDialog1"));
        d->saveDialog->setAcceptMode(QFileDialog::AcceptSave);
        d->saveDialog->setFileMode(QFileDialog::AnyFile);
        d->saveDialog->setOption(QFileDialog::DontConfirmOverwrite, true);
        d->saveDialog->setOption(QFileDialog::HideNameFilterDetails, true);
        // The extension of the chosen file type is appended to a name typed without one.
        connect(d->saveDialog, &QFileDialog::filterSelected, d->saveDialog,
            [dialog = d->saveDialog.data()] {
                static const char* const suffixes[] = { "vpl", "m3u", "pls" };
                const int i = selectedFilterIndex(dialog);
                if (i >= 1 && i <= 3)
                    dialog->setDefaultSuffix(QLatin1String(suffixes[i - 1]));
            });
    }
    return d->saveDialog;
}

QString PlaylistCommands::chooseFolder(const QString& caption)
{
    QFileDialog dialog(window_, caption);
    dialog.setObjectName(QStringLiteral("FolderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// ---- adding
// --------------------------------------------------------------------------------------------

void PlaylistCommands::addMedia()
{
    QFileDialog* dialog = openDialog();
    dialog->setWindowTitle(langText(lang::addMedia));
    setFilters(dialog,
        nameFilters(langText(lang::allSupportedTypes)
            + QLatin1String(
                "|*.mp3;*.mp2;*.mp1;*.ogg;*.wma;*.flac;*.wav;*.m4a;*.m4p;*.m4v;*.aac;*.xm;*.it;*."
                "s3m;"
                "*.mod;*.mtm;*.umx;*.mo3;*.aif;*.iff;*.aiff;*.ac3;*.ape;*.mpc;*.ofr;*.spx;*.opus;*.tta;"
                "*.wv;*.wvc;*.fla;*.cue;|")
            + langText(lang::allFiles) + QLatin1String("|*.*")),
        d->openFilterIndex);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    d->openFilterIndex = selectedFilterIndex(dialog);
    if (!accepted)
        return;
    const QStringList names = d->openDialog ? d->openDialog->chosenFiles() : QStringList();
    if (names.isEmpty())
        return;
    if (addingQueued()) {
        // After the walks and downloads given before, so that entries arrive in command order.
        enqueue(
            QString(), 0, [](JobState&) {},
            [this, names](bool cancelled) {
                if (!cancelled)
                    appendChosenMedia(names);
            },
            true);
        return;
    }
    appendChosenMedia(names);
}

void PlaylistCommands::appendChosenMedia(const QStringList& names)
{
    const bool wasEmpty = model_.count() == 0;
    appendFiles(names);
    if (wasEmpty)
        model_.refreshEntryTexts();
    model_.saveRememberedPlaylist();
}

void PlaylistCommands::newPlaylist()
{
    cancelAdding();
    model_.clearAll();
    model_.saveRememberedPlaylist();
}

void PlaylistCommands::walkAndAppend(const QString& label,
    std::function<QList<AddedRow>(WalkControl&)> walk, bool musicFolder,
    std::function<void()> after)
{
    auto found = std::make_shared<QList<AddedRow>>();
    enqueue(
        label, 0, [walk = std::move(walk), found](JobState& state) { *found = walk(state.walk); },
        [this, found, musicFolder, after = std::move(after)](bool cancelled) {
            if (cancelled)
                return;
            // The duplicate test runs against the playlist as it is now, not as it was when
            // the walk started.
            appendRows(musicFolder ? withoutDuplicateRows(*found, model_.entryPaths()) : *found);
            if (after)
                after();
            model_.saveRememberedPlaylist();
        },
        true);
}

void PlaylistCommands::addDirectory()
{
    const QString folder = chooseFolder(langText(lang::selectDirectory));
    if (folder.isEmpty())
        return;
    walkAndAppend(QStringLiteral("Files found:"), walkFolder(folder), false, {});
}

// A folder walk with its sheets' tracks in place of the sheets and their images. The settings
// are read here, on the main thread; the walk runs on the job's worker.
std::function<QList<AddedRow>(WalkControl&)> PlaylistCommands::walkFolder(const QString& folder)
{
    return [folder, reading = playerCueReading(false)](WalkControl& c) {
        return rowsForFolderWalk(scanFolder(folder, &c), reading);
    };
}

void PlaylistCommands::addDroppedItems(const QStringList& names, std::function<void()> done)
{
    walkAndAppend(
        QStringLiteral("Files found:"),
        [names, walked = playerCueReading(false), single = playerCueReading(embeddedCueWanted())](
            WalkControl& c) {
            QList<AddedRow> all;
            for (const QString& n : names) {
                if (c.cancel.load())
                    break;
                // A dropped file is added by itself (a sheet it holds opens as its tracks); a
                // dropped folder is walked.
                const QStringList found = scanDroppedItem(n, &c);
                all << (QFileInfo(n).isDir() ? rowsForFolderWalk(found, walked)
                                              : rowsForAddedFiles(found, single));
            }
            return all;
        },
        false, std::move(done));
}

bool PlaylistCommands::acceptsDrop(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    for (const QUrl& url : mime->urls()) {
        const QString scheme = url.scheme().toLower();
        if (url.isLocalFile() || scheme == QLatin1String("http") || scheme == QLatin1String("https")
            || scheme == QLatin1String("ftp"))
            return true;
    }
    return false;
}

void PlaylistCommands::dropMimeData(const QMimeData* mime)
{
    if (!mime)
        return;
    // Local names and web addresses in the order dropped: runs of local names are walked
    // together, each address is added as by Add URL.
    QStringList locals;
    auto flushLocals = [&] {
        if (!locals.isEmpty())
            addDroppedItems(locals);
        locals.clear();
    };
    bool any = false;
    for (const QUrl& url : mime->urls()) {
        const QString scheme = url.scheme().toLower();
        if (url.isLocalFile()) {
            locals << url.toLocalFile();
            any = true;
        } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")
            || scheme == QLatin1String("ftp")) {
            flushLocals();
            addUrlText(url.toString(QUrl::FullyEncoded));
            any = true;
        }
    }
    flushLocals();
    if (!any)
        model_.saveRememberedPlaylist();
}

void PlaylistCommands::openMusicFolder()
{
    const QString folder = chooseFolder(langText(lang::selectMusicFolder));
    if (folder.isEmpty())
        return;
    walkAndAppend(QStringLiteral("Files found:"), walkFolder(folder), true,
        [folder] {
            try {
                writeSetting(setting::musicFolder, folder);
            } catch (const SettingsWriteError&) {
                // ignored, as the remembered playlist's failures are
            }
        });
}

void PlaylistCommands::refreshMusicFolder()
{
    const QString folder = readSetting(setting::musicFolder);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    walkAndAppend(QStringLiteral("Files found:"), walkFolder(folder), true, {});
}

void PlaylistCommands::addUrl()
{
    bool ok = false;
    const QString text = QInputDialog::getText(window_, langText(lang::openUrlTitle),
        langText(lang::openUrlPrompt), QLineEdit::Normal, QString(), &ok);
    addUrlText(ok ? text : QString());
}

void PlaylistCommands::addUrlText(const QString& text, std::function<void()> done)
{
    if (text.isEmpty()) {
        model_.saveRememberedPlaylist();
        if (done)
            done();
        return;
    }
    if (fileExtension(text) != QLatin1String(".pls")) {
        // Appended in turn with the background jobs, so that a drop keeps its order.
        enqueue(
            QString(), 0, [](JobState&) {},
            [this, text, done = std::move(done)](bool cancelled) {
                if (!cancelled)
                    model_.append(text, text);
                model_.saveRememberedPlaylist();
                if (done)
                    done();
            },
            true);
        return;
    }
    const QString file = appDir() + QStringLiteral("URL.tmp");
    DownloadOptions options;
    options.proxy = readSetting(setting::proxy);
    const int timeout = vornaudio::option(vornaudio::Option::NetTimeoutMs);
    if (timeout > 0) {
        options.connectTimeoutMs = timeout;
        options.stallTimeoutMs = timeout;
    }
    auto downloaded = std::make_shared<bool>(false);
    enqueue(
        QStringLiteral("Downloading"), 0,
        [text, file, options, downloaded](JobState& state) mutable {
            options.cancel = &state.cancel;
            QString error;
            *downloaded = downloadUrlToFile(text, file, options, &error);
            if (!*downloaded)
                qCInfo(lcPlaylistCommands) << "Add URL download failed:" << error;
        },
        [this, text, file, downloaded, done = std::move(done)](bool cancelled) {
            if (!cancelled) {
                if (!*downloaded) {
                    QMessageBox::information(window_, QStringLiteral("Vorn Player"),
                        langText(lang::unableToAddStream));
                } else {
                    // Relative locations are relative to the address the list came from.
                    const PlsPlaylist pls = readPls(file, text);
                    model_.appendMany(pls.files, pls.titles); // not put in the shuffle pool
                    QFile::remove(file);
                }
            }
            model_.saveRememberedPlaylist();
            if (done)
                done();
        },
        true);
}

// ---- Playlist submenu
// -------------------------------------------------------------------------------

void PlaylistCommands::loadPlaylist()
{
    QFileDialog* dialog = openDialog();
    dialog->setWindowTitle(langText(lang::loadPlaylist));
    setFilters(dialog,
        nameFilters(langText(lang::allSupportedTypes)
            + QLatin1String("|*.vpl;*.m3u;*.m3u8;*.pls")),
        d->openFilterIndex);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    d->openFilterIndex = selectedFilterIndex(dialog);
    const QStringList names = d->openDialog ? d->openDialog->chosenFiles() : QStringList();
    if (!accepted || names.isEmpty())
        return;
    const QString path = names.first();
    if (openPlaylistFile(path))
        addToHistory(path);
}

void PlaylistCommands::savePlaylist()
{
    QFileDialog* dialog = saveDialog();
    dialog->setWindowTitle(langText(lang::savePlaylist));
    setFilters(dialog,
        nameFilters(QStringLiteral(
            "Vorn Playlist (*.VPL)|*.vpl|M3U Playlist (*.M3U)|*.m3u|PLS Playlist (*.PLS)|*.pls")),
        d->saveFilterIndex);
    static const char* const suffixes[] = { "vpl", "m3u", "pls" };
    dialog->setDefaultSuffix(QLatin1String(suffixes[std::clamp(d->saveFilterIndex, 1, 3) - 1]));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    const int type = selectedFilterIndex(dialog);
    d->saveFilterIndex = type;
    if (!accepted || dialog->selectedFiles().isEmpty())
        return;
    const QString path = dialog->selectedFiles().first();
    switch (type) {
    case 2:
        saveM3uPlaylist(path, [this, path](bool ok) {
            if (ok)
                addToHistory(path);
        });
        break;
    case 3:
        savePlsPlaylist(path, [this, path](bool ok) {
            if (ok)
                addToHistory(path);
        });
        break;
    default:
        saveOwnPlaylist(path);
        addToHistory(path);
        break;
    }
}

} // namespace vorn
