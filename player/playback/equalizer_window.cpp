/*
 * Shows the equalizer and lets the user change it by slider, preset or imported file. An edit
 * copies curve_, alters the copy and hands it to changeCurve, which clamps it, passes it to the
 * engine, starts the store timer and redraws the controls through showCurve. The flag updating_
 * keeps that redraw from being taken for a new edit. The current curve and preset name reach the
 * settings once the timer runs out, or at closing or destruction if it is still running, whereas
 * saving or deleting a user preset writes at once.
 */
#include "equalizer_window.h"

#include "core/atomic_file.h"
#include "core/lang_text.h"
#include "core/language_keys.h"
#include "core/settings.h"
#include "player/playback/equalizer_settings.h"
#include "player/presentation/theme_state.h"
#include "vornaudio/equalizer_text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <string_view>

namespace vorn {
namespace {

    // Sliders count tenths of a dB.
    constexpr int kSteps = 10;
    // Settings are written this long after the last change.
    constexpr int kStoreDelayMs = 400;
    // Larger files are no ParametricEQ.txt; only their start is read.
    constexpr qint64 kLargestImport = 1 << 20;

    // Pairs the fixed name of a built-in preset with its translated caption. Only the fixed name
    // is stored, so the stored choice survives a change of language.
    struct BuiltInCaption {
        const char* name; // as in builtInPresets() and the stored Preset key
        const LanguageKey* caption;
    };
    const BuiltInCaption kBuiltInCaptions[] = {
        { "Flat", &lang::equalizerFlat }, { "Rock", &lang::equalizerRock },
        { "Pop", &lang::equalizerPop }, { "Classical", &lang::equalizerClassical },
        { "Bass", &lang::equalizerBass }, { "Treble", &lang::equalizerTreble },
        { "Vocal", &lang::equalizerVocal },
    };

    // The text is looked up at each call. A built-in preset without an entry in the table is shown
    // under its plain name.
    QString captionOf(const char* builtInName)
    {
        for (const BuiltInCaption& c : kBuiltInCaptions)
            if (qstrcmp(c.name, builtInName) == 0)
                return langText(*c.caption);
        return QString::fromUtf8(builtInName);
    }

    // Tags in front of the names in the combo box's item data tell built-in from user presets.
    // Both must stay two characters long, because the name is taken out with mid(2): "u:Night"
    // gives "Night".
    const QString kBuiltInTag = QStringLiteral("b:");
    const QString kUserTag = QStringLiteral("u:");

    // From 1000 Hz on the caption is in thousands: 500 gives "500", 1000 gives "1k" and 2500 gives
    // "2.5k".
    QString bandCaption(double hz)
    {
        return hz >= 1000 ? QString::number(hz / 1000) + QLatin1Char('k') : QString::number(hz);
    }

