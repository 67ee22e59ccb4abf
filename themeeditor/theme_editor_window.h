// The theme editor's one dialog: ten colour picks (each snapped to the web-safe palette) shown
// at once on a mock-up of the player, the playlist font size, the playing row's boldness, and
// the theme's name; "保存!" saves the theme into the player's Theme folder. Main thread.
#pragma once

#include "theme_writer.h"

#include <QDialog>
#include <QPointer>

#include <array>

class QCheckBox;
class QColorDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vorn {

class AboutBox;
class ThemePreview;

class ThemeEditorWindow : public QDialog {
    Q_OBJECT
public:
    explicit ThemeEditorWindow(QWidget* parent = nullptr);

    // The player's Theme folder of this user, where themes are saved: appDir() + "Theme/", by
    // the rule the player uses (it reads this folder first, then the shipped themes).
    static QString themeFolder();

    const ThemeDraft& draft() const { return draft_; }
    // The colour the last pick produced ("#808080" before any), and its value.
    QString currentColourText() const { return currentColourText_; }
    QColor currentColour() const { return currentColour_; }
    ThemePreview* preview() const { return preview_; }
    QColorDialog* colourDialog() const { return colourDialog_; }

    // The editor's actions, as its buttons run them.
    void pickColour(ColourSlot slot);
    void save();
    void increaseFontSize();
    void decreaseFontSize();
    void showAbout();

private:
    QWidget* colourRow(ColourSlot slot);
    void setCurrentColourText(const QString& text);
    void showColour(ColourSlot slot, const QColor& colour);
    int fontSizeNumber() const;
    void setFontSizeText(const QString& text);
    void fontSizeTyped(const QString& text);
    void fontSizeChanged();
    void message(const QString& title, const QString& text, bool withCancel = false);
    // The file to write when the name box is empty: picked in the open dialog ("" if cancelled).
    QString chooseFile();

    ThemeDraft draft_;
    QString currentColourText_;
    QColor currentColour_;
    bool settingFontSize_ = false;

    std::array<QPushButton*, kColourSlots> buttons_ {};
    std::array<QLabel*, kColourSlots> swatches_ {};
    ThemePreview* preview_ = nullptr;
    QCheckBox* boldBox_ = nullptr;
    QLineEdit* nameBox_ = nullptr;
    QLineEdit* fontSizeBox_ = nullptr;
    QLabel* fontSizeSample_ = nullptr;
    QColorDialog* colourDialog_ = nullptr;
    QPointer<AboutBox> about_;
};

} // namespace vorn
