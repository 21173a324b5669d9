#pragma once

#include "shell/ParameterTable.h"

#include <array>
#include <cstdint>

// The LV2 plug-in's ports, in the order hosts index them. Hosts keep a
// session's control values by symbol, but index the ports by number: the
// order stays as it is from this release on, and a new port only ever goes
// after the last.
namespace coriel::lv2
{

inline constexpr uint32_t numAudioPorts = 4;

/** Stereo in and out; a mono track feeds both inputs. */
inline constexpr std::array<const char*, numAudioPorts> audioSymbols { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" };
inline constexpr std::array<const char*, numAudioPorts> audioNames { "Audio In 1", "Audio In 2", "Audio Out 1", "Audio Out 2" };

inline constexpr uint32_t audioInLeft = 0, audioInRight = 1, audioOutLeft = 2, audioOutRight = 3;

/** The eight controls follow, one port each in the parameter table's order,
    named by the parameter IDs. */
inline constexpr uint32_t firstControl = numAudioPorts;
inline constexpr uint32_t controlPort (std::size_t parameter) noexcept { return firstControl + (uint32_t) parameter; }

/** The host's bypass (0 = bypassed), its free-wheeling flag (1 = rendering
    faster than real time) and the latency the plug-in reports, in samples. */
inline constexpr uint32_t enabledPort = controlPort (numParameters);
inline constexpr uint32_t freeWheelingPort = enabledPort + 1;
inline constexpr uint32_t latencyPort = freeWheelingPort + 1;
inline constexpr uint32_t numPorts = latencyPort + 1;

} // namespace coriel::lv2