    // Used when a read gave no curve. Errors tied to one line put its number into the text;
    // NoFilters and None leave the switch for the common last text, so the caller gets a message
    // for every value.
    QString parametricEqErrorText(const vornaudio::ParametricEqRead& read)
    {
        using E = vornaudio::ParametricEqError;
        switch (read.error) {
        case E::BadLine:
            return langText(lang::equalizerBadLine).arg(read.line);
        case E::UnsupportedType:
            return langText(lang::equalizerUnsupportedType).arg(read.line);
        case E::OutOfRange:
            return langText(lang::equalizerOutOfRange).arg(read.line);
        case E::TooManyFilters:
            return langText(lang::equalizerTooManyFilters);
        case E::NoFilters:
        case E::None:
            break;
        }
        return langText(lang::equalizerNoFilters);
    }

} // namespace

// The curve comes from the engine, so the window opens with what is being heard; only the preset
// name has to come from the settings. The order of the last three calls matters: the widgets must
// exist before they are filled, and the preset list must be filled before showCurve looks for
// preset_ in it.
EqualizerWindow::EqualizerWindow(QWidget* parent)
    : QDialog(parent)
    , curve_(vornaudio::equalizer())
    , preset_(readStoredEqualizer().preset)
{
    setObjectName(QStringLiteral("EqualizerWindow"));
    setWindowTitle(langText(lang::equalizerTitle));
    showMessage_ = [this](const QString& text) {
        QMessageBox::warning(this, langText(lang::equalizerTitle), text);
    };
    storeTimer_ = new QTimer(this);
    // Each start() begins the delay anew, so dragging a slider leads to one write, 400 ms after
    // its last movement, and not to one per step.
    storeTimer_->setSingleShot(true);
    storeTimer_->setInterval(kStoreDelayMs);
    connect(storeTimer_, &QTimer::timeout, this, &EqualizerWindow::flushSettings);
    buildLayout();
    fillPresets(preset_);
    showCurve();
}

// Stores a change whose delay has not run out yet. The timer is a child object and is destroyed
// only after this body, so it can still be asked here.
EqualizerWindow::~EqualizerWindow()
{
    if (storeTimer_->isActive())
        flushSettings();
}

// Creates the widgets and connects them, but leaves their values to showCurve. Everything is
// parented to the window or put into its layouts, so Qt deletes it along with the window.
void EqualizerWindow::buildLayout()
{
    auto* top = new QHBoxLayout;
    enabled_ = new QCheckBox(langText(lang::equalizerOn), this);
    enabled_->setObjectName(QStringLiteral("EqualizerEnabled"));
    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("EqualizerMode"));
    mode_->addItem(langText(lang::equalizerGraphic));
    mode_->addItem(langText(lang::equalizerParametric));
    presets_ = new QComboBox(this);
    presets_->setObjectName(QStringLiteral("EqualizerPreset"));
    presets_->setMinimumContentsLength(10);
    savePreset_ = new QPushButton(langText(lang::equalizerSavePreset), this);
    savePreset_->setObjectName(QStringLiteral("EqualizerSavePreset"));
    deletePreset_ = new QPushButton(langText(lang::equalizerDeletePreset), this);
    deletePreset_->setObjectName(QStringLiteral("EqualizerDeletePreset"));
    top->addWidget(enabled_);
    top->addWidget(mode_);
    top->addSpacing(12);
    top->addWidget(new QLabel(langText(lang::equalizerPreset), this));
    top->addWidget(presets_, 1);
    top->addWidget(savePreset_);
    top->addWidget(deletePreset_);

    // A column: the value above, the slider, the caption below.
    auto column = [this](QGridLayout* grid, int col, const QString& caption, QSlider*& slider,
                      QLabel*& value, const QString& name) {
        // slider and value are references to the caller's pointers, so preamp_, preampValue_ and
        // the entries of bands_ and bandValues_ are set here and must not be used before their
        // column is made.
        value = new QLabel(this);
        value->setAlignment(Qt::AlignCenter);
        value->setObjectName(name + QStringLiteral("Value"));
        slider = new QSlider(Qt::Vertical, this);
        slider->setObjectName(name);
        // One page step is 10 units, which is 1 dB.
        slider->setPageStep(kSteps);
        slider->setMinimumHeight(120);
        auto* label = new QLabel(caption, this);
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(value, 0, col, Qt::AlignHCenter);
        grid->addWidget(slider, 1, col, Qt::AlignHCenter);
        grid->addWidget(label, 2, col, Qt::AlignHCenter);
    };
    auto* preampGrid = new QGridLayout;
    column(preampGrid, 0, langText(lang::equalizerPreamp), preamp_, preampValue_,
        QStringLiteral("EqualizerPreamp"));
    // A slider value of 35 becomes 3.5 dB. The empty preset name marks the curve as changed by
    // hand. The slider's range is not set here because it depends on the mode; showCurve sets it.
    connect(preamp_, &QSlider::valueChanged, this, [this](int v) {
        if (updating_)
            return;
        vornaudio::EqualizerCurve c = curve_;
        c.preamp = static_cast<double>(v) / kSteps;
        changeCurve(c, QString());
    });

