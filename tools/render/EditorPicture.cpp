#include "EditorPicture.h"

#if JUCE_LINUX
 #include "XWindowGrab.h"

 #include <cstdlib>
 #include <cstring>

// One step of the framework's message loop on Linux: it also serves the
// plug-in's own event handlers, which the hosted editor registers with the
// host's run loop.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace coriel::render
{

#if JUCE_LINUX
namespace
{

void runMessageLoop (double milliseconds)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < until)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

std::optional<juce::Image> grab (juce::Component& window)
{
    const auto scale = window.getPeer() != nullptr ? window.getPeer()->getPlatformScaleFactor() : 1.0;
    const auto width = juce::roundToInt (window.getWidth() * scale), height = juce::roundToInt (window.getHeight() * scale);
    const auto pixels = grabXWindow ((unsigned long) (juce::pointer_sized_uint) window.getWindowHandle(), width, height);

    if (pixels.empty())
        return std::nullopt;

    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            data.setPixelColour (x, y, juce::Colour (pixels[(size_t) (y * width + x)]));

    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly), second (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (first.getLinePointer (y), second.getLinePointer (y), (size_t) (a.getWidth() * first.pixelStride)) != 0)
            return false;

    return true;
}

bool isBlank (const juce::Image& image)
{
    const auto corner = image.getPixelAt (0, 0);

    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            if (image.getPixelAt (x, y) != corner)
                return false;

    return true;
}

/** The plug-in paints in its own window on its own schedule: the picture is
    taken once two reads a moment apart agree and show something. */
std::optional<juce::Image> settledPicture (juce::Component& window)
{
    std::optional<juce::Image> previous;
    runMessageLoop (400.0);

    for (int attempt = 0; attempt < 20; ++attempt)
    {
        auto current = grab (window);

        if (current && previous && ! isBlank (*current) && samePixels (*current, *previous))
            return current;

        previous = std::move (current);
        runMessageLoop (150.0);
    }

    return std::nullopt;
}

} // namespace

std::optional<juce::Image> pictureOfEditor (juce::AudioPluginInstance& plugin, juce::String& whyNot)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        whyNot = "no display; run under xvfb-run for the editor picture";
        return std::nullopt;
    }

    const QuietXErrors quiet;
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

    if (editor == nullptr)
    {
        whyNot = plugin.getName() + " has no editor";
        return std::nullopt;
    }

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto picture = settledPicture (*editor);
    const auto size = juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight());
    editor->removeFromDesktop();
    editor.reset();
    runMessageLoop (50.0);

    if (! picture)
        whyNot = "the " + size + " editor window could not be read back; the display needs 24-bit colour and room for it";

    return picture;
}

#else

std::optional<juce::Image> pictureOfEditor (juce::AudioPluginInstance&, juce::String& whyNot)
{
    whyNot = "the editor picture is read back from an X server, which only the Linux build does";
    return std::nullopt;
}

#endif

} // namespace coriel::render
