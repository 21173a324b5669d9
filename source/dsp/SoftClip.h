#pragma once

#include <cmath>

namespace coriel
{

/** The 245F circuit's stage saturation: the identity up to 1.5 % below the
    ceiling, the ceiling from 1.5 % above it, and between the two a parabolic
    knee that leaves the identity with slope 1 and meets the ceiling with
    slope 0. Odd-symmetric. */
inline double softClip (double x, double ceiling) noexcept
{
    const double kneeStart = ceiling - 0.015 * ceiling;
    const double kneeEnd = ceiling + 0.015 * ceiling;
    const double magnitude = std::abs (x);

    if (magnitude <= kneeStart)
        return x;

    const double shaped = magnitude >= kneeEnd
                            ? ceiling
                            : ceiling + (kneeEnd - magnitude) * (kneeEnd - magnitude) / (-0.06 * ceiling);
    return std::copysign (shaped, x);
}

/** Ceilings of the three saturating stages, in the network's signal units. */
inline constexpr double inputStageCeiling = 1.9583798152464744;
inline constexpr double gainStageCeiling = 1.8185266761681933;
inline constexpr double outputStageCeiling = 0.8719454716844319;

} // namespace coriel
