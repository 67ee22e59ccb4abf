// The ReplayGain scan of playlist entries and its window: files done, the files being measured,
// the time left and Cancel while it runs; at the end how many files were scanned, skipped and
// failed, with the path and reason of each one that was not. The scan itself runs on the
// engine's workers (one per core, below playback's priority); files are grouped into albums by
// album tag and folder, or by folder alone with ScanAlbumsByFolder=1 in [settings]. Closing
// the window cancels a scan that still runs (albums whose tags are being written are finished
// whole). Main thread.
#pragma once

#include <QDialog>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

#include "vornaudio/replaygain_scan.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vorn {

class ReplayGainScanWindow : public QDialog {
    Q_OBJECT
public:
    // Starts scanning paths at once (local files; locations with a scheme are left out, a file
    // given twice is scanned once).
    ReplayGainScanWindow(const QStringList& paths, bool albumsByFolder, QWidget* parent = nullptr);
    // Cancels a running scan and waits for its workers.
    ~ReplayGainScanWindow() override;

    // The file that plays now (empty: none). It is never written in place, only as a renamed
    // copy, so the open file the output reads is never touched.
    void setPlayingPath(const QString& path);

    bool finished() const { return finished_; }
    QStringList scannedPaths() const { return paths_; }
    std::vector<vornaudio::ScanFileReport> reports() const;
    // The translated reason of a file that was skipped or failed.
    static QString reasonText(vornaudio::ScanIssue issue);

    // Parts of the window, for tests.
    QLabel* filesDoneLabel() const { return filesDone_; }
    QLabel* currentFileLabel() const { return currentFile_; }
    QLabel* timeLeftLabel() const { return timeLeft_; }
    QLabel* summaryLabel() const { return summary_; }
    QPlainTextEdit* problemsField() const { return problems_; }
    QPushButton* button() const { return button_; }

    void reject() override;

signals:
    // The scan ended (all done, or cancelled); the summary shows.
    void scanFinished();

private:
    void refresh();
    void showSummary();

    QStringList paths_;
    std::unique_ptr<vornaudio::ReplayGainScan> scan_;
    std::atomic<bool> refreshPosted_ { false };
    bool finished_ = false;
    // The playing file, read by the scan's workers.
    mutable QMutex playingMutex_;
    std::string playingPath_;

    QLabel* filesDone_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* currentCaption_ = nullptr;
    QLabel* currentFile_ = nullptr;
    QLabel* timeLeft_ = nullptr;
    QLabel* summary_ = nullptr;
    QPlainTextEdit* problems_ = nullptr;
    QPushButton* button_ = nullptr;
    QTimer* clock_ = nullptr;
};

// Time left as the window shows it: "m:ss", or "h:mm:ss" from an hour on; "--:--" when unknown
// (negative).
QString scanTimeText(double seconds);

} // namespace vorn
