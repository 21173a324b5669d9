#pragma once

// What every host of LV2 plug-ins on lilv needs besides lilv itself: the
// URID map it hands a plug-in, the one check Debian 12's lilv leaves to its
// caller before reading a state, and a port's value as a state holds it. Shared by coriel-render's LV2 hosting and
// the tests' own lilv host; free of the framework and of lilv's headers.

#include <lv2/urid/urid.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace coriel::lv2host
{

/** The host's urid:map and urid:unmap. */
class UridMap
{
public:
    UridMap();

    UridMap (const UridMap&) = delete;
    UridMap& operator= (const UridMap&) = delete;

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid);

    LV2_URID_Map* mapData() noexcept { return &mapFeatureData; }
    LV2_URID_Unmap* unmapData() noexcept { return &unmapFeatureData; }

private:
    std::mutex lock; // a plug-in may map from a thread of its own
    std::deque<std::string> uris; // URID n is uris[n - 1]; a deque keeps each string where it is
    std::unordered_map<std::string_view, LV2_URID> urids; // viewing the strings in `uris`
    LV2_URID_Map mapFeatureData;
    LV2_URID_Unmap unmapFeatureData;
};

/** What lilv would make of a Turtle text, read as lilv reads it (without
    serd's messages on stderr). */
struct TurtleReading
{
    /** No syntax error in the whole text. lilv reads a broken text as far as
        it can and restores what it read, which may be part of a state. */
    bool wellFormed = false;

    /** The text states a preset (`a pset:Preset`), which is what lilv reads
        a state from. Debian 12's lilv (0.24.14) goes on to read a text that
        names none through a null node and crashes, before any plug-in sees
        the state (later lilv returns no state): such a text is not handed
        to it. */
    bool namesAPreset = false;
};

TurtleReading readTurtle (const std::string& turtle);

/** readTurtle's namesAPreset. */
bool namesAPreset (const std::string& turtle);

/** A control port's value as lilv hands it over from a state, as a float: a
    session holds each value in whichever numeric type its host wrote
    (atom:Float, Double, Int or Long). Nothing for any other type or size. */
std::optional<float> portValueAsFloat (UridMap& urids, const void* value, uint32_t size, uint32_t type);

} // namespace coriel::lv2host
