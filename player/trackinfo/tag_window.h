// The tag information window: the file name and the tags (track number, title, artist, album,
// year, genre, comment) of one playlist entry, read-only. A CUE track shows its sheet's fields
// over its image's tags and, for a sheet file, the character set the sheet is read in (marked
// when it was guessed) with a chooser: a choice is kept for that sheet ([CueEncoding]) and the
// fields are read again in it. Modal; made afresh for each opening,
// so it always shows the file as it is now; reopens where it was last closed
// ("Tags.Position" of settings.ini). Escape in any field closes it. Main thread.
#pragma once

#include "core/cue_rows.h"

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace vorn {

class TagWindow : public QDialog {
    Q_OBJECT
public:
    using ErrorReporter = std::function<void(const QString& text)>;

    // Called after the window closed with the path of a sheet whose character set was chosen.
    using SheetReread = std::function<void(const QString& sheetPath)>;

    // Shows the window for location modally and returns when it closes.
    static void open(const QString& location, ErrorReporter reportError, QWidget* parent,
        const SheetReread& sheetReread = {});

    explicit TagWindow(const QString& location, QWidget* parent = nullptr);

    QLineEdit* fileNameField() const { return fileName_; }
    QLineEdit* trackField() const { return track_; }
    QLineEdit* titleField() const { return title_; }
    QLineEdit* artistField() const { return artist_; }
    QLineEdit* albumField() const { return album_; }
    QLineEdit* yearField() const { return year_; }
    QLineEdit* genreField() const { return genre_; }
    QPlainTextEdit* commentField() const { return comment_; }
    // The file's cover beside the fields; hidden until its lookup found one.
    QLabel* coverLabel() const { return cover_; }
    // The sheet's character set; hidden unless the entry is a track of a sheet file. Each item's
    // data is the character set's iconv name.
    QComboBox* cueEncodingField() const { return cueEncoding_; }
    // The sheet whose character set was chosen in this window; empty when none was.
    QString rereadSheet() const { return rereadSheet_; }
    // Text of a settings write that failed when the window closed; empty when none did.
    QString writeError() const { return writeError_; }

    void done(int result) override;

private:
    void applyCaptions();
    void fillFields(const QString& location);
    void showCover(const QString& file);
    void showCueEncoding(const CueTrackRef& track);
    void chooseCueEncoding(int index);

    QGroupBox* fileBox_ = nullptr;
    QGroupBox* tagsBox_ = nullptr;
    QLineEdit* fileName_ = nullptr;
    QLabel* trackLabel_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* artistLabel_ = nullptr;
    QLabel* albumLabel_ = nullptr;
    QLabel* yearLabel_ = nullptr;
    QLabel* genreLabel_ = nullptr;
    QLabel* commentLabel_ = nullptr;
    QLineEdit* track_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLineEdit* artist_ = nullptr;
    QLineEdit* album_ = nullptr;
    QLineEdit* year_ = nullptr;
    QLineEdit* genre_ = nullptr;
    QPlainTextEdit* comment_ = nullptr;
    QLabel* cover_ = nullptr;
    QLabel* cueEncodingLabel_ = nullptr;
    QComboBox* cueEncoding_ = nullptr;
    QString location_;
    QString sheet_; // the sheet file of a CUE track
    QString rereadSheet_;
    QString writeError_;
};

// The file name shown for a location: the part after its last "/"; for a network location
// whose path ends in "/" (a radio server's root), the whole location.
QString tagWindowFileName(const QString& location);

// The main window's way to the tag window: the popup menu names the selected entry, the Tags
// item shows it.
class TagWindowLauncher {
public:
    TagWindowLauncher(QWidget* parent, TagWindow::ErrorReporter reportError)
        : parent_(parent)
        , reportError_(std::move(reportError))
    {
    }
    void setPath(const QString& path) { path_ = path; }
    void show() { TagWindow::open(path_, reportError_, parent_, sheetReread_); }
    void setSheetReread(TagWindow::SheetReread reread) { sheetReread_ = std::move(reread); }
    const QString& path() const { return path_; }

private:
    QWidget* parent_;
    TagWindow::ErrorReporter reportError_;
    TagWindow::SheetReread sheetReread_;
    QString path_;
};

} // namespace vorn
