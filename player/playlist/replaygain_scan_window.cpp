/*
 * Runs a ReplayGain scan from a non-modal dialog and shows its progress, then its result. The
 * constructor filters the paths, builds the widgets, hands the engine its callbacks and starts the
 * scan last. Worker wake-ups and a half-second timer both lead to refresh, which reads a progress
 * snapshot on the main thread and switches to the summary once the scan reports its end. From then
 * on finished_ turns refresh into a no-op and lets the button and reject close the window; before
 * that they only cancel. Workers touch the window solely through the playing path, under its
 * mutex, and the atomic refresh flag.
 */
#include "replaygain_scan_window.h"

#include "core/entry_text.h"
#include "core/lang_text.h"
#include "core/language_keys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace vorn {

QString scanTimeText(double seconds)
{
    // Written as a negated comparison so that NaN, which fails every comparison, is caught here
    // too; infinity needs the second test.
    if (!(seconds >= 0) || !std::isfinite(seconds))
        return QStringLiteral("--:--");
    // Rounding comes before the choice of format, so 3599.6 becomes 3600 and shows as "1:00:00",
    // not "60:00". 75.4 gives "1:15" and 3725 gives "1:02:05".
    const long long s = std::llround(seconds);
    const QLatin1Char zero('0');
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3").arg(s / 3600).arg((s / 60) % 60, 2, 10, zero).arg(s % 60, 2, 10, zero);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, zero);
}

QString ReplayGainScanWindow::reasonText(vornaudio::ScanIssue issue)
{
    using vornaudio::ScanIssue;
    // No default label, so compilers can warn when a new issue has no text; the return after the
    // switch covers values outside the enum.
    switch (issue) {
    case ScanIssue::None:
        return {};
    case ScanIssue::Cancelled:
        return langText(lang::scanCancelled);
    case ScanIssue::ModuleExcluded:
        return langText(lang::scanModuleExcluded);
    case ScanIssue::ChangedSinceMeasured:
        return langText(lang::scanChanged);
    case ScanIssue::Missing:
        return langText(lang::scanMissing);
    case ScanIssue::CannotDecode:
        return langText(lang::scanCannotDecode);
    case ScanIssue::ReadOnly:
        return langText(lang::scanReadOnly);
    case ScanIssue::NoTagFormat:
        return langText(lang::scanNoTagFormat);
    case ScanIssue::WriteFailed:
        return langText(lang::scanWriteFailed);
    }
    return {};
}

ReplayGainScanWindow::ReplayGainScanWindow(const QStringList& paths, bool albumsByFolder, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ReplayGainScanWindow"));
    setWindowTitle(langText(lang::scanReplayGain));
    setModal(false);

    QSet<QString> seen;
    for (const QString& p : paths) {
        // Duplicates are found by exact string comparison; the first occurrence keeps its place in
        // the order.
        if (p.isEmpty() || hasScheme(p) || seen.contains(p))
            continue;
        seen.insert(p);
        paths_.append(p);
    }

    auto* layout = new QVBoxLayout(this);
    filesDone_ = new QLabel(this);
    bar_ = new QProgressBar(this);
    // A range of 0 to 0 would turn the bar into a busy indicator, so an empty list still gets a
    // maximum of 1.
    bar_->setRange(0, std::max<int>(1, static_cast<int>(paths_.size())));
    bar_->setValue(0);
    currentCaption_ = new QLabel(langText(lang::scanCurrentFile), this);
    currentFile_ = new QLabel(this);
    // Without this, QLabel guesses the format and could read markup characters in a file name as
    // rich text.
    currentFile_->setTextFormat(Qt::PlainText);
    currentFile_->setWordWrap(true);
    currentFile_->setMinimumWidth(420);
    timeLeft_ = new QLabel(this);
    summary_ = new QLabel(this);
    summary_->setVisible(false);
    problems_ = new QPlainTextEdit(this);
    problems_->setReadOnly(true);
    problems_->setVisible(false);
    button_ = new QPushButton(langText(lang::scanCancel), this);
    layout->addWidget(filesDone_);
    layout->addWidget(bar_);
    layout->addWidget(currentCaption_);
    layout->addWidget(currentFile_);
    layout->addWidget(timeLeft_);
    layout->addWidget(summary_);
    layout->addWidget(problems_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button_);
    layout->addLayout(buttons);
    // While the scan runs the button only requests the stop; the dialog stays open until refresh
    // sees the end and showSummary makes this the closing button.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (finished_)
            accept();
        else if (scan_)
            scan_->cancel();
    });

    vornaudio::ScanOptions options;
    options.grouping = albumsByFolder ? vornaudio::AlbumGrouping::ByFolder : vornaudio::AlbumGrouping::ByTagAndFolder;
    options.background = true;
    // Called from the scan's workers, hence the lock shared with setPlayingPath. Paths are
    // compared byte for byte in UTF-8, so both sides must spell a file the same way.
    options.isPlaying = [this](const std::string& path) {
        QMutexLocker lock(&playingMutex_);
        return !playingPath_.empty() && playingPath_ == path;
    };
    std::vector<std::string> files;
    files.reserve(static_cast<std::size_t>(paths_.size()));
    for (const QString& p : std::as_const(paths_))
        files.push_back(p.toStdString());
    // Any thread: one queued refresh at a time.
    auto wake = [this] {
        // exchange returns the old value, so of several workers waking at once only the one that
        // finds false posts. The queued call runs refresh on the window's thread, as widgets
        // require.
        if (!refreshPosted_.exchange(true))
            QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    };
    scan_ = std::make_unique<vornaudio::ReplayGainScan>(std::move(files), std::move(options), wake);

    // The time left moves between the files' starts and ends too.
    clock_ = new QTimer(this);
    clock_->setInterval(500);
    connect(clock_, &QTimer::timeout, this, [this] { refresh(); });
    clock_->start();
    // Fills the labels before any worker runs, so the window does not open blank.
    refresh();
    scan_->start();
}

