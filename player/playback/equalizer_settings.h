// The equalizer's stored state. In [Equalizer] of settings.ini: Enabled (0/1), Mode
// ("graphic" or "parametric"), Preamp (dB), Bands (ten dB values, comma-separated), Filters
// (the parametric list, "PK 105 -3.1 0.7;LSC 105 5.5 0.71") and Preset (the name last chosen,
// empty once the curve was changed by hand). User presets in [EqualizerPresets], one key per
// name: "graphic|PREAMP|BANDS" or "parametric|PREAMP|FILTERS". A missing or unreadable value
// gives its default: off, graphic, flat. Main thread.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "vornaudio/equalizer.h"

namespace vorn {

struct StoredEqualizer {
    vornaudio::EqualizerCurve curve;
    QString preset;
};

StoredEqualizer readStoredEqualizer();
// Writes every key of [Equalizer]. Throws SettingsWriteError.
void writeStoredEqualizer(const StoredEqualizer& stored);
// Start-up: the stored curve goes to the engine.
void applyStoredEqualizer();

// A user preset's stored text, and back (nullopt when it is not one).
QString presetText(const vornaudio::EqualizerCurve& curve);
std::optional<vornaudio::EqualizerCurve> curveFromPresetText(const QString& text);

// The names of [EqualizerPresets], in file order, and one preset (nullopt: none of that name or
// not readable). Writing and removing throw SettingsWriteError.
QStringList userPresetNames();
std::optional<vornaudio::EqualizerCurve> userPreset(const QString& name);
void writeUserPreset(const QString& name, const vornaudio::EqualizerCurve& curve);
void removeUserPreset(const QString& name);

} // namespace vorn
