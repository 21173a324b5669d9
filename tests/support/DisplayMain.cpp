#if CORIEL_BARE_X_SERVER
 #include "BareXServer.h"
#endif

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// As main.cpp, but the display gets its window-manager atoms before the
// framework connects to it and looks them up.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
   #if CORIEL_BARE_X_SERVER
    coriel::test::internWindowManagerAtoms();
   #endif
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
