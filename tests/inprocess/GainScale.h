#pragma once

namespace coriel::test
{

/** The 245F circuit's gain per step of its Gain control (0 to 10): about
    3.58 is unity. Written out here rather than taken from the plug-in, so
    that the reference models and the tests check its value instead of
    sharing it. */
inline constexpr double gainScale245F = 0.2791344667697063;

} // namespace coriel::test
