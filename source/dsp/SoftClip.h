#pragma once

#include <cmath>

namespace coriel
{

/** Ceilings of the three saturating stages, in the network's signal units. */
inline constexpr double inputStageCeiling = 1.9583798152464744;
inline constexpr double gainStageCeiling = 1.8185266761681933;
inline constexpr double outputStageCeiling = 0.8719454716844319;

/** Where each stage's knee starts: below it, softClip is the identity. */
inline constexpr double kneeStart (double ceiling) { return ceiling - 0.015 * ceiling; }
inline constexpr double inputStageKnee = kneeStart (inputStageCeiling);
inline constexpr double gainStageKnee = kneeStart (gainStageCeiling);
inline constexpr double outputStageKnee = kneeStart (outputStageCeiling);

/** The 245F circuit's stage saturation: the identity up to 1.5 % below the
    ceiling, the ceiling from 1.5 % above it, and between the two a parabolic
    knee that leaves the identity with slope 1 and meets the ceiling with
    slope 0. Odd-symmetric. */
inline double softClip (double x, double ceiling) noexcept
{
    const double kneeEnd = ceiling + 0.015 * ceiling;
    const double magnitude = std::abs (x);

    if (magnitude <= kneeStart (ceiling))
        return x;

    const double shaped = magnitude >= kneeEnd
                              ? ceiling
                              : ceiling + (kneeEnd - magnitude) * (kneeEnd - magnitude) / (-0.06 * ceiling);
    return std::copysign (shaped, x);
}

} // namespace coriel