ReplayGainScanWindow::~ReplayGainScanWindow()
{
    if (scan_) {
        // The callbacks capture this, so the workers must have stopped before any member goes. The
        // mutex and the playing path are declared after scan_ and would be destroyed before it,
        // which is why the wait stands here and is not left to scan_'s own destruction.
        scan_->cancel();
        scan_->wait();
    }
}

void ReplayGainScanWindow::setPlayingPath(const QString& path)
{
    QMutexLocker lock(&playingMutex_);
    playingPath_ = path.toStdString();
}

std::vector<vornaudio::ScanFileReport> ReplayGainScanWindow::reports() const
{
    return scan_ ? scan_->reports() : std::vector<vornaudio::ScanFileReport> {};
}

void ReplayGainScanWindow::refresh()
{
    // Cleared before the progress is read: a wake arriving during the read then posts another
    // refresh, and its change is not lost.
    refreshPosted_.store(false);
    if (finished_ || !scan_)
        return;
    const vornaudio::ScanProgress p = scan_->progress();
    filesDone_->setText(langText(lang::scanFilesDone).arg(p.filesDone).arg(p.filesTotal));
    bar_->setValue(static_cast<int>(p.filesDone));
    QStringList current;
    for (const std::string& f : p.current)
        current.append(QString::fromStdString(f));
    // Several files can be in work at once; each gets its own line.
    currentFile_->setText(current.join(QLatin1Char('\n')));
    timeLeft_->setText(langText(lang::scanTimeLeft).arg(scanTimeText(p.secondsLeft)));
    if (p.finished)
        showSummary();
}

void ReplayGainScanWindow::showSummary()
{
    // Set first, so a refresh still queued returns early and neither the summary nor scanFinished
    // comes twice.
    finished_ = true;
    clock_->stop();
    // Reports are read only after the workers have ended, so the counts below are final.
    scan_->wait();
    int scanned = 0;
    int skipped = 0;
    int failed = 0;
    QStringList lines;
    for (const vornaudio::ScanFileReport& r : scan_->reports()) {
        if (r.issue == vornaudio::ScanIssue::None) {
            ++scanned;
            continue;
        }
        // The conditional picks which counter to raise: issues the engine does not class as
        // failures count as skipped.
        ++(vornaudio::isFailure(r.issue) ? failed : skipped);
        QString line = QString::fromStdString(r.path) + QStringLiteral(": ") + reasonText(r.issue);
        if (!r.detail.empty())
            line += QStringLiteral(" (") + QString::fromStdString(r.detail) + QLatin1Char(')');
        lines.append(line);
    }
    // Fills the bar even after a cancelled scan or an empty list, where the count of files done
    // may not reach the maximum.
    bar_->setValue(bar_->maximum());
    currentCaption_->setVisible(false);
    currentFile_->setVisible(false);
    timeLeft_->setVisible(false);
    summary_->setText(langText(lang::scanSummary).arg(scanned).arg(skipped).arg(failed));
    summary_->setVisible(true);
    problems_->setPlainText(lines.join(QLatin1Char('\n')));
    problems_->setVisible(!lines.isEmpty());
    button_->setText(langText(lang::scanClose));
    emit scanFinished();
}

void ReplayGainScanWindow::reject()
{
    // Closing while it runs cancels; the window stays until the workers have stopped, then
    // shows what was done.
    if (!finished_ && scan_) {
        // Escape and the title bar's close button arrive here through QDialog as well. The call
        // returns without closing, and a second one after the summary takes the path below.
        scan_->cancel();
        return;
    }
    QDialog::reject();
}

} // namespace vorn
