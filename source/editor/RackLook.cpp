#include "editor/RackLook.h"

namespace coriel
{

void rack::label (juce::Graphics& g,
                  juce::Rectangle<int> area,
                  const juce::String& text,
                  float fontHeight,
                  juce::Colour colour,
                  juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (juce::Font (juce::FontOptions ("Segoe UI", fontHeight, juce::Font::bold)));
    g.drawText (text, area, justification, true);
}

//==============================================================================
// The knob is built from its centre outwards; every radius below is measured
// from there, and angles run clockwise from straight up.

using Point = juce::Point<float>;

static constexpr int tickCount = 21;

static juce::Rectangle<float> squareAround (Point centre, float halfSide)
{
    const auto side = juce::jmax (0.0f, 2.0f * halfSide);
    return { centre.x - halfSide, centre.y - halfSide, side, side };
}

static void drawSpoke (juce::Graphics& g, Point centre, float angle, float from, float to, float thickness)
{
    g.drawLine ({ centre.getPointOnCircumference (from, angle), centre.getPointOnCircumference (to, angle) },
                thickness);
}

// Engraved scale: long ticks at the ends and every second step, short ones between.
static void drawKnobScale (juce::Graphics& g, Point centre, float radius, float startAngle, float span)
{
    for (int i = 0; i < tickCount; ++i)
    {
        const auto angle = startAngle + ((float) i * span) / (float) (tickCount - 1);
        const bool major = i % 2 == 0;

        g.setColour (rack::ink.withAlpha (major ? 0.8f : 0.38f));
        drawSpoke (g, centre, angle, radius + 5.0f, radius + (major ? 12.0f : 8.0f), major ? 1.6f : 1.0f);
    }
}

// A soft shadow falling just below the body lifts the knob off the panel.
static void drawKnobShadow (juce::Graphics& g, Point centre, float radius)
{
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillEllipse (squareAround (centre.translated (0.0f, 3.0f), radius + 1.0f));
}

// Lit from the top left: the body darkens towards the bottom right, with a dark
// rim and a faint machined ring just inside it.
static void drawKnobBody (juce::Graphics& g, Point centre, float radius)
{
    const auto body = squareAround (centre, radius);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff56605au), body.getTopLeft(),
                                             juce::Colour (0xff141e1cu), body.getBottomRight(),
                                             false));
    g.fillEllipse (body);

    g.setColour (rack::ink);
    g.drawEllipse (body, 2.0f);

    const auto ring = squareAround (centre, radius - 4.0f);

    if (ring.isEmpty())
        return; // too small a knob to carry a ring

    g.setColour (juce::Colour (0xff68756du));
    g.drawEllipse (ring, 1.0f);
}

static void drawBrassPointer (juce::Graphics& g, Point centre, float radius, float angle)
{
    g.setColour (rack::brass);
    drawSpoke (g, centre, angle, 0.44f * radius, radius - 4.0f, 3.5f);
}

//==============================================================================
RackLook::~RackLook() = default;

void RackLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                 float proportion, float startAngle, float endAngle, juce::Slider&)
{
    const Point centre { (float) x + (float) width * 0.5f, (float) y + (float) height * 0.5f };
    const auto radius = (float) juce::jmin (width, height) * 0.32f;
    const auto span = endAngle - startAngle;

    drawKnobScale (g, centre, radius, startAngle, span);
    drawKnobShadow (g, centre, radius);
    drawKnobBody (g, centre, radius);
    drawBrassPointer (g, centre, radius, startAngle + proportion * span);
}

} // namespace coriel
