/*
 * Turns a theme name into the window's look. The name becomes a path, the file is read into
 * settings, and those are laid over the window's current state before the result goes to its apply
 * call. applyStoredTheme and selectTheme both end in applyThemeFile, but a menu choice gets there
 * only once its name has been stored. fillMenu rebuilds the items from the theme folders and
 * attaches to each the name that selectTheme later reads.
 */
#include "theme_controller.h"

#include "core/data_folders.h"
#include "core/settings.h"

#include <QAction>
#include <QActionGroup>
#include <QFontDatabase>
#include <QMenu>

namespace vorn {

namespace {
    QColor colourOf(ColourValue c) { return QColor(redOf(c), greenOf(c), blueOf(c)); }
} // namespace

QString resolveFontFace(const QString& name)
{
    const QString defaultFace = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (name.isEmpty() || name.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0)
        return defaultFace;
    // The match returns the font database's own spelling, so "dejavu sans" gives "DejaVu Sans"
    // where that face is installed.
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
        if (family.compare(name, Qt::CaseInsensitive) == 0)
            return family;
    }
    return defaultFace;
}

ThemeState themeStateFrom(const ThemeSettings& t, const ThemeState& previous)
{
    // Starts as a copy because the settings may lack a row height; every other field is
    // overwritten below.
    ThemeState s = previous;
    s.backgroundColor = colourOf(t.background);
    s.itemColor = colourOf(t.item);
    s.fontSize = t.fontSize;
    s.fontName = resolveFontFace(t.fontName);
    s.seekBarBackgroundColor = colourOf(t.seekbarBackground);
    s.meterLeftBackgroundColor = colourOf(t.vuLeftBackground);
    s.meterLeftColor = colourOf(t.vuLeft);
    s.meterRightBackgroundColor = colourOf(t.vuRightBackground);
    s.meterRightColor = colourOf(t.vuRight);
    // A size without a row height of its own keeps the rows as high as they were.
    if (t.rowHeight)
        s.rowHeight = *t.rowHeight;
    s.selectedItemColor = colourOf(t.selectedItem);
    s.playingItemColor = colourOf(t.playingItem);
    s.queuedItemColor = colourOf(t.queuedItem);
    s.volumeProgressColor = t.volumeProgressText;
    s.seekBarProgressColor = t.seekbarProgressText;
    s.playingItemBold = t.playingItemBold;
    return s;
}

ThemeController::ThemeController(Window window, QMenu* themeMenu, QObject* parent)
    : QObject(parent)
    , window_(std::move(window))
    , menu_(themeMenu)
    , group_(new QActionGroup(this))
{
    group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
}

void ThemeController::applyStoredTheme()
{
    applyThemeFile(themeFilePath(readSetting(setting::theme)));
}

void ThemeController::applyThemeFile(const QString& path)
{
    window_.apply(themeStateFrom(readTheme(path), window_.current()));
}

void ThemeController::fillMenu()
{
    if (!menu_)
        return;
    // actions() returns a list of its own, so taking items out of the menu does not disturb this
    // loop.
    for (QAction* a : menu_->actions()) {
        group_->removeAction(a);
        menu_->removeAction(a);
        delete a;
    }
    const QString current = readSetting(setting::theme);
    for (const QString& name : themeNames(dataFolders(QStringLiteral("Theme")))) {
        // "&" is shown as itself, not taken as a keyboard accelerator.
        QAction* item = menu_->addAction(QString(name).replace(QLatin1Char('&'), QLatin1String("&&")));
        // The visible text may hold doubled ampersands, so the plain name is kept here: "R&B" is
        // labelled "R&&B" but is stored and looked up as "R&B".
        item->setData(name);
        item->setCheckable(true);
        group_->addAction(item);
        // The stored name checks its item only when it is spelled exactly the same.
        item->setChecked(name == current);
        // Connected to triggered, which setChecked does not emit, so ticking the current item
        // while filling neither stores nor applies a theme.
        connect(item, &QAction::triggered, this, [this, item] { selectTheme(item); });
    }
}

void ThemeController::selectTheme(QAction* item)
{
    if (!item)
        return;
    item->setChecked(true);
    const QString name = item->data().toString();
    // Stored first, so a theme that fails to apply is still the chosen one at the next start.
    try {
        writeSetting(setting::theme, name);
    } catch (const SettingsWriteError& e) {
        window_.showError(e.message());
        return;
    }
    applyThemeFile(themeFilePath(name));
}

} // namespace vorn
