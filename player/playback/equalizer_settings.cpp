/*
 * Converts the equalizer state between curve objects and settings text, both for the one current
 * curve and for named presets. The current curve is read leniently, each bad value falling back on
 * its own, while a preset text is taken whole or not at all. Both readers finish with clamped(),
 * so callers get values within the limits however the file was edited. Removing a preset is the
 * one change that rewrites the file here under a lock instead of going through writeSetting.
 */
#include "equalizer_settings.h"

#include <cmath>

#include "core/atomic_file.h"
#include "core/ini_file.h"
#include "core/settings.h"
#include "vornaudio/equalizer_text.h"

namespace vorn {
namespace {

    const QString kSection = QStringLiteral("Equalizer");
    const QString kPresets = QStringLiteral("EqualizerPresets");

    QString number(double v) { return QString::fromStdString(vornaudio::formatEqNumber(v)); }

    std::optional<double> toNumber(const QString& text)
    {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    }

    QString modeName(vornaudio::EqMode mode)
    {
        return mode == vornaudio::EqMode::Parametric ? QStringLiteral("parametric")
                                                     : QStringLiteral("graphic");
    }

} // namespace

StoredEqualizer readStoredEqualizer()
{
    const SettingsReader s;
    StoredEqualizer out;
    vornaudio::EqualizerCurve& c = out.curve;
    c.enabled = s.readBool(kSection, QStringLiteral("Enabled"), false);
    // Anything but "parametric", in upper or lower case, counts as graphic, a missing key
    // included.
    c.mode = s.read(kSection, QStringLiteral("Mode"), QString()).trimmed().compare(
                 QStringLiteral("parametric"), Qt::CaseInsensitive)
            == 0
        ? vornaudio::EqMode::Parametric
        : vornaudio::EqMode::Graphic;
    c.preamp = toNumber(s.read(kSection, QStringLiteral("Preamp"), QStringLiteral("0"))).value_or(0);
    // bands and filters are replaced only when their text parses; otherwise they keep what a new
    // curve starts with.
    if (const auto bands
        = vornaudio::parseBands(s.read(kSection, QStringLiteral("Bands"), QString()).toStdString()))
        c.bands = *bands;
    if (const auto filters = vornaudio::parseFilters(
            s.read(kSection, QStringLiteral("Filters"), QString()).toStdString()))
        c.filters = *filters;
    // Clamped last, when every field is filled; c refers to out.curve, so this replaces what c
    // shows as well.
    out.curve = c.clamped();
    out.preset = s.read(kSection, QStringLiteral("Preset"), QString());
    return out;
}

// Each key is a write of its own: when one throws, the keys before it are already stored and those
// after it are not.
void writeStoredEqualizer(const StoredEqualizer& stored)
{
    const vornaudio::EqualizerCurve& c = stored.curve;
    writeSetting(kSection, QStringLiteral("Enabled"), c.enabled ? QStringLiteral("1") : QStringLiteral("0"), kSettingBoolean);
    writeSetting(kSection, QStringLiteral("Mode"), modeName(c.mode), kSettingString);
    writeSetting(kSection, QStringLiteral("Preamp"), number(c.preamp), kSettingString);
    writeSetting(kSection, QStringLiteral("Bands"),
        QString::fromStdString(vornaudio::formatBands(c.bands)), kSettingString);
    writeSetting(kSection, QStringLiteral("Filters"),
        QString::fromStdString(vornaudio::formatFilters(c.filters)), kSettingString);
    writeSetting(kSection, QStringLiteral("Preset"), stored.preset, kSettingString);
}

void applyStoredEqualizer() { vornaudio::setEqualizer(readStoredEqualizer().curve); }

// Only the list of the curve's own mode goes into the text. The other mode's list and the on/off
// state are left out, so a reader has to supply them.
QString presetText(const vornaudio::EqualizerCurve& curve)
{
    const QString list = curve.mode == vornaudio::EqMode::Parametric
        ? QString::fromStdString(vornaudio::formatFilters(curve.filters))
        : QString::fromStdString(vornaudio::formatBands(curve.bands));
    return modeName(curve.mode) + QLatin1Char('|') + number(curve.preamp) + QLatin1Char('|') + list;
}

std::optional<vornaudio::EqualizerCurve> curveFromPresetText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('|'));
    // Exactly two "|" are needed: "graphic|0" gives two parts and is refused.
    if (parts.size() != 3)
        return std::nullopt;
    vornaudio::EqualizerCurve c;
    // The text holds no on/off state, so a preset always comes back switched on.
    c.enabled = true;
    const auto preamp = toNumber(parts[1]);
    if (!preamp)
        return std::nullopt;
    c.preamp = *preamp;
    const QString mode = parts[0].trimmed();
    if (mode.compare(QStringLiteral("graphic"), Qt::CaseInsensitive) == 0) {
        const auto bands = vornaudio::parseBands(parts[2].toStdString());
        if (!bands)
            return std::nullopt;
        // No mode is set in this branch; it relies on a new curve starting as graphic.
        c.bands = *bands;
    } else if (mode.compare(QStringLiteral("parametric"), Qt::CaseInsensitive) == 0) {
        const auto filters = vornaudio::parseFilters(parts[2].toStdString());
        if (!filters)
            return std::nullopt;
        c.mode = vornaudio::EqMode::Parametric;
        c.filters = *filters;
    } else {
        return std::nullopt;
    }
    return c.clamped();
}

QStringList userPresetNames() { return SettingsReader().ini().keys(kPresets); }

std::optional<vornaudio::EqualizerCurve> userPreset(const QString& name)
{
    const auto text = SettingsReader().ini().value(kPresets, name);
    return text ? curveFromPresetText(*text) : std::nullopt;
}

void writeUserPreset(const QString& name, const vornaudio::EqualizerCurve& curve)
{
    writeSetting(kPresets, name, presetText(curve), kSettingString);
}

void removeUserPreset(const QString& name)
{
    const QString path = settingsFilePath();
    // Taken before the file is read and held until the new text is written. Otherwise another
    // holder of this lock could write in between, and its change would be lost.
    const FolderLock lock(appDir());
    const IniFile file(path);
    // A name that is not there counts as removed: nothing is written or thrown.
    if (!file.contains(kPresets, name))
        return;
    if (!writeFileAtomically(path, file.withoutKey(kPresets, name)))
        throw SettingsWriteError(path);
}

} // namespace vorn
