// A VST3 module as a badly written plug-in can be: its entry point throws
// instead of answering. A host must survive it; coriel-render ends the run
// with one line instead of a crash report.

#include <stdexcept>

extern "C" __attribute__ ((visibility ("default"))) bool ModuleEntry (void*)
{
#if THROWS_STANDARD_EXCEPTION
    throw std::runtime_error ("this module's entry point gave up\non two lines");
#else
    throw 42;
#endif
}
