/*
 * Starts Qt, shows the theme editor window and returns the exit code of the event loop.
 */
#include "themeeditor/theme_editor_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VornThemeEditor"));
    QApplication::setDesktopFileName(QStringLiteral("vornthemeeditor"));
    vorn::ThemeEditorWindow window;
    window.show();
    return app.exec();
}
