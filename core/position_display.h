// What the main window shows of the playing position and level: the time caption, the value a
// click on a bar selects and the falling peaks of the level meter. Plain functions; any thread.
#pragma once

#include <QString>

namespace vorn {

// The window caption while an entry plays: "Vorn Player  -  " + the elapsed (or remaining) time
// + " / " + the length, as "mm:ss" ("01:05 / 03:30"; minutes not limited to 59) or, past an
// hour, "hh:mm:ss". Elapsed view: the long form when the length or the elapsed time is over
// 3600 s; remaining view: when the length is. A remaining time below 0 (an estimated length
// shorter than the play) shows as 00:00. lengthSeconds < 1 means no known length (a radio
// stream): the caption shows the elapsed time alone ("Vorn Player  -  02:13") in both views.
QString timeCaption(qint64 elapsedSeconds, qint64 lengthSeconds, bool showElapsed);

// The value a click at x selects on a bar `width` pixels wide showing 0..maximum: the bar's
// 2-pixel border on each side is left out of the scale, maximum / (width - 4) * x rounded to
// nearest (ties to even) and limited to 0..maximum. -1 when the bar is too narrow to click.
int barClickValue(int maximum, int width, int x);

// One tick of a level bar: the held peak falls by 1500, then rises at once to a new reading
// (level < 0: no reading, the peak only falls). Levels run 0..32768.
int nextMeterPeak(int peak, int level);

// Tick count after which any held peak has fallen to 0 (32768 / 1500, rounded up).
constexpr int kMeterFallTicks = 22;

} // namespace vorn