    auto* graphicPage = new QWidget(this);
    auto* bandGrid = new QGridLayout(graphicPage);
    bandGrid->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        column(bandGrid, static_cast<int>(i), bandCaption(vornaudio::kGraphicBandCentres[i]),
            bands_[i], bandValues_[i], QStringLiteral("EqualizerBand%1").arg(i));
        bands_[i]->setRange(static_cast<int>(-vornaudio::kBandGainLimitDb * kSteps),
            static_cast<int>(vornaudio::kBandGainLimitDb * kSteps));
        // i is captured by value, so each slider keeps its own band number after the loop has
        // ended.
        connect(bands_[i], &QSlider::valueChanged, this, [this, i](int v) {
            if (updating_)
                return;
            vornaudio::EqualizerCurve c = curve_;
            c.bands[i] = static_cast<double>(v) / kSteps;
            changeCurve(c, QString());
        });
    }
    auto* parametricPage = new QWidget(this);
    auto* parametricLayout = new QVBoxLayout(parametricPage);
    parametricLayout->setContentsMargins(0, 0, 0, 0);
    parametricLayout->addWidget(new QLabel(langText(lang::equalizerFilters), this));
    filters_ = new QPlainTextEdit(this);
    filters_->setObjectName(QStringLiteral("EqualizerFilters"));
    // The filter list is for display only; the filters change through an import or a preset.
    filters_->setReadOnly(true);
    filters_->setLineWrapMode(QPlainTextEdit::NoWrap);
    parametricLayout->addWidget(filters_);
    pages_ = new QStackedWidget(this);
    // The page order has to match the entries of mode_: index 0 is graphic, 1 is parametric.
    // showCurve uses the same index for both.
    pages_->addWidget(graphicPage);
    pages_->addWidget(parametricPage);

    auto* middle = new QHBoxLayout;
    middle->addLayout(preampGrid);
    middle->addSpacing(12);
    middle->addWidget(pages_, 1);

    auto* bottom = new QHBoxLayout;
    auto* importButton = new QPushButton(langText(lang::equalizerImport), this);
    importButton->setObjectName(QStringLiteral("EqualizerImport"));
    auto* exportButton = new QPushButton(langText(lang::equalizerExport), this);
    exportButton->setObjectName(QStringLiteral("EqualizerExport"));
    bottom->addWidget(importButton);
    bottom->addWidget(exportButton);
    bottom->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);

    // Switching on or off keeps the preset name, as it does not alter the sound the preset
    // describes.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        if (updating_)
            return;
        vornaudio::EqualizerCurve c = curve_;
        c.enabled = on;
        changeCurve(c, preset_);
    });
    // Connected after the two modes were added: the first addItem moves the index from -1 to 0 and
    // would otherwise already call this. Bands and filters both stay in the curve, so switching
    // back finds the old values.
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (updating_)
            return;
        vornaudio::EqualizerCurve c = curve_;
        c.mode = index == 1 ? vornaudio::EqMode::Parametric : vornaudio::EqMode::Graphic;
        changeCurve(c, QString());
    });
    // activated comes only from a choice by the user, not from setCurrentIndex. It also comes when
    // the current entry is picked again, which applies that preset anew.
    connect(presets_, &QComboBox::activated, this, &EqualizerWindow::choosePreset);
    connect(savePreset_, &QPushButton::clicked, this, &EqualizerWindow::askPresetName);
    connect(deletePreset_, &QPushButton::clicked, this, &EqualizerWindow::deleteSelectedPreset);
    connect(importButton, &QPushButton::clicked, this, &EqualizerWindow::askImport);
    connect(exportButton, &QPushButton::clicked, this, &EqualizerWindow::askExport);
}

