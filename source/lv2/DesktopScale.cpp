#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "lv2/DesktopScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace coriel::lv2
{

// The framework reads the desktop's scale as this does, but inside a
// plug-in its displays report 1 whatever the desktop says (it applies the
// scale only in an application of its own), so a host's GTK window would be
// scaled and the panel in it not. GTK's rule, then: its environment variable
// before the desktop's setting, which the framework's reader of X settings
// gives.
double desktopScale()
{
    if (const auto* variable = std::getenv ("GDK_SCALE"); variable != nullptr)
        if (const auto scale = std::atoi (variable); scale > 0)
            return scale;

    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* settings = windowSystem->getXSettings())
            if (const auto setting = settings->getSetting (juce::XWindowSystem::getWindowScalingFactorSettingName());
                setting.isValid() && setting.integerValue > 0)
                return setting.integerValue;

    return 1.0;
}

} // namespace coriel::lv2
