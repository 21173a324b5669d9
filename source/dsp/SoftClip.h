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

/** Where each stage's knee ends: above it, softClip gives the ceiling. */
inline constexpr double kneeEnd (double ceiling) { return ceiling + 0.015 * ceiling; }

/** The knee's parabola: the ceiling plus (kneeEnd - |x|)^2 divided by this. */
inline constexpr double kneeCurvature (double ceiling) { return -0.06 * ceiling; }

/** The 245F circuit's stage saturation: the identity up to 1.5 % below the
    ceiling, the ceiling from 1.5 % above it, and between the two a parabolic
    knee that leaves the identity with slope 1 and meets the ceiling with
    slope 0. Odd-symmetric. The circuit's stages run a lane-parallel copy of
    it (Circuit245FStages.cpp) that gives the same doubles. */
inline double softClip (double x, double ceiling) noexcept
{
    const double end = kneeEnd (ceiling);
    const double magnitude = std::abs (x);

    if (magnitude <= kneeStart (ceiling))
        return x;

    const double shaped = magnitude >= end
                              ? ceiling
                              : ceiling + (end - magnitude) * (end - magnitude) / kneeCurvature (ceiling);
    return std::copysign (shaped, x);
}

} // namespace coriel