// Rebuilds the list with the built-in presets first, then the user's, and selects the entry named
// select. An empty or unknown name selects the blank entry 0. The previous state of updating_ is
// put back at the end, so a caller that has already set it stays guarded.
void EqualizerWindow::fillPresets(const QString& select)
{
    const bool wasUpdating = updating_;
    updating_ = true;
    presets_->clear();
    presets_->addItem(QString()); // the curve as changed by hand
    for (const vornaudio::EqPreset& p : vornaudio::builtInPresets())
        presets_->addItem(captionOf(p.name), kBuiltInTag + QString::fromUtf8(p.name));
    for (const QString& name : userPresetNames())
        presets_->addItem(name, kUserTag + name);
    int index = 0;
    for (int i = 1; i < presets_->count() && !select.isEmpty(); ++i) {
        if (presets_->itemData(i).toString().mid(2) == select) {
            index = i;
            break;
        }
    }
    presets_->setCurrentIndex(index);
    // The blank entry has no data and a built-in one has the other tag, so the button works for
    // user presets only.
    deletePreset_->setEnabled(presets_->itemData(index).toString().startsWith(kUserTag));
    updating_ = wasUpdating;
}

// Brings all controls in line with curve_ and preset_. Without updating_, the first setValue would
// call changeCurve in the middle of the redraw, with a value rounded to tenths and an empty preset
// name. The flag is false on return, whatever it was before.
void EqualizerWindow::showCurve()
{
    updating_ = true;
    const bool parametric = curve_.mode == vornaudio::EqMode::Parametric;
    enabled_->setChecked(curve_.enabled);
    mode_->setCurrentIndex(parametric ? 1 : 0);
    pages_->setCurrentIndex(parametric ? 1 : 0);
    // The preamp has limits of its own in parametric mode and shares the band limit in graphic
    // mode.
    const double low = parametric ? vornaudio::kPreampMinDb : -vornaudio::kBandGainLimitDb;
    const double high = parametric ? vornaudio::kPreampMaxDb : vornaudio::kBandGainLimitDb;
    // The range has to come before the value: a slider cuts a value to its current range, which
    // may still be that of the other mode.
    preamp_->setRange(static_cast<int>(low * kSteps), static_cast<int>(high * kSteps));
    // Rounded, not cut off, so that slider and label agree: -3.16 dB gives -32 and "-3.2", where a
    // plain cast would give -31. curve_ itself keeps -3.16.
    preamp_->setValue(static_cast<int>(std::lround(curve_.preamp * kSteps)));
    preampValue_->setText(decibels(curve_.preamp));
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        bands_[i]->setValue(static_cast<int>(std::lround(curve_.bands[i] * kSteps)));
        bandValues_[i]->setText(decibels(curve_.bands[i]));
    }
    std::string lines;
    int n = 0;
    for (const vornaudio::EqFilter& f : curve_.filters) {
        vornaudio::EqualizerCurve one;
        one.mode = vornaudio::EqMode::Parametric;
        one.filters = { f };
        // The filter's line of a ParametricEQ.txt, without its preamp line.
        std::string text = vornaudio::writeParametricEq(one);
        // Since each filter is written as a curve of its own, its number is dropped with
        // everything before the ":" and the running number put there; the third filter begins with
        // "Filter 3". The text must hold a ":" after its first line, as substr throws when find
        // finds none.
        text = text.substr(text.find('\n') + 1);
        lines += "Filter " + std::to_string(++n) + text.substr(text.find(':'));
    }
    filters_->setPlainText(QString::fromStdString(lines));
    // Index 0, the blank entry, stays selected when preset_ is empty or no longer in the list.
    int index = 0;
    for (int i = 1; i < presets_->count() && !preset_.isEmpty(); ++i)
        if (presets_->itemData(i).toString().mid(2) == preset_)
            index = i;
    presets_->setCurrentIndex(index);
    deletePreset_->setEnabled(presets_->itemData(index).toString().startsWith(kUserTag));
    updating_ = false;
}

// The way every edit of the curve takes. Clamping comes first, so that engine, settings and
// controls all get the same values. An empty preset means the curve no longer matches a named one.
// The redraw comes last and also corrects a control whose value was clamped.
void EqualizerWindow::changeCurve(const vornaudio::EqualizerCurve& curve, const QString& preset)
{
    curve_ = curve.clamped();
    preset_ = preset;
    vornaudio::setEqualizer(curve_);
    storeTimer_->start();
    showCurve();
}

