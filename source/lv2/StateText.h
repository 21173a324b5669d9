#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The plug-in's own state chunk as the text an LV2 host keeps: the
// framework's base64 form ("<byte count>.<digits>", an alphabet of its own),
// which sessions and presets saved by every earlier release hold.
namespace coriel::lv2
{

/** The chunk as state text. */
juce::String stateTextOf (const juce::MemoryBlock& chunk);

/** The chunk a state text holds (`size` bytes, a closing zero byte allowed),
    or nothing if the text is not exactly that form: a byte count that the
    digits after it do not hold, or a character outside the alphabet. */
std::optional<juce::MemoryBlock> chunkOfStateText (const char* text, size_t size);

} // namespace coriel::lv2
