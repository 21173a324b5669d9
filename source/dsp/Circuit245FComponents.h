#pragma once

#include <numbers>

namespace coriel::circuit245F
{

// The 245F circuit's part values, in ohms and farads, and what follows from
// them: the signal path builds its filters from these, and the parameter
// texts show the corner frequencies they give. Change a part here and both
// follow. Plain C++ without the framework: the LV2 description is written
// from it by a build step that runs before (and beside) the plug-in's build.

/** Compile-time equality of two doubles, without comparing floats with ==. */
constexpr bool sameValue (double a, double b) noexcept { return ! (a < b) && ! (b < a); }

//==============================================================================
// Gain and separation controls (0 to 10).

/** The gain control's factor per step: a setting of 3.5825 gives unity gain. */
inline constexpr double gainScale = 0.2791344667697063;

/** The separation control's factor per step: 10 sends the full mid into the network. */
inline constexpr double separationScale = 0.1;

/** The gain setting at which the circuit's gain factor is 1 (a float, as the parameter stores it). */
inline constexpr float unityGainSetting = (float) (1.0 / gainScale);
static_assert (sameValue (unityGainSetting, 3.582502841949463f));

//==============================================================================
// The fixed second-order section of the phase network: an active band-pass
// with R1 and C1 in the input arm and R2 and C2 in the feedback, whose
// weighted sum with its input is an all-pass,
//
//                       R2 C1 s
//   H(s) = ---------------------------------------------
//          1 + (R2 (C1 + C2) + R1 C1) s + R1 R2 C1 C2 s^2

inline constexpr double r1 = 38300.0;
inline constexpr double r2 = 255000.0;
inline constexpr double c1 = 4.7e-9;
inline constexpr double c2 = 1e-9;

/** H(s)'s first-order denominator coefficient, R2 (C1 + C2) + R1 C1, in seconds. */
inline constexpr double bandPassTimeConstant = r2 * (c1 + c2) + r1 * c1;
static_assert (sameValue (bandPassTimeConstant, 0.00163351));

/** The summing amplifier's weights of the band-pass output and of the section's input. */
inline constexpr double allPassBandWeight = 1.8182979810886786;
inline constexpr double allPassDirectWeight = -0.6644518272425249;

//==============================================================================
// The two first-order sections: each an RC all-pass whose R is a 25 kOhm
// dimension control in series with 2.2 kOhm: 27.2 kOhm at 0, 2.2 kOhm at 10.

inline constexpr double dimensionControlResistance = 25000.0;
inline constexpr double dimensionSeriesResistance = 2200.0;
inline constexpr double dimensionOhmsPerStep = dimensionControlResistance / 10.0;

inline constexpr double lowDimensionCapacitor = 4.7e-8;
inline constexpr double highDimensionCapacitor = 4.7e-9;

/** A section's resistance in ohms at control setting `value` (0 to 10), as
    the signal path evaluates it. */
constexpr double dimensionResistance (double value) noexcept
{
    return (10.0 - value) * dimensionOhmsPerStep + dimensionSeriesResistance;
}

/** 1 / (2 pi C) for a section's capacitor: over a resistance in ohms it gives
    the RC corner frequency in Hz. */
constexpr double cornerConstant (double capacitance) noexcept
{
    return 1.0 / (2.0 * std::numbers::pi * capacitance);
}

inline constexpr double lowCornerConstant = cornerConstant (lowDimensionCapacitor);
inline constexpr double highCornerConstant = cornerConstant (highDimensionCapacitor);
static_assert (sameValue (lowCornerConstant, 3386275.3849339434));
static_assert (sameValue (highCornerConstant, 33862753.84933943));

/** The corner frequency in Hz that a section shows at control setting `value`.
    The same resistance law as dimensionResistance, written from the top of the
    range down: the two forms can differ in the last bit, and each keeps the
    rounding it has always had, so neither the texts nor the sound move. */
constexpr double dimensionCornerFrequency (double cornerConstantOfSection, double value) noexcept
{
    return cornerConstantOfSection / ((dimensionControlResistance + dimensionSeriesResistance) - dimensionOhmsPerStep * value);
}

/** The control setting (unclamped) whose corner frequency is `frequencyHz`. */
constexpr double dimensionSettingForCorner (double cornerConstantOfSection, double frequencyHz) noexcept
{
    return ((dimensionControlResistance + dimensionSeriesResistance) - cornerConstantOfSection / frequencyHz) / dimensionOhmsPerStep;
}

//==============================================================================
// The side mix after the high section: -1.5 x the low section's output at low
// frequencies, just under +1.5 x at high frequencies.

inline constexpr double sideHighWeight = 6.016666666666667;
inline constexpr double sideLowWeight = -3.01;
inline constexpr double sideDivisor = 2.006666666666667;

} // namespace coriel::circuit245F
