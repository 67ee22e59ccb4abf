// Applying a theme and a language to the started window with 100,000 entries in the playlist:
// the theme file read, converted and handed to the list and the bars (which repaint only their
// visible rows), and the caption pass over both menus. Target: each under 50 ms.
#include "bench_locations.h"
#include "widget_bench_main.h"
#include "core/playlist_state.h"
#include "player/playlist/playlist_model.h"
#include "player/playlist/playlist_view.h"
#include "player/presentation/theme_controller.h"
#include "player/shell/main_window.h"
#include "player/shell/player_services.h"

#include "core/lang_text.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kEntries = 100000;

QTemporaryDir& home()
{
    static QTemporaryDir dir;
    return dir;
}

QString copyShipped(const QString& folder, const QString& name)
{
    QDir().mkpath(home().path() + "/" + folder);
    const QString to = home().path() + "/" + folder + "/" + name;
    QFile::copy(QStringLiteral(VORN_SOURCE_DIR "/data/") + folder + "/" + name, to);
    return to;
}

vorn::MainWindow& window()
{
    static vorn::MainWindow* w = [] {
        auto* win = new vorn::MainWindow;
        const QStringList paths = bench::musicLocations(kEntries);
        win->playlist()->replaceAll(paths, paths);
        win->playlist()->refreshEntryTexts();
        win->show();
        QApplication::processEvents();
        return win;
    }();
    return *w;
}

void BM_ApplyTheme(benchmark::State& state)
{
    vorn::MainWindow& w = window();
    auto* themes = static_cast<vorn::ThemeController*>(w.services()->themes());
    const QString dark = copyShipped("Theme", "Dark.ini");
    const QString light = copyShipped("Theme", "High Contrast.ini");
    bool flip = false;
    for (auto _ : state) {
        themes->applyThemeFile((flip = !flip) ? dark : light);
        // The repaint the change asks for, of the visible rows only.
        w.repaint();
    }
    state.SetLabel("100000 entries, file read + applied + repainted");
}
BENCHMARK(BM_ApplyTheme)->Unit(benchmark::kMillisecond);

void BM_ApplyLanguage(benchmark::State& state)
{
    vorn::MainWindow& w = window();
    const QString german = copyShipped("language", "Deutsch.lng");
    const QString chinese = copyShipped("language", QString::fromUtf8("简体中文.lng"));
    bool flip = false;
    for (auto _ : state) {
        w.applyCaptions((flip = !flip) ? german : chinese);
        w.repaint();
    }
    state.SetLabel("100000 entries, both menus re-captioned");
}
BENCHMARK(BM_ApplyLanguage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runWidgetBenchmarks(argc, argv, home().path()); }
