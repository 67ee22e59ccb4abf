// Settings reads at start-up (each call opens, parses and closes settings.ini, as the options
// loader does) and reading every key of a 100,000-key INI file through one IniFile.
#include "ini_file.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// The folder is made on the first call and removed with its contents when the static is destroyed
// at exit. Both benchmarks share it but write under different names (startup/settings.ini and
// big.ini), so either can run alone or after the other.
QTemporaryDir& benchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Google Benchmark may call a benchmark function several times while it settles the iteration
// count, so the same path is written again; Truncate keeps old bytes from surviving. A failed open
// or a short count ends the process instead of timing a missing file. The QFile closes, and so
// flushes, on return.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

// A settings.ini as a player in daily use has it: every section of the store, about 120 keys.
QByteArray realisticSettings()
{
    QByteArray s
        = "[Settings]\r\nLanguage=Deutsch\r\nTheme=Dark\r\nMode=1\r\nOnTop=0\r\n"
          "ShowTray=1\r\nMinimizeToTray=1\r\nCloseToTray=0\r\nShowTaskbar=1\r\n"
          "ShowBalloonHints=1\r\nTransparent=100\r\nSlimMode=0\r\nVUmeter=1\r\n"
          "Seekbar=1\r\nTimeDisplay=1\r\nESCKey=3\r\nEnableHotKey=1\r\nHistory=1\r\n"
          "RememberPlaylist=1\r\nLastPlayed=/home/user/.local/share/vornplayer/temp.tmp\r\n"
          "MusicFolder=/home/user/Music\r\nDonationMsg=0\r\ndevice=1\r\nvolume=7500\r\n"
          "FTPPassive=1\r\nProxy=\r\nMSN=0\r\nLastFM=1\r\n"
          "[Size]\r\nWidth=231\r\nHeight=288\r\n[Main.Position]\r\nLeft=100\r\nTop=80\r\n"
          "[Tags.Position]\r\nLeft=0\r\nTop=0\r\n[Search.Position]\r\nLeft=0\r\nTop=0\r\n"
          "[FileAssociation]\r\n";
    for (const char* ext : { "MP3", "MP2", "MP1", "OGG", "WMA", "FLAC", "WAV", "AAC", "M4A", "CDA",
             "IT", "XM", "S3M", "MTM", "UMX", "MO3", "MOD", "AIFF", "AC3", "APE", "MPC", "OFR",
             "SPX", "TTA", "WV", "M3U", "PLS" })
        s += QByteArray(ext) + "=1\r\n";
    // The keys 1 to 5 are the ones the History loop of BM_StartupSettingsReads asks for; change
    // both together.
    s += "[History]\r\n";
    for (int i = 1; i <= 5; ++i)
        s += QByteArray::number(i) + "=/home/user/Music/Playlists/list" + QByteArray::number(i)
            + ".vpl\r\n";
    s += "[plugins]\r\nbass_aac.so=1\r\nbass_ape.so=1\r\nbass_mpc.so=0\r\n"
         "[Last.fm]\r\nuser=someone\r\npass=0123456789abcdef0123456789abcdef\r\n";
    return s;
}

