// The calls that set the output's equalizer (the stage itself: equalizer_stage.cpp).
#include "vornaudio/equalizer.h"

#include "equalizer_stage.h"

namespace vornaudio {

void setEqualizer(const EqualizerCurve& curve) { detail::outputEqualizer().setCurve(curve); }

EqualizerCurve equalizer() { return detail::outputEqualizer().curve(); }

} // namespace vornaudio
