// The panel of a new instance as the framework draws it at a scale, written
// as a PNG file: the picture Ardour's window tests hold the panel Ardour
// shows at its own 200 % to. A program of its own, since the tests that
// drive Ardour host the VST3 bundle in their own process, beside which the
// plug-in's code is not linked.

#include "PanelPicture.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: coriel_panel_picture SCALE OUT.png\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const auto picture = coriel::test::panelDrawnAt (std::atof (argv[1]));
    juce::Image image (juce::Image::RGB, std::max (1, picture.width), std::max (1, picture.height), false);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            image.setPixelAt (x, y, juce::Colour (picture.pixels[(size_t) (y * picture.width + x)]));

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return picture.width > 0 && stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream) ? 0 : 1;
}
