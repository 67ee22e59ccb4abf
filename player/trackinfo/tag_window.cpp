/*
 * Builds a modal, read-only dialog for one playlist entry, fills it in its constructor and hands
 * the outcome back once it has closed. open() runs the dialog, then reads two strings left on it,
 * the text of a failed settings write and a sheet whose character set was chosen, and passes each
 * to its callback. The constructor makes the widgets first, then sets the captions, then reads the
 * tags, since the later steps write into the widgets. Choosing a character set stores it and fills
 * the fields again from the same location.
 */
#include "tag_window.h"

#include "core/cue_text.h"
#include "core/entry_text.h"
#include "core/lang_text.h"
#include "core/language_keys.h"
#include "core/settings.h"
#include "player/playback/cue_track_tags.h"
#include "player/playlist/cue_reading.h"
#include "player/trackinfo/cover_art.h"
#include "vornaudio/tags.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace vorn {

namespace {
    const QString kPositionSection = setting::tagWindowPosition.text();
    // The cover beside the fields, at most this many pixels a side (the cache holds 512).
    constexpr int kTagWindowCoverSide = 200;

    QLineEdit* readOnlyField(QWidget* parent, const char* name)
    {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        return edit;
    }

    QLabel* label(QWidget* parent, QWidget* buddy)
    {
        auto* l = new QLabel(parent);
        l->setBuddy(buddy);
        return l;
    }

    QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
} // namespace

// Without a slash lastIndexOf() gives -1, so mid(0) returns the whole text; "/music/a.flac" gives
// "a.flac". A local path that ends in a slash gives an empty name.
QString tagWindowFileName(const QString& location)
{
    const QString name = location.mid(location.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() && isNetworkLocation(location))
        return location;
    return name;
}

void TagWindow::open(const QString& location, ErrorReporter reportError, QWidget* parent,
    const SheetReread& sheetReread)
{
    // The window lives on the stack and exec() blocks until done() has run, so both strings are
    // final when read here. Both callbacks can run in one call, for instance when a character set
    // was stored and writing the position then failed.
    TagWindow window(location, parent);
    window.exec();
    if (!window.writeError().isEmpty() && reportError)
        reportError(window.writeError());
    if (!window.rereadSheet().isEmpty() && sheetReread)
        sheetReread(window.rereadSheet());
}

