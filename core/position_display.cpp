/*
 * Turns playing times, click positions and meter readings into the values a window shows. Each
 * function works from its arguments alone, so the caller carries a meter peak from one tick to the
 * next. With a known length, the caption picks one time format and uses it for both times.
 */
#include "position_display.h"

#include <algorithm>
#include <cmath>

namespace vorn {

namespace {
    QString twoDigits(qint64 n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

    QString shortTime(qint64 s) { return twoDigits(s / 60) + QLatin1Char(':') + twoDigits(s % 60); }

    QString longTime(qint64 s)
    {
        return twoDigits(s / 3600) + QLatin1Char(':') + twoDigits((s % 3600) / 60)
            + QLatin1Char(':') + twoDigits(s % 60);
    }
} // namespace

QString timeCaption(qint64 elapsedSeconds, qint64 lengthSeconds, bool showElapsed)
{
    const QString prefix = QStringLiteral("Vorn Player  -  ");
    const qint64 e = std::max<qint64>(0, elapsedSeconds);
    if (lengthSeconds < 1)
        return prefix + (e > 3600 ? longTime(e) : shortTime(e));
    const qint64 l = lengthSeconds;
    if (showElapsed) {
        // Exactly 3600 s still uses the short form and reads 60:00; 3601 s reads 01:00:01.
        const bool longForm = l > 3600 || e > 3600;
        return prefix + (longForm ? longTime(e) + QStringLiteral(" / ") + longTime(l)
                                  : shortTime(e) + QStringLiteral(" / ") + shortTime(l));
    }
    const qint64 r = std::max<qint64>(0, l - e);
    return prefix + (l > 3600 ? longTime(r) + QStringLiteral(" / ") + longTime(l)
                              : shortTime(r) + QStringLiteral(" / ") + shortTime(l));
}

int barClickValue(int maximum, int width, int x)
{
    if (width <= 4 || maximum < 0)
        return -1;
    // nearbyint rounds in the default mode, to nearest with ties to even.
    const double v = std::nearbyint(double(maximum) / double(width - 4) * double(x));
    // A click in the right border can overshoot: maximum 100, width 104 and x 103 give 103, cut to
    // 100.
    return static_cast<int>(std::clamp(v, 0.0, double(maximum)));
}

int nextMeterPeak(int peak, int level)
{
    // Falling comes before the comparison, so a steady level holds the peak: 5000 drops to 3500
    // and returns to 5000.
    peak = std::max(0, peak - 1500);
    if (level >= 0)
        peak = std::max(peak, level);
    return peak;
}

} // namespace vorn
