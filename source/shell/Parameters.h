#pragma once

#include <juce_core/juce_core.h>

namespace coriel
{

/** 1 / (2 pi C) for the dimension controls' capacitors: 47 nF (low), 4.7 nF (high).
    Dividing by the control's resistance in ohms gives its corner frequency in Hz. */
inline constexpr double dimensionConstantLow = 3386275.3849339434;
inline constexpr double dimensionConstantHigh = 33862753.84933943;

/** The `gain` setting at which the 245F circuit's gain factor is 1 (1 / 0.2791344667697063). */
inline constexpr float defaultGain = 3.582502841949463f;

/** Corner frequency in Hz that a dimension control at `value` (0 to 10) sets. */
double dimensionFrequency (double cornerConstant, float value) noexcept;

/** The dimension control value (0 to 10) whose corner frequency is `frequencyHz`. */
float dimensionValueForFrequency (double cornerConstant, double frequencyHz) noexcept;

/** The number a typed text starts with; a decimal comma counts as a point, no number (or "nan") gives 0. */
double leadingNumber (const juce::String& text);

} // namespace coriel
