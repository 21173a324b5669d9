#pragma once

// The LV2 plug-in's names, given by the build (CMakeLists.txt). Hosts store
// the URIs in every session and preset: they never change.
#if ! defined(CORIEL_LV2_URI) || ! defined(CORIEL_PRODUCT_NAME)
    #error "The build defines CORIEL_LV2_URI and CORIEL_PRODUCT_NAME"
#endif

namespace coriel::lv2
{

inline constexpr const char* pluginUri = CORIEL_LV2_URI;
inline constexpr const char* uiUri = CORIEL_LV2_URI ":UI";

/** The state property that holds the plug-in's own chunk as text: the one
    sessions and presets of every release since the first LV2 hold. */
inline constexpr const char* stateKey = CORIEL_LV2_URI ":StateString";

/** How the plug-in signs its lines on a host's error stream. */
inline constexpr const char* productName = CORIEL_PRODUCT_NAME;

} // namespace coriel::lv2
