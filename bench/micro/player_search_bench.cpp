// The search window over a playlist of 100,000 rows: one keystroke in the search text, from the
// key event to the repainted hit list (the hits refilled, the keyboard selection shown, the
// list's visible rows painted). Target: under 16 ms (one frame) for each kind of keystroke:
//  - Narrow: "" -> "7": a character that about a third of the rows contain.
//  - NarrowFurther: "Title 12" -> "Title 123": from ~1,100 hits to ~110.
//  - WidenToAll: "q" (no hits) -> "" by Backspace: every row is a hit again.
//  - NoHits: "Title 123" -> "Title 123x": nothing matches.
// The rows are matched in place (no string is made for a row that does not match); the hits are
// indices into the copy of the row texts taken when the window opened.
// The same keystrokes over 1,000,000 rows (the "Million" runs): one pass over them takes longer
// than a frame, so it runs in slices between events; the keystroke's time is the first slice
// and the repaint (target: under 16 ms, so typing never waits), and the counter "passMs" the
// time until the last hit is listed.
#include "widget_bench_main.h"
#include "core/playlist_state.h"
#include "player/playlist/search_window.h"

#include "core/search_match.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kRows = 100000;
constexpr int kMillion = 1000000;

QTemporaryDir& home()
{
    static QTemporaryDir dir;
    return dir;
}

vorn::PlaylistState* makePlaylist(int rows)
{
    auto* m = new vorn::PlaylistState;
    QStringList paths;
    QStringList texts;
    paths.reserve(rows);
    texts.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const QString text = QStringLiteral("%1 - Artist %2 - Some Track Title %3")
                                 .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                                 .arg(i / 1000)
                                 .arg(i);
        paths.append(QStringLiteral("/home/user/Music/") + text + QStringLiteral(".mp3"));
        texts.append(text);
    }
    m->replaceAll(paths, texts);
    return m;
}

vorn::PlaylistState& playlist(int rows = kRows)
{
    static vorn::PlaylistState* hundredThousand = makePlaylist(kRows);
    if (rows == kRows)
        return *hundredThousand;
    static vorn::PlaylistState* million = makePlaylist(kMillion);
    return *million;
}

void sendKey(QWidget* target, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// before: the search text set (untimed); then one key, timed with the repaint it causes.
void keystroke(benchmark::State& state, int rows, const char* before, int key, const char* keyText,
    bool onePass = false)
{
    vorn::SearchWindow window(playlist(rows), [](int) {});
    if (onePass)
        window.hits().setSlice(rows, 1 << 30);
    window.show();
    QApplication::processEvents();
    QLineEdit* edit = window.searchEdit();
    QListView* list = window.hitList();
    const auto finishPass = [&window] {
        while (window.hits().searching())
            QApplication::processEvents();
    };
    int hits = 0;
    double passSeconds = 0;
    for (auto _ : state) {
        edit->setText(QString::fromUtf8(before));
        edit->setCursorPosition(edit->text().size());
        finishPass();
        list->viewport()->repaint();
        // Only the keystroke is timed (manual time): the key event to the repainted list.
        const auto start = std::chrono::steady_clock::now();
        sendKey(edit, key, QString::fromUtf8(keyText));
        list->viewport()->repaint();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        finishPass();
        const std::chrono::duration<double> pass = std::chrono::steady_clock::now() - start;
        passSeconds += pass.count();
        hits = window.hits().hitCount();
    }
    state.counters["hits"] = hits;
    state.counters["passMs"]
        = benchmark::Counter(1000 * passSeconds / static_cast<double>(state.iterations()));
    window.close();
}

void BM_Keystroke(benchmark::State& state, const char* before, int key, const char* keyText)
{
    keystroke(state, kRows, before, key, keyText);
}

void BM_KeystrokeMillion(benchmark::State& state, const char* before, int key, const char* keyText)
{
    keystroke(state, kMillion, before, key, keyText);
}

// For comparison: the million rows searched in one pass per keystroke, as before slices.
void BM_KeystrokeMillionOnePass(
    benchmark::State& state, const char* before, int key, const char* keyText)
{
    keystroke(state, kMillion, before, key, keyText, true);
}

BENCHMARK_CAPTURE(BM_Keystroke, Narrow, "", Qt::Key_7, "7")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Keystroke, NarrowFurther, "Title 12", Qt::Key_3, "3")
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Keystroke, WidenToAll, "q", Qt::Key_Backspace, "")
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Keystroke, NoHits, "Title 123", Qt::Key_X, "x")->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_KeystrokeMillion, Narrow, "", Qt::Key_7, "7")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeystrokeMillion, NarrowFurther, "Title 12", Qt::Key_3, "3")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeystrokeMillion, WidenToAll, "q", Qt::Key_Backspace, "")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeystrokeMillion, NoHits, "Title 123", Qt::Key_X, "x")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeystrokeMillionOnePass, Narrow, "", Qt::Key_7, "7")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeystrokeMillionOnePass, NoHits, "Title 123", Qt::Key_X, "x")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The matching alone over the window's copy of the rows (compare with the keystroke).
void BM_MatchOnly(benchmark::State& state)
{
    vorn::SearchWindow window(playlist(), [](int) {});
    const QString needle = QStringLiteral("Title 123x");
    for (auto _ : state)
        benchmark::DoNotOptimize(vorn::searchHits(window.hits().rows(), needle));
}
BENCHMARK(BM_MatchOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runWidgetBenchmarks(argc, argv, home().path()); }
