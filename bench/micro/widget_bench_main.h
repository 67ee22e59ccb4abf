// The main() of the benchmarks that need a QApplication: the player's settings in a folder of
// the run's own, and the offscreen platform where no X server is given.
#pragma once

#include <QApplication>
#include <QString>

#include <benchmark/benchmark.h>

namespace bench {

inline int runWidgetBenchmarks(int argc, char** argv, const QString& playerHome)
{
    qputenv("VORNPLAYER_HOME", playerHome.toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