// Applies the chosen preset on top of the current curve. The blank entry stands for no preset, so
// choosing it changes nothing.
void EqualizerWindow::choosePreset(int index)
{
    if (updating_ || index <= 0)
        return;
    const QString data = presets_->itemData(index).toString();
    const QString name = data.mid(2);
    // Starting from curve_ keeps the parametric filters when a built-in preset replaces only mode,
    // bands and preamp.
    vornaudio::EqualizerCurve c = curve_;
    if (data.startsWith(kBuiltInTag)) {
        for (const vornaudio::EqPreset& p : vornaudio::builtInPresets()) {
            if (QString::fromUtf8(p.name) == name) {
                c.mode = vornaudio::EqMode::Graphic;
                c.bands = p.bands;
                c.preamp = 0;
            }
        }
    } else if (const auto user = userPreset(name)) {
        // A preset holds one mode's values; the other mode's stay as they are.
        c = *user;
        if (c.mode == vornaudio::EqMode::Parametric)
            c.bands = curve_.bands;
        else
            c.filters = curve_.filters;
    } else {
        // The preset is gone from the settings or cannot be read: curve, engine and preset name
        // stay as they are.
        return;
    }
    // Choosing a preset also switches the equalizer on if it was off.
    c.enabled = true;
    changeCurve(c, name);
}

// Stores the current curve under a cleaned form of text. Returns true only when the preset was
// written; a refused built-in name or a failed write shows a message, an empty name just returns
// false.
bool EqualizerWindow::savePreset(const QString& text)
{
    // A key of settings.ini cannot hold "=", nor begin a section or a comment.
    QString name = text;
    // For example, " [;My=Mix " becomes "[;MyMix" after removal and trimming, then the loop takes
    // off "[" and ";" one after the other and leaves "MyMix".
    name.remove(QLatin1Char('='));
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('[')) || name.startsWith(QLatin1Char(';')))
        name = name.mid(1).trimmed();
    if (name.isEmpty())
        return false;
    // Refused in both forms, the fixed name and the caption in the current language. The list
    // finds its selection by name without the tag, so a user preset called "Rock" could not be
    // told from the built-in one.
    for (const BuiltInCaption& b : kBuiltInCaptions) {
        if (name.compare(QString::fromUtf8(b.name), Qt::CaseInsensitive) == 0
            || name.compare(langText(*b.caption), Qt::CaseInsensitive) == 0) {
            showMessage_(langText(lang::equalizerBuiltInName));
            return false;
        }
    }
    try {
        writeUserPreset(name, curve_);
    } catch (const SettingsWriteError& e) {
        showMessage_(e.message());
        return false;
    }
    // Reached only after a successful write. The curve is unchanged, so changeCurve is not needed:
    // the timer stores the new preset name, and fillPresets adds the entry and selects it.
    preset_ = name;
    storeTimer_->start();
    fillPresets(name);
    return true;
}

// Removes the selected user preset; with a built-in or the blank entry selected it does nothing.
// If the write fails, list and name stay as they were.
void EqualizerWindow::deleteSelectedPreset()
{
    const QString data = presets_->currentData().toString();
    if (!data.startsWith(kUserTag))
        return;
    try {
        removeUserPreset(data.mid(2));
    } catch (const SettingsWriteError& e) {
        showMessage_(e.message());
        return;
    }
    // Only the name goes: the curve keeps playing and now counts as one changed by hand.
    preset_.clear();
    storeTimer_->start();
    fillPresets(QString());
}

// Replaces the curve with that of a ParametricEQ.txt. Until the text has been read successfully
// nothing is changed, so a failed import leaves the sound alone.
bool EqualizerWindow::importFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showMessage_(langText(lang::equalizerCannotRead));
        return false;
    }
    // At most 1048576 bytes are taken; of a longer file the rest is ignored. The string_view below
    // does not copy, so bytes has to stay alive while it is read.
    const QByteArray bytes = file.read(kLargestImport);
    const auto read = vornaudio::readParametricEq(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!read.curve) {
        // Both values go into one arg call, which fills the places in a single pass. With two
        // calls, a "%2" inside the path would be replaced by the error text.
        showMessage_(langText(lang::equalizerNotACurve)
                         .arg(QDir::toNativeSeparators(path), parametricEqErrorText(read)));
        return false;
    }
    // The graphic bands stay for a switch back to graphic mode.
    vornaudio::EqualizerCurve c = *read.curve;
    c.bands = curve_.bands;
    changeCurve(c, QString());
    return true;
}

