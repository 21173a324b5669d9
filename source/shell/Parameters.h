#pragma once

#include <juce_core/juce_core.h>

namespace coriel
{

/** Corner frequency in Hz that a dimension control at `value` (0 to 10) sets,
    for a section's 1 / (2 pi C) (circuit245F::lowCornerConstant or highCornerConstant). */
double dimensionFrequency (double cornerConstant, float value) noexcept;

/** The dimension control value (0 to 10) whose corner frequency is `frequencyHz`. */
float dimensionValueForFrequency (double cornerConstant, double frequencyHz) noexcept;

/** The number a typed text starts with; a decimal comma counts as a point, no number (or "nan") gives 0. */
double leadingNumber (const juce::String& text);

} // namespace coriel
