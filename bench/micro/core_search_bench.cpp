// The search window's matching alone: one pass of searchHits over 100,000 row texts for search
// texts that match a third of the rows, a hundred rows, and none. The window's keystroke, with
// the hit list repainted, is measured in player_search_bench.
#include "core/search_match.h"

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

const QStringList& rows()
{
    static const QStringList texts = [] {
        QStringList t;
        t.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            t.append(QStringLiteral("%1 - Artist %2 - Some Track Title %3")
                         .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                         .arg(i / 1000)
                         .arg(i));
        return t;
    }();
    return texts;
}

void BM_SearchHits(benchmark::State& state, const char* needle)
{
    const QString text = QString::fromUtf8(needle);
    std::size_t hits = 0;
    for (auto _ : state) {
        const std::vector<int> found = vorn::searchHits(rows(), text);
        hits = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["hits"] = static_cast<double>(hits);
}

} // namespace

BENCHMARK_CAPTURE(BM_SearchHits, third, "7")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchHits, hundred, "title 123")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchHits, none, "Title 123x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchHits, accented, "caf\xc3\xa9")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
