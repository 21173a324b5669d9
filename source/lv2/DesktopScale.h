#pragma once

// The scale of the desktop the editor opens on, for a host that states none.
namespace coriel::lv2
{

/** The scale GTK draws the host's windows at on this desktop: GDK_SCALE
    where it is set, else the desktop's Gdk/WindowScalingFactor setting
    (XSETTINGS), else 1. Whole numbers, as GTK takes them. */
double desktopScale();

} // namespace coriel::lv2
