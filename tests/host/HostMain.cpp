#include "BareXServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// As tests/main.cpp, but the display gets its window-manager atoms before the
// framework connects to it and looks them up.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    coriel::test::internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
