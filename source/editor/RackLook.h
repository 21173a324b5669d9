#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "shell/ParameterTable.h"

#include <array>

namespace coriel
{

/** The rack panel's palette, its caption text and its knobs. */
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

    /** One knob of the panel. The knobs share one row of columns, each knob in
        its column and shown for one circuit; the original circuit's two knobs
        take the two middle columns. */
    struct Knob
    {
        parameter::Index parameter; // the parameter it turns
        const char* title;          // its caption above it
        int column;                 // its column in the row, from the left
        bool original;              // shown for the original circuit, else for the 245F
    };

    /** The knobs in their order: four of the 245F circuit, then two of the original one. */
    inline constexpr std::array<Knob, 6> knobs { {
        { parameter::gain, "GAIN", 0, false },
        { parameter::separation, "SEPARATION", 1, false },
        { parameter::low, "LOW DIMENSION", 2, false },
        { parameter::high, "HIGH DIMENSION", 3, false },
        { parameter::width, "WIDTH", 1, true },
        { parameter::range, "RANGE", 2, true },
    } };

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
