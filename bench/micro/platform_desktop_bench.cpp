// What the desktop integration costs at start-up and when an option is clicked: registering the
// eight global hotkeys on the X server (all grabs and their answers: one round trip) and
// releasing them, and reading and editing a mimeapps.list as desktops leave it. Needs an X server
// ($DISPLAY, e.g. under xvfb-run).
#include "platform/file_associations.h"
#include "platform/global_hotkeys.h"

#include "core/settings.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QGuiApplication* app()
{
    static int argc = 1;
    static char name[] = "platform_desktop_bench";
    static char* argv[] = { name, nullptr };
    static QGuiApplication* a = new QGuiApplication(argc, argv);
    return a;
}

void registerEightHotkeys(benchmark::State& state)
{
    app();
    vorn::GlobalHotkeys hotkeys(nullptr, QDBusConnection::sessionBus(), vorn::GlobalHotkeys::Kind::X11);
    QTemporaryDir dir;
    const auto bindings = vorn::hotkeyBindings(vorn::SettingsReader(dir.filePath("settings.ini")));
    for (auto _ : state) {
        hotkeys.registerHotkeys(bindings); // releases the previous registration first
        if (hotkeys.bound().size() != 8)
            state.SkipWithError("not every key was granted");
    }
    hotkeys.unregisterHotkeys();
}
BENCHMARK(registerEightHotkeys)->Unit(benchmark::kMicrosecond);

void readAndEditMimeAppsList(benchmark::State& state)
{
    QByteArray list = "[Default Applications]\n";
    for (int i = 0; i < 300; ++i)
        list += "application/x-type-" + QByteArray::number(i) + "=some-program-" + QByteArray::number(i) + ".desktop;\n";
    list += "audio/mpeg=other.desktop;\n[Added Associations]\naudio/mpeg=other.desktop;\n";
    for (auto _ : state) {
        vorn::MimeAppsList edited(list);
        edited.setDefault("audio/mpeg", "vornplayer.desktop;");
        benchmark::DoNotOptimize(edited.bytes().size());
    }
}
BENCHMARK(readAndEditMimeAppsList)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