// Exports the curve as it is in the window, in whichever mode, without waiting for the settings to
// be written.
bool EqualizerWindow::exportFile(const QString& path)
{
    const std::string text = vornaudio::writeParametricEq(curve_);
    if (!writeFileAtomically(path, QByteArray::fromStdString(text))) {
        showMessage_(langText(lang::equalizerCannotWrite));
        return false;
    }
    return true;
}

// Called by the timer, at closing and by the destructor. Stopping the timer first means a close
// followed by destruction writes only once. A failed write is reported and tried again only after
// the next change. SettingsWriteError is caught here because an exception leaving the destructor
// would end the program.
void EqualizerWindow::flushSettings()
{
    storeTimer_->stop();
    try {
        writeStoredEqualizer({ curve_, preset_ });
    } catch (const SettingsWriteError& e) {
        showMessage_(e.message());
    }
}

// Closing may only hide the dialog, with the destructor running much later, so a waiting change is
// stored now.
void EqualizerWindow::closeEvent(QCloseEvent* event)
{
    if (storeTimer_->isActive())
        flushSettings();
    QDialog::closeEvent(event);
}

// The box starts with the current preset name, so confirming it at once stores the present curve
// under that user preset; a built-in name is turned down by savePreset. After a change by hand the
// box starts empty.
void EqualizerWindow::askPresetName()
{
    bool ok = false;
    const QString name = QInputDialog::getText(this, langText(lang::equalizerTitle),
        langText(lang::equalizerPresetName), QLineEdit::Normal, preset_, &ok);
    if (ok)
        savePreset(name);
}

void EqualizerWindow::askImport()
{
    // Cancelling gives an empty path, and nothing is imported.
    const QString path = QFileDialog::getOpenFileName(
        this, langText(lang::equalizerImport), QString(), langText(lang::equalizerFileFilter));
    if (!path.isEmpty())
        importFile(path);
}

void EqualizerWindow::askExport()
{
    const QString path = QFileDialog::getSaveFileName(this, langText(lang::equalizerExport),
        QStringLiteral("ParametricEQ.txt"), langText(lang::equalizerFileFilter));
    if (!path.isEmpty())
        exportFile(path);
}

// One decimal and a plus sign for gains: 3 gives "+3.0", 0 gives "0.0", -3.16 gives "-3.2". The
// decimal point is "." in every locale.
QString EqualizerWindow::decibels(double db)
{
    return (db > 0 ? QStringLiteral("+") : QString()) + QString::number(db, 'f', 1);
}

// Fills the colours into one style sheet; name() gives them as "#rrggbb", without alpha. The
// single arg call replaces every occurrence of a number, so %2 colours text, borders and slider
// handles alike. The sub-page repeats the groove's colour, leaving only the add-page side of the
// handle in the meter colour.
void EqualizerWindow::applyTheme(const ThemeState& theme)
{
    setStyleSheet(QStringLiteral(
        "QDialog#EqualizerWindow, QDialog#EqualizerWindow QWidget { background-color: %1; color: %2; }"
        "QPlainTextEdit, QComboBox, QPushButton { border: 1px solid %2; padding: 2px 6px; }"
        "QComboBox QAbstractItemView { selection-background-color: %3; }"
        "QSlider::groove:vertical { background: %4; width: 6px; }"
        "QSlider::sub-page:vertical { background: %4; }"
        "QSlider::add-page:vertical { background: %5; }"
        "QSlider::handle:vertical { background: %2; height: 10px; margin: 0 -5px; }")
                      .arg(theme.backgroundColor.name(), theme.itemColor.name(),
                          theme.selectedItemColor.name(), theme.seekBarBackgroundColor.name(),
                          theme.meterLeftColor.name()));
}

} // namespace vorn