// All set-up stands before the timing loop, so only the reads are timed. VORNPLAYER_HOME is set
// before the first read and stays set for the rest of the process.
void BM_StartupSettingsReads(benchmark::State& state)
{
    const QString home = benchDir().path() + QStringLiteral("/startup");
    // The folder has to exist first: opening a QFile for writing does not create missing parent
    // folders.
    QDir().mkpath(home);
    ::setenv("VORNPLAYER_HOME", home.toLocal8Bit().constData(), 1);
    writeFile(home + QStringLiteral("/settings.ini"), realisticSettings());
    using namespace vorn;
    const QString s = QStringLiteral("settings");
    static const char* const boolKeys[] = { "OnTop", "ShowTray", "MinimizeToTray", "CloseToTray",
        "ShowTaskbar", "ShowBalloonHints", "SlimMode", "VUmeter", "Seekbar", "TimeDisplay",
        "EnableHotKey", "History", "RememberPlaylist", "FTPPassive", "MSN", "LastFM" };
    static const char* const assoc[] = { "MP3", "MP2", "MP1", "OGG", "WMA", "FLAC", "WAV", "AAC",
        "CDA", "IT", "XM", "S3M", "MTM", "UMX", "MO3", "MOD", "AIFF", "AC3", "APE", "MPC", "OFR",
        "SPX", "TTA", "WV", "M3U", "PLS" };
    int calls = 0;
    for (auto _ : state) {
        // Reset in each pass, so that the counter ends as the calls of one pass and does not grow
        // with the iterations.
        calls = 0;
        benchmark::DoNotOptimize(
            readSetting(s, QStringLiteral("Language"), QStringLiteral("English")));
        benchmark::DoNotOptimize(
            readSetting(s, QStringLiteral("Theme"), QStringLiteral("Default")));
        benchmark::DoNotOptimize(readSetting(s, QStringLiteral("LastPlayed"), QString()));
        benchmark::DoNotOptimize(readSetting(s, QStringLiteral("Proxy"), QString()));
        benchmark::DoNotOptimize(readSettingInt(s, QStringLiteral("Mode"), 4));
        benchmark::DoNotOptimize(readSettingInt(s, QStringLiteral("Transparent"), 100));
        benchmark::DoNotOptimize(readSettingInt(s, QStringLiteral("ESCKey"), 3));
        benchmark::DoNotOptimize(readSettingInt(s, QStringLiteral("device"), 1));
        benchmark::DoNotOptimize(readSettingInt(s, QStringLiteral("volume"), 5000));
        benchmark::DoNotOptimize(
            readSettingInt(QStringLiteral("Size"), QStringLiteral("Width"), 231));
        benchmark::DoNotOptimize(
            readSettingInt(QStringLiteral("Size"), QStringLiteral("Height"), 288));
        benchmark::DoNotOptimize(
            readSettingInt(QStringLiteral("Main.Position"), QStringLiteral("Left"), 0));
        benchmark::DoNotOptimize(
            readSettingInt(QStringLiteral("Main.Position"), QStringLiteral("Top"), 0));
        calls += 13;
        for (const char* k : boolKeys)
            benchmark::DoNotOptimize(readSettingBool(s, QString::fromLatin1(k), false));
        for (const char* k : assoc)
            benchmark::DoNotOptimize(
                readSettingBool(QStringLiteral("FileAssociation"), QString::fromLatin1(k), false));
        for (int i = 1; i <= 5; ++i)
            benchmark::DoNotOptimize(
                readSetting(QStringLiteral("History"), QString::number(i), QString()));
        // With the 13 single reads above, 16 bool keys, 26 associations and 5 history entries make
        // 60 calls. A read added above must be added to the 13 too, or the time per call comes out
        // wrong.
        calls += int(std::size(boolKeys) + std::size(assoc)) + 5;
    }
    state.counters["calls"] = calls;
    // The rate divides all calls by the measured time and kInvert turns that into seconds per
    // call: 60 calls in 100 iterations taking 0.06 s give 0.00001 s, which the console prints as
    // 10u.
    state.counters["per_call_us"] = benchmark::Counter(double(calls) * double(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_StartupSettingsReads)->Unit(benchmark::kMillisecond);

void BM_Read100000KeysThroughOneIniFile(benchmark::State& state)
{
    const QString path = benchDir().path() + QStringLiteral("/big.ini");
    QByteArray bytes;
    // A key line takes at most 20 bytes, so 100,000 of them need about 2 MB and the buffer never
    // regrows.
    bytes.reserve(4 * 1024 * 1024);
    for (int s = 0; s < 100; ++s) {
        bytes += "[section" + QByteArray::number(s) + "]\r\n";
        // Key names repeat in every section but values do not: key42 of section3 holds "value
        // 3042".
        for (int k = 0; k < 1000; ++k)
            bytes += "key" + QByteArray::number(k) + "=value " + QByteArray::number(s * 1000 + k)
                + "\r\n";
    }
    writeFile(path, bytes);
    // The names are built once here, so the loop times the lookups and not the making of strings.
    QStringList sections, keys;
    for (int s = 0; s < 100; ++s)
        sections << QStringLiteral("Section%1").arg(s); // other case than in the file
    for (int k = 0; k < 1000; ++k)
        keys << QStringLiteral("KEY%1").arg(k);
    for (auto _ : state) {
        // Constructed inside the loop, so each iteration pays for opening the file once and then
        // for 100,000 lookups on the same object.
        const vorn::IniFile ini(path);
        qsizetype total = 0;
        for (const QString& section : sections)
            for (const QString& key : keys)
                total += ini.read(section, key, QString()).size();
        // A key that is not found adds the empty default, length 0. If no name matched despite its
        // different case, the total would stay 0 and the run stops here.
        if (total == 0)
            std::abort();
        benchmark::DoNotOptimize(total);
    }
    // One item is one lookup, 100 sections times 1000 keys; the bytes are the file's size, counted
    // once per iteration.
    state.SetItemsProcessed(state.iterations() * 100000);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_Read100000KeysThroughOneIniFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
