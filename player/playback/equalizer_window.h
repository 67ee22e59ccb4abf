// The equalizer window (Options > Equalizer...): on/off, graphic or parametric mode, the preamp
// and the ten bands as vertical sliders with their dB, the parametric filters as text, presets
// (the built-in ones and the user's, saved by name) and import/export of AutoEq's
// ParametricEQ.txt. Every change is heard at once (the engine cross-fades to the new curve) and
// is written to [Equalizer] a moment later, so a dragged slider does not rewrite settings.ini
// at every step; closing the window writes what is still pending. The window follows the
// theme's colours. Main thread.
#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <functional>

#include "vornaudio/equalizer.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTimer;

namespace vorn {

struct ThemeState;

class EqualizerWindow : public QDialog {
    Q_OBJECT
public:
    // Shows the engine's current curve and the stored preset name.
    explicit EqualizerWindow(QWidget* parent = nullptr);
    ~EqualizerWindow() override;

    void applyTheme(const ThemeState& theme);

    // Reads a ParametricEQ.txt and makes it the curve (parametric, on). A file that cannot be
    // read or is not understood changes nothing and shows a message saying why; false then.
    bool importFile(const QString& path);
    // Writes the curve as a ParametricEQ.txt (atomically); false, with a message, on failure.
    bool exportFile(const QString& path);
    // Saves the curve as a user preset (a built-in name is refused with a message) and
    // selects it; removes the selected user preset.
    bool savePreset(const QString& name);
    void deleteSelectedPreset();

    // Writes pending settings now.
    void flushSettings();

    vornaudio::EqualizerCurve curve() const { return curve_; }
    // Where messages go (tests catch them); a warning box by default.
    void setMessageSink(std::function<void(const QString&)> sink) { showMessage_ = std::move(sink); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void fillPresets(const QString& select);
    void showCurve(); // the widgets from curve_, without feeding back
    // A change made in the window: heard at once, stored shortly after.
    void changeCurve(const vornaudio::EqualizerCurve& curve, const QString& preset);
    void choosePreset(int index);
    void askPresetName();
    void askImport();
    void askExport();
    static QString decibels(double db);

    vornaudio::EqualizerCurve curve_;
    QString preset_; // stored preset name; empty when the curve was changed by hand
    bool updating_ = false; // showCurve is setting widgets
    QTimer* storeTimer_ = nullptr;
    std::function<void(const QString&)> showMessage_;

    QCheckBox* enabled_ = nullptr;
    QComboBox* mode_ = nullptr;
    QComboBox* presets_ = nullptr;
    QPushButton* savePreset_ = nullptr;
    QPushButton* deletePreset_ = nullptr;
    QSlider* preamp_ = nullptr;
    QLabel* preampValue_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    std::array<QSlider*, vornaudio::kGraphicBandCount> bands_ {};
    std::array<QLabel*, vornaudio::kGraphicBandCount> bandValues_ {};
    QPlainTextEdit* filters_ = nullptr;
};

} // namespace vorn
