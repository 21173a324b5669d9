#pragma once

#include "editor/RackLook.h"
#include "shell/Processor.h"

#include <array>
#include <memory>
#include <vector>

namespace coriel
{

/** The plug-in's window: a fixed rack panel whose knobs and switches belong to
    the circuit the processor runs, laid out anew whenever that circuit changes.

    A project made with the original circuit shows its two knobs and a button
    that moves it, once and for good, to the 245F circuit.

    Every shown control is also reached without the mouse: a screen reader
    finds each one with its name, its value and a sentence on what it does to
    the image, and the Tab key visits them in the panel's reading order.
*/
class Editor final : public juce::AudioProcessorEditor,
                     public juce::Timer
{
public:
    explicit Editor (Processor&);
    ~Editor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Space presses a switch or button that has the keyboard focus. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** Screen readers and the Tab key both walk the shown controls in reading order. */
    std::unique_ptr<juce::ComponentTraverser> createFocusTraverser() override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void setUpKnob (size_t index);
    void setUpSwitch (juce::ToggleButton& button, parameter::Index parameter);
    void setUpCircuitButton();

    /** The controls now shown, row by row from the top, each row from left to right. */
    std::vector<juce::Component*> controlsInReadingOrder();

    /** Lays the window out again if the processor's circuit is not the one shown. */
    void syncCircuit();

    /** The circuit button's click: hands the instance to the 245F circuit. */
    void switchTo245F();

    void paintHeader (juce::Graphics& g) const;
    void paintControlPanel (juce::Graphics& g) const;
    void paintKnobColumns (juce::Graphics& g) const;
    void paintCircuitCaption (juce::Graphics& g) const;

    //==============================================================================
    // Declaration order is destruction order in reverse: every attachment goes
    // before the control it binds, and the look outlives every control.
    Processor& audioProcessor;
    RackLook look;

    /** A double click into a knob's value box selects the whole value, as
        the single click that opens the box does, so that what the user
        types replaces it; the framework's text field would select only the
        word under the pointer (the digits on one side of the point). */
    struct WholeValueOnDoubleClick final : juce::MouseListener
    {
        void mouseDoubleClick (const juce::MouseEvent&) override;
    } wholeValueOnDoubleClick;

    std::array<juce::Slider, rack::knobs.size()> knobs;
    std::array<std::unique_ptr<SliderAttachment>, rack::knobs.size()> knobAttachments;

    juce::ToggleButton monoButton { "MONO" };
    juce::ToggleButton headroomButton { "ANALOG HEADROOM" };
    juce::TextButton circuitButton { "Use 245F circuit" };

    ButtonAttachment monoAttachment;
    ButtonAttachment headroomAttachment;

    bool showingOriginal = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

} // namespace coriel