TagWindow::TagWindow(const QString& location, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TagWindow"));
    // CustomizeWindowHint drops the default title bar buttons, so just the hints listed here
    // remain; there is no maximize button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setModal(true);

    fileBox_ = new QGroupBox(this);
    fileName_ = readOnlyField(fileBox_, "fileName");
    cueEncoding_ = new QComboBox(fileBox_);
    cueEncoding_->setObjectName(QStringLiteral("cueEncoding"));
    cueEncodingLabel_ = label(fileBox_, cueEncoding_);
    cueEncodingLabel_->hide();
    cueEncoding_->hide();
    // activated comes from a choice by the user, not from setCurrentIndex(), so filling the list
    // in showCueEncoding() does not write a setting.
    connect(cueEncoding_, &QComboBox::activated, this, &TagWindow::chooseCueEncoding);
    auto* fileLayout = new QVBoxLayout(fileBox_);
    fileLayout->addWidget(fileName_);
    fileLayout->addWidget(cueEncodingLabel_);
    fileLayout->addWidget(cueEncoding_);

    tagsBox_ = new QGroupBox(this);
    track_ = readOnlyField(tagsBox_, "track");
    track_->setMaximumWidth(60);
    title_ = readOnlyField(tagsBox_, "title");
    artist_ = readOnlyField(tagsBox_, "artist");
    album_ = readOnlyField(tagsBox_, "album");
    year_ = readOnlyField(tagsBox_, "year");
    year_->setMaximumWidth(60);
    genre_ = readOnlyField(tagsBox_, "genre");
    comment_ = new QPlainTextEdit(tagsBox_);
    comment_->setObjectName(QStringLiteral("comment"));
    comment_->setReadOnly(true);
    comment_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    trackLabel_ = label(tagsBox_, track_);
    titleLabel_ = label(tagsBox_, title_);
    artistLabel_ = label(tagsBox_, artist_);
    albumLabel_ = label(tagsBox_, album_);
    yearLabel_ = label(tagsBox_, year_);
    genreLabel_ = label(tagsBox_, genre_);
    commentLabel_ = label(tagsBox_, comment_);

    // Labels above their fields; the track number narrow at the top right, the year short on
    // the left with the genre beside it, the comment taking what is left.
    auto* grid = new QGridLayout(tagsBox_);
    grid->addWidget(titleLabel_, 0, 0, 1, 2);
    grid->addWidget(trackLabel_, 0, 2, Qt::AlignRight);
    grid->addWidget(title_, 1, 0, 1, 2);
    grid->addWidget(track_, 1, 2);
    grid->addWidget(artistLabel_, 2, 0, 1, 3);
    grid->addWidget(artist_, 3, 0, 1, 3);
    grid->addWidget(albumLabel_, 4, 0, 1, 3);
    grid->addWidget(album_, 5, 0, 1, 3);
    grid->addWidget(yearLabel_, 6, 0);
    grid->addWidget(genreLabel_, 6, 1, 1, 2);
    grid->addWidget(year_, 7, 0);
    grid->addWidget(genre_, 7, 1, 1, 2);
    grid->addWidget(commentLabel_, 8, 0, 1, 3);
    grid->addWidget(comment_, 9, 0, 1, 3);
    grid->setRowStretch(9, 1);

    // The cover stands beside the fields once its lookup (off the main thread) found one.
    cover_ = new QLabel(this);
    cover_->setObjectName(QStringLiteral("cover"));
    cover_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    cover_->hide();
    auto* body = new QHBoxLayout;
    body->addWidget(tagsBox_, 1);
    body->addWidget(cover_, 0, Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileBox_);
    layout->addLayout(body, 1);
    resize(317, 295);

    applyCaptions();
    location_ = location;
    fillFields(location);
    // A CUE track's pictures are its image's.
    const auto cue = isNetworkLocation(location) ? std::nullopt
                                                 : resolveCueTrack(location, playerCueReading(true));
    // Three cases: an entry that is no CUE track looks up its own location, a CUE track its image,
    // and a CUE location whose track is not found leaves the path empty, so no lookup starts.
    const QString file = cue ? (cue->track() ? cue->track()->audioPath : QString()) : location;
    if (!isNetworkLocation(location) && !file.isEmpty())
        (new CoverLookup(this))->lookUp(file, [this](const QString& found) { showCover(found); });
    move(readWindowPosition(kPositionSection));
}

void TagWindow::applyCaptions()
{
    fileBox_->setTitle(langText(lang::tagsFileGroup));
    tagsBox_->setTitle(langText(lang::tagsWindow));
    setWindowTitle(langText(lang::tagsWindow));
    trackLabel_->setText(langText(lang::tagsTrack));
    titleLabel_->setText(langText(lang::tagsTitle));
    artistLabel_->setText(langText(lang::tagsArtist));
    albumLabel_->setText(langText(lang::tagsAlbum));
    yearLabel_->setText(langText(lang::tagsYear));
    genreLabel_->setText(langText(lang::tagsGenre));
    commentLabel_->setText(langText(lang::tagsComment));
    cueEncodingLabel_->setText(langText(lang::tagsCueEncoding));
}

void TagWindow::fillFields(const QString& location)
{
    fileName_->setText(tagWindowFileName(location));
    // Network entries have no file to read; a missing or unreadable file reads as no tags.
    if (isNetworkLocation(location))
        return;
    // Stays empty when the location resolves but track() gives none; the fields are then cleared,
    // while the character set is still shown.
    vornaudio::TagFields tags;
    if (const auto cue = resolveCueTrack(location, playerCueReading(true))) {
        // A CUE track: its sheet's fields over the tags of its image.
        if (const CueTrackEntry* track = cue->track())
            tags = cueTrackTags(vornaudio::readFileTags(track->audioPath.toStdString()), *cue);
        showCueEncoding(*cue);
    } else {
        tags = vornaudio::readFileTags(location.toStdString());
    }
    track_->setText(fromUtf8(tags.track));
    title_->setText(fromUtf8(tags.title));
    artist_->setText(fromUtf8(tags.artist));
    album_->setText(fromUtf8(tags.album));
    year_->setText(fromUtf8(tags.year));
    genre_->setText(fromUtf8(tags.genre));
    comment_->setPlainText(fromUtf8(tags.comment));
    // Long fields show their beginning, not their end.
    for (QLineEdit* edit : { track_, title_, artist_, album_, year_, genre_ })
        edit->setCursorPosition(0);
}

