#pragma once

#include "Options.h"

namespace coriel::render
{

/** `--sweep ID`: instead of rendering, measures the plug-in at settings
    spread evenly over one control's travel (a switch: both positions), all
    other settings as given, and writes into the report folder the family of
    small-signal curves (phase difference; magnitudes of left, right and mid),
    report.md with each setting's figures, and the pink noise they were
    measured on. Throws a usage Failure if the control changes nothing. */
void sweep (const Options& options);

} // namespace coriel::render
