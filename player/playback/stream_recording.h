// Recording the playing radio stream: the Record command of both menus (and the hotkey), the
// save dialog, the recording flag, the file written off the main thread, and the notice at Stop.
//
// Threads: every public member runs on the main thread except onDownload and onStreamMeta,
// which the track player calls on engine threads (the download and the Meta sync, in the
// order the stream carries them). The two share only the current recorder, under a mutex; the
// disk is written by the recorder's own thread, never by these.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include "vornaudio/engine.h"
#include "vornaudio/recorder.h"

class QAction;
class QWidget;

namespace vorn {

class PlaylistState;
class TrackPlayer;

class StreamRecording : public QObject {
    Q_OBJECT
public:
    // splitOption: the "Split Recording At Titles" item (may be null: never split).
    StreamRecording(TrackPlayer& player, PlaylistState& model, QWidget* window,
        QAction* splitOption, QObject* parent = nullptr);
    // Ends a running recording and waits for its file to be closed.
    ~StreamRecording() override;

    // The recording flag: set from the confirmed dialog until the next entry starts.
    bool recording() const { return flag_; }
    // The Record command: nothing while recording or unless a network entry plays; else asks
    // for the file, with the extension the stream's content calls for.
    void start();

    // The save dialog, asked with (default extension, name filter); returns the chosen path or
    // an empty text when cancelled. Tests replace it; the default shows a QFileDialog.
    void setFileChooser(std::function<QString(const QString&, const QString&)> chooser)
    {
        chooser_ = std::move(chooser);
    }
    // Message boxes (caption text), replaceable by tests; the default shows a QMessageBox.
    void setMessenger(std::function<void(const QString&)> messenger)
    {
        messenger_ = std::move(messenger);
    }

    // For the track player: called on engine threads (the download, the Meta sync). They
    // keep what they share alive, so they may outlive this object.
    vornaudio::DownloadCallback downloadHandler() const;
    std::function<void(vornaudio::Handle)> streamMetaHandler() const;

    // The dialog's filter for a type name, as "<kind> Stream (*.<ext>)".
    static QString nameFilter(const QString& extension);

public slots:
    // The next entry starts (its old channel and download are gone): the recording ends and
    // the flag is cleared. A failure is reported; success says nothing until a Stop.
    void endRecording();
    // Stop: the recording is closed and the notice shown, once per recording: "Successfully
    // Saved!" only when every byte is on disk.
    void playbackStopped();

signals:
    // A recording's file was closed; text is what the user was told (tests read it).
    void finished(const QString& text);
    // The recording flag was set (a recording started) or cleared (it ended with its entry).
    void recordingChanged();

private:
    // Closes the current recorder; report(result) runs on the main thread afterwards.
    void closeRecorder(bool notifySuccess);
    QString refusal(const QString& path) const;
    void report(const vornaudio::Recorder::Result& result, bool notifySuccess);

    TrackPlayer& player_;
    PlaylistState& model_;
    QWidget* window_;
    QAction* splitOption_;
    std::function<QString(const QString&, const QString&)> chooser_;
    std::function<void(const QString&)> messenger_;
    bool flag_ = false; // main thread
    bool noticeShown_ = false; // main thread: this recording's notice was given

    // What the engine threads share with the main thread.
    struct Sink {
        std::mutex mutex; // guards recorder
        std::shared_ptr<vornaudio::Recorder> recorder;
    };
    std::shared_ptr<Sink> sink_;
};

} // namespace vorn