// Fills the chooser from the sheet just read. It runs again after each stored choice, so it
// rebuilds the list instead of adding to it. Without a sheet file it returns early: the chooser
// stays hidden and sheet_ empty, which makes chooseCueEncoding() do nothing.
void TagWindow::showCueEncoding(const CueTrackRef& track)
{
    if (!track.source || track.source->embedded)
        return; // an embedded sheet is UTF-8 by the tag that holds it
    sheet_ = track.source->location;
    const CueSheet& sheet = track.source->sheet;
    const QSignalBlocker quiet(cueEncoding_);
    cueEncoding_->clear();
    QStringList names = cueEncodingChoices();
    // The sheet's own character set is put first when the choices lack it, so the loop finds a
    // current item. Case is ignored, so "utf-8" is not listed beside "UTF-8".
    if (!names.contains(sheet.encoding, Qt::CaseInsensitive))
        names.prepend(sheet.encoding);
    for (const QString& name : names) {
        const bool current = name.compare(sheet.encoding, Qt::CaseInsensitive) == 0;
        // The text may carry the mark for a guess; the plain name goes into the item's data, which
        // is what gets stored.
        cueEncoding_->addItem(current && sheet.encodingGuessed
                ? langText(lang::tagsCueEncodingGuessed).arg(name)
                : name,
            name);
        if (current)
            cueEncoding_->setCurrentIndex(cueEncoding_->count() - 1);
    }
    cueEncodingLabel_->show();
    cueEncoding_->show();
}

// Stores the choice, then reads again; the order matters because fillFields() resolves the sheet
// anew and has to meet the stored name. When the write fails, the fields and rereadSheet_ are left
// alone, and open() reports the error after the window closes.
void TagWindow::chooseCueEncoding(int index)
{
    const QString name = cueEncoding_->itemData(index).toString();
    if (sheet_.isEmpty() || name.isEmpty())
        return;
    try {
        writeSetting(setting::cueEncoding, cueEncodingKey(sheet_), name);
    } catch (const SettingsWriteError& e) {
        writeError_ = e.message();
        return;
    }
    rereadSheet_ = sheet_;
    fillFields(location_);
}

void TagWindow::showCover(const QString& file)
{
    const QPixmap picture(file);
    if (file.isEmpty() || picture.isNull())
        return;
    // The longer side becomes 200: 512 x 384 gives 200 x 150. Smaller pictures are enlarged too,
    // 100 x 100 to 200 x 200.
    cover_->setPixmap(picture.scaled(kTagWindowCoverSide, kTagWindowCoverSide, Qt::KeepAspectRatio,
        Qt::SmoothTransformation));
    // The window widens by the cover: the fields keep their width.
    cover_->show();
    // sizeHint() follows the pixmap, so this comes after setPixmap(): a width of 317 with a cover
    // 200 wide and a spacing of 6 gives 523.
    resize(width() + cover_->sizeHint().width() + layout()->spacing(), height());
}

// Accepting, rejecting and closing the dialog all end here, so the position is saved on each of
// these ways out. The exception is caught so that QDialog::done() still runs; without it exec()
// would not return. An error here replaces one left by chooseCueEncoding().
void TagWindow::done(int result)
{
    try {
        writeWindowPosition(kPositionSection, pos());
    } catch (const SettingsWriteError& e) {
        writeError_ = e.message();
    }
    QDialog::done(result);
}

} // namespace vorn
