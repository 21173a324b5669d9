#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace coriel
{

/** The rack panel's palette, its caption text and its knob tables. */
namespace rack
{

    /** Dark green-black of the rack: background, knob body outline, titles. */
    inline const juce::Colour ink { 0xff192523u };

    /** Warm off-white of the control panel and of the product title. */
    inline const juce::Colour cream { 0xffe6e3d7u };

    /** Polished brass: the header strip, switch ticks, the circuit button, knob pointers. */
    inline const juce::Colour brass { 0xffeab974u };

    /** Draws one caption of the panel in bold "Segoe UI", ending in an ellipsis
        where it does not fit. The colour and font stay set on the context, so the
        caller's next drawing inherits them. */
    void label (juce::Graphics& g,
                juce::Rectangle<int> area,
                const juce::String& text,
                float fontHeight,
                juce::Colour colour,
                juce::Justification justification);

    /** Knob titles, in knob order: four knobs of the 245F circuit, then two of the original one. */
    inline constexpr std::array<const char*, 6> names { "GAIN", "SEPARATION", "LOW DIMENSION",
                                                        "HIGH DIMENSION", "WIDTH", "RANGE" };

    /** The parameter each knob controls, in the same order as `names`. */
    inline constexpr std::array<const char*, 6> ids { "gain", "separation", "low", "high", "width", "range" };

} // namespace rack

/** The window's look: the framework's dark scheme, with knobs drawn as rack
    hardware (a scale of ticks, a shadowed dark body with a machined inner ring,
    and a brass pointer). */
class RackLook final : public juce::LookAndFeel_V4
{
public:
    RackLook() = default;
    ~RackLook() override;

    /** Draws a rack knob centred in the area, sized by its shorter side, with
        its pointer at proportion `proportion` of the arc from `startAngle` to
        `endAngle` (radians, clockwise from straight up). */
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float proportion, float startAngle, float endAngle, juce::Slider& slider) override;
};

} // namespace coriel
