/*
 * Collects ten colours, a bold flag and a font size into one draft and writes it out as a theme
 * file. Each control updates the draft as soon as it changes, along with the preview or the sample
 * text, so save() reads the draft and takes only the theme name from a widget. Colours arrive
 * through pickColour(), whether from a row's button or a click in the preview, and sizes through
 * fontSizeChanged(). save() checks the colours first, then settles the target path, and only then
 * writes.
 */
#include "theme_editor_window.h"

#include "about_box.h"
#include "theme_preview.h"

#include "core/colour_text.h"
#include "core/settings.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

namespace vorn {

namespace {
    QString text(const char* utf8) { return QString::fromUtf8(utf8); }
} // namespace

ThemeEditorWindow::ThemeEditorWindow(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("themeEditor"));
    setWindowTitle(text("Vorn Player 主题编辑器"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // Colours of the list.
    auto* listColours = new QGroupBox(text("主题颜色"), this);
    listColours->setObjectName(QStringLiteral("listColours"));
    auto* listLayout = new QVBoxLayout(listColours);
    // colourRow() also files the row's button and swatch under its slot, where save() and
    // showColour() look them up. Each slot therefore needs a row in one of the two groups: four
    // here, six below.
    for (ColourSlot s : { ColourSlot::Background, ColourSlot::Item, ColourSlot::SelectedItem, ColourSlot::PlayingItem })
        listLayout->addWidget(colourRow(s));
    boldBox_ = new QCheckBox(text("播放项粗体显示"), listColours);
    boldBox_->setObjectName(QStringLiteral("playingBold"));
    listLayout->addWidget(boldBox_);

    // Colours of the bars.
    auto* barColours = new QGroupBox(text("其他"), this);
    barColours->setObjectName(QStringLiteral("barColours"));
    auto* barLayout = new QVBoxLayout(barColours);
    for (ColourSlot s : { ColourSlot::SeekbarBackground, ColourSlot::SeekbarProgress, ColourSlot::VuLeftBackground,
             ColourSlot::VuLeft, ColourSlot::VuRightBackground, ColourSlot::VuRight })
        barLayout->addWidget(colourRow(s));

    preview_ = new ThemePreview(this);

    // Name and font size.
    nameBox_ = new QLineEdit(this);
    nameBox_->setObjectName(QStringLiteral("themeName"));
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(text("主题名"), this));
    nameRow->addWidget(nameBox_, 1);
    nameRow->addWidget(new QLabel(QStringLiteral(".ini"), this));

    auto* smaller = new QPushButton(QStringLiteral("<"), this);
    smaller->setObjectName(QStringLiteral("fontSizeDown"));
    auto* larger = new QPushButton(QStringLiteral(">"), this);
    larger->setObjectName(QStringLiteral("fontSizeUp"));
    for (QPushButton* b : { smaller, larger })
        b->setFixedWidth(28);
    // This 8 is set before textChanged is connected, so it does not reach the draft. A theme saved
    // without touching the size gets no font_size line.
    fontSizeBox_ = new QLineEdit(QStringLiteral("8"), this);
    fontSizeBox_->setObjectName(QStringLiteral("fontSize"));
    fontSizeBox_->setFixedWidth(36);
    fontSizeBox_->setAlignment(Qt::AlignCenter);
    // Digits only: a letter typed by mistake never reaches the size.
    fontSizeBox_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), fontSizeBox_));
    fontSizeSample_ = new QLabel(ThemePreview::sampleTitles().value(3), this);
    fontSizeSample_->setObjectName(QStringLiteral("fontSizeSample"));
    fontSizeSample_->setFixedHeight(40);
    QFont sampleFont = fontSizeSample_->font();
    sampleFont.setPointSize(8);
    fontSizeSample_->setFont(sampleFont);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(smaller);
    sizeRow->addWidget(fontSizeBox_);
    sizeRow->addWidget(larger);
    sizeRow->addWidget(fontSizeSample_, 1);

    auto* saveButton = new QPushButton(text("保存!"), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    auto* exitButton = new QPushButton(text("退出"), this);
    exitButton->setObjectName(QStringLiteral("exitButton"));
    auto* aboutButton = new QPushButton(QStringLiteral("about"), this);
    aboutButton->setObjectName(QStringLiteral("aboutButton"));
    // Buttons in a dialog are auto-default unless told otherwise, and Enter in a text box could
    // then press one of these.
    for (QPushButton* b : { saveButton, exitButton, aboutButton })
        b->setAutoDefault(false);
    auto* commands = new QHBoxLayout;
    commands->addStretch(1);
    commands->addWidget(saveButton);
    commands->addWidget(exitButton);
    commands->addWidget(aboutButton);

    auto* left = new QVBoxLayout;
    left->addWidget(listColours);
    left->addWidget(barColours);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(preview_, 1);
    right->addLayout(nameRow);
    right->addLayout(sizeRow);
    right->addLayout(commands);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    colourDialog_ = new QColorDialog(this);
    colourDialog_->setObjectName(QStringLiteral("colourDialog"));

    connect(preview_, &ThemePreview::colourRequested, this, &ThemeEditorWindow::pickColour);
    connect(boldBox_, &QCheckBox::toggled, this, [this](bool on) {
        draft_.playingItemBold = on;
        preview_->setPlayingItemBold(on);
    });
    connect(larger, &QPushButton::clicked, this, &ThemeEditorWindow::increaseFontSize);
    connect(smaller, &QPushButton::clicked, this, &ThemeEditorWindow::decreaseFontSize);
    connect(fontSizeBox_, &QLineEdit::textChanged, this, &ThemeEditorWindow::fontSizeTyped);
    connect(saveButton, &QPushButton::clicked, this, &ThemeEditorWindow::save);
    connect(exitButton, &QPushButton::clicked, this, &ThemeEditorWindow::close);
    connect(aboutButton, &QPushButton::clicked, this, &ThemeEditorWindow::showAbout);

    // Grey is only where the colour dialog starts. No slot receives it, so save() still reports
    // colours that were never picked.
    setCurrentColourText(QStringLiteral("#808080"));
    colourDialog_->setCurrentColor(currentColour_);
    // The size hint is right only once all the layouts are filled, and the centring below uses the
    // size fixed here.
    setFixedSize(sizeHint());
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

// Ends in a slash because save() appends the file name directly. Nothing is put between appDir()
// and "Theme/", so appDir() has to end in a slash as well.
QString ThemeEditorWindow::themeFolder() { return appDir() + QStringLiteral("Theme/"); }

QWidget* ThemeEditorWindow::colourRow(ColourSlot slot)
{
    const ColourSlotInfo& info = colourSlotInfo(slot);
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(QStringLiteral("..."), row);
    button->setObjectName(QString::fromLatin1(info.objectName));
    button->setFixedWidth(28);
    button->setAutoDefault(false);
    auto* swatch = new QLabel(QStringLiteral("  ---"), row);
    swatch->setObjectName(QString::fromLatin1(info.objectName) + QStringLiteral("Swatch"));
    swatch->setFixedWidth(44);
    swatch->setFrameShape(QFrame::Panel);
    swatch->setFrameShadow(QFrame::Sunken);
    layout->addWidget(button);
    layout->addWidget(swatch);
    layout->addWidget(new QLabel(text(info.caption), row), 1);
    buttons_[size_t(slot)] = button;
    swatches_[size_t(slot)] = swatch;
    // The slot is captured by value, since the parameter is gone by the time the button is
    // clicked.
    connect(button, &QPushButton::clicked, this, [this, slot] { pickColour(slot); });
    return row;
}

// Keeps at most seven characters and updates the colour only when there are exactly seven.
// "#336699" loses its first character, becomes "51,102,153" and then the matching QColor. A
// shorter text is stored, but the previous colour stays.
void ThemeEditorWindow::setCurrentColourText(const QString& text)
{
    currentColourText_ = text.left(7);
    if (currentColourText_.size() == 7) {
        const QStringList rgb = hexToRgbText(currentColourText_.right(6), QStringLiteral(",")).split(QLatin1Char(','));
        currentColour_ = QColor(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt());
    }
}

void ThemeEditorWindow::pickColour(ColourSlot slot)
{
    // A cancelled pick keeps the colour already chosen.
    if (colourDialog_->exec() == QDialog::Accepted) {
        const QColor chosen = colourDialog_->selectedColor();
        const ColourValue snapped = snapToWebSafe(colourValue(chosen.red(), chosen.green(), chosen.blue()));
        // The snapped colour goes through its text form and back, so the swatch and the preview
        // show exactly what the draft will save, not the raw pick.
        setCurrentColourText(QLatin1Char('#') + colourToHex(snapped));
        draft_.colour(slot) = currentColourText_;
        showColour(slot, currentColour_);
    }
    nameBox_->setFocus();
}

void ThemeEditorWindow::showColour(ColourSlot slot, const QColor& colour)
{
    QLabel* swatch = swatches_[size_t(slot)];
    QPalette pal = swatch->palette();
    pal.setColor(QPalette::Window, colour);
    swatch->setPalette(pal);
    // A label does not paint its palette's Window colour by itself; without this the swatch would
    // keep its old look.
    swatch->setAutoFillBackground(true);
    preview_->setColour(slot, colour);
}

// An empty box does not convert and counts as 8, so pressing ">" on it gives 9.
int ThemeEditorWindow::fontSizeNumber() const
{
    bool ok = false;
    const int n = fontSizeBox_->text().toInt(&ok);
    return ok ? n : 8;
}

// Setting a new text already gets to fontSizeChanged() through textChanged. The direct call covers
// a text equal to the current one, for which Qt sends no signal; running it twice does no harm.
void ThemeEditorWindow::setFontSizeText(const QString& text)
{
    fontSizeBox_->setText(text);
    fontSizeChanged();
}

// Steps up to 18: from 17 it goes to 18, and from 18 it shows the message and starts again at 8.
void ThemeEditorWindow::increaseFontSize()
{
    const int n = fontSizeNumber();
    if (n < 18) {
        setFontSizeText(QString::number(n + 1));
    } else {
        message(QString::fromLatin1(editortext::sizeTitle), QString::fromLatin1(editortext::sizeTooHigh), true);
        setFontSizeText(QStringLiteral("8"));
    }
    nameBox_->setFocus();
}

// The lower end works the same way: 2 goes to 1, while 1 or 0 brings the message and then 8.
void ThemeEditorWindow::decreaseFontSize()
{
    const int n = fontSizeNumber();
    if (n > 1) {
        setFontSizeText(QString::number(n - 1));
    } else {
        message(QString::fromLatin1(editortext::sizeTitle), QString::fromLatin1(editortext::sizeTooLow), true);
        setFontSizeText(QStringLiteral("8"));
    }
    nameBox_->setFocus();
}

// Runs on each keystroke, not when editing ends. Typing 18 passes through size 1 first, then 18;
// typing 19 is accepted at 1 and rejected at the second digit.
void ThemeEditorWindow::fontSizeTyped(const QString& typed)
{
    if (settingFontSize_)
        return;
    // An empty box is a size being retyped: nothing changes until a number is there.
    if (typed.isEmpty())
        return;
    const int n = typed.toInt();
    if (n < 1 || n > 18) {
        // With signals blocked, putting 8 in the box does not call this method again. The call
        // after the block then carries the 8 to the sample and the draft, so it must stay outside
        // the condition.
        const QSignalBlocker block(fontSizeBox_);
        message(QString::fromLatin1(editortext::sizeTitle), QString::fromLatin1(editortext::sizeOutOfRange), true);
        fontSizeBox_->setText(QStringLiteral("8"));
    }
    fontSizeChanged();
}

// The common end of typing and of the two step buttons. An empty box leaves the sample and the
// draft at the last size. Storing the number and not the text drops leading zeros: "08" is saved
// as "8".
void ThemeEditorWindow::fontSizeChanged()
{
    const QString text = fontSizeBox_->text();
    if (text.isEmpty())
        return;
    QFont f = fontSizeSample_->font();
    // Qt rejects point sizes of zero or less, so the sample is held between 1 and 18.
    f.setPointSize(qBound(1, fontSizeNumber(), 18));
    fontSizeSample_->setFont(f);
    draft_.fontSize = QString::number(fontSizeNumber());
}

// Blocks until the box is closed, so what callers do next happens after the user has read it. The
// choice is not returned: Ok and Cancel lead to the same next step.
void ThemeEditorWindow::message(const QString& title, const QString& text, bool withCancel)
{
    QMessageBox box(QMessageBox::NoIcon, title, text,
        withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("editorMessage"));
    box.exec();
}

QString ThemeEditorWindow::chooseFile()
{
    // The player's Theme folder of this user, where saved themes go; it exists only once a theme
    // has been saved there.
    QDir().mkpath(themeFolder());
    QFileDialog dialog(this, QStringLiteral("Open *.INI VPI"), themeFolder());
    dialog.setObjectName(QStringLiteral("openThemeFile"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile lets the user type the name of a file that does not exist yet, which an
    // existing-file mode would refuse. A cancelled dialog gives an empty path, and save() relies
    // on that.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({ QStringLiteral("VornPlayerTheme ini (*.ini)"), QStringLiteral("All Files (*)") });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void ThemeEditorWindow::save()
{
    const QString title = QString::fromLatin1(editortext::title);
    // Checked before any path is chosen, so no file dialog opens for a draft that cannot be saved.
    // The focus goes to the button of the first missing colour.
    if (const std::optional<ColourSlot> missing = draft_.firstMissingColour()) {
        buttons_[size_t(*missing)]->setFocus();
        message(title, QString::fromLatin1(editortext::invalidEntry).arg(QString::fromLatin1(colourSlotInfo(*missing).messageName)));
        return;
    }
    QString path;
    // With no name typed, the picked path is written as it stands, in whatever folder it lies. The
    // box then receives the name for the final message, so the next save takes the branch below
    // and goes to the Theme folder.
    if (nameBox_->text().isEmpty()) {
        path = chooseFile();
        nameBox_->setText(themeNameOfFile(path));
    } else if (isValidThemeName(nameBox_->text())) {
        path = themeFolder() + nameBox_->text() + QStringLiteral(".ini");
    } else {
        nameBox_->setFocus();
        message(title, QString::fromLatin1(editortext::badName).arg(nameBox_->text()));
        return;
    }
    // A cancelled dialog ends here: its empty path also gives an empty name.
    if (nameBox_->text().isEmpty() || path.isEmpty()) {
        message(title, QString::fromLatin1(editortext::noFileSelected));
        return;
    }
    QString problem;
    // An exception must not leave a slot and run into Qt's event loop, so it becomes a message
    // like any other failure. saveTheme() reports ordinary problems by its returned text, which is
    // empty on success.
    try {
        problem = saveTheme(path, draft_);
    } catch (const std::exception&) {
        problem = QString::fromLatin1(editortext::failed);
    }
    nameBox_->setFocus();
    if (!problem.isEmpty()) {
        message(title, problem);
        return;
    }
    message(title, QString::fromLatin1(editortext::saved).arg(nameBox_->text()));
}

void ThemeEditorWindow::showAbout()
{
    // An open box is brought forward again instead of a second one being made. The box deletes
    // itself when closed, so this test relies on about_ being null after that.
    if (!about_)
        about_ = new AboutBox(this);
    about_->show();
    about_->raise();
    about_->activateWindow();
}

} // namespace vorn
