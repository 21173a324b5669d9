/*
 * Turns framework images into plain arrays of opaque pixels, either the panel drawn by a fresh
 * editor at a given scale or an existing picture stretched as a bitmap. Both paths end in
 * pictureOf, so their results share one layout.
 */
#include "PanelPicture.h"

#include "TestSupport.h"

namespace coriel::test
{
namespace
{
    Picture pictureOf (const juce::Image& image)
    {
        Picture picture { image.getWidth(), image.getHeight(), {} };
        picture.pixels.reserve ((size_t) (picture.width * picture.height));

        // Alpha is forced to ff whatever the image holds: 0x80102030 is stored as 0xff102030.
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                picture.pixels.push_back (0xff000000u | (image.getPixelAt (x, y).getARGB() & 0xffffffu));

        return picture;
    }
} // namespace

Picture panelDrawnAt (double scale)
{
    const auto processor = makeProcessor();
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    return pictureOf (editor->createComponentSnapshot (editor->getLocalBounds(), true, (float) scale));
}

Picture enlarged (const Picture& picture, int width, int height)
{
    // Left uncleared, since the loops below write every pixel.
    juce::Image image (juce::Image::RGB, picture.width, picture.height, false);

    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            image.setPixelAt (x, y, juce::Colour (picture.pixels[(size_t) (y * picture.width + x)]));

    return pictureOf (image.rescaled (width, height, juce::Graphics::lowResamplingQuality));
}

} // namespace coriel::test
