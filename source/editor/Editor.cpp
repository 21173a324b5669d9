#include "editor/Editor.h"

#include <algorithm>
#include <tuple>

namespace coriel
{

static constexpr int knobTop = 137, knobWidth = 162, knobHeight = 137;
static constexpr int firstColumnX = 25, columnPitch = 176;

static constexpr int columnX (int column) { return firstColumnX + columnPitch * column; }

//==============================================================================
// What each control does to the stereo image, in the words the user manual
// gives it after the control's name. A screen reader reads "<name> <effect>."
// as the control's help, after its name and value.
struct ControlEffect
{
    parameter::Index parameter;
    const char* effect;
};

static constexpr std::array<ControlEffect, numParameters> controlEffects { {
    { parameter::gain, "is the level into and out of the circuit" },
    { parameter::separation, "sets how far the image spreads" },
    { parameter::low, "moves the lower half of the pattern" },
    { parameter::high, "moves the upper half of the pattern" },
    { parameter::width, "scales the synthesised side" },
    { parameter::range, "tunes the widened region" },
    { parameter::mono, "fades the side out" },
    { parameter::headroom, "adds the soft saturation of the circuit's input, gain and output stages" },
} };

static constexpr auto circuitButtonHelp = "Moves the instance to the 245F circuit, one-way: there is no button back.";

// A VST3 host receives a parameter's title as a string of 128 characters.
static constexpr int hostNameLength = 128;

static juce::String nameInHost (juce::AudioProcessorValueTreeState& tree, parameter::Index parameter)
{
    return tree.getParameter (parameterID (parameter))->getName (hostNameLength);
}

// A screen reader takes a slider's or a button's help from its tooltip. The
// window has no tooltip window, so no tooltip is ever drawn.
static juce::String helpFor (juce::AudioProcessorValueTreeState& tree, parameter::Index parameter)
{
    const auto entry = std::find_if (controlEffects.begin(), controlEffects.end(),
                                     [&] (const auto& e) { return e.parameter == parameter; });
    jassert (entry != controlEffects.end());

    if (entry == controlEffects.end())
        return nameInHost (tree, parameter) + ".";

    return nameInHost (tree, parameter) + " " + entry->effect + ".";
}

// Tab reaches the control, and the framework outlines it while it holds the
// keyboard focus. A click does not take the focus, so a mouse user never sees
// an outline: the panel looks as it always did until the keyboard is used.
static void reachFromKeyboard (juce::Component& control)
{
    control.setWantsKeyboardFocus (true);
    control.setMouseClickGrabsKeyboardFocus (false);
    control.setHasFocusOutline (true);
}

/** Visits a fixed list of controls: the Tab key steps through it and wraps
    round, and a screen reader reads it as the window's children. Anything
    else inside the window, such as a knob's value box (whose text is already
    the knob's value), is left out. */
class ControlTraverser final : public juce::ComponentTraverser
{
public:
    explicit ControlTraverser (std::vector<juce::Component*> controlsInOrder)
        : controls (std::move (controlsInOrder))
    {
    }

    juce::Component* getDefaultComponent (juce::Component*) override
    {
        return controls.empty() ? nullptr : controls.front();
    }

    juce::Component* getNextComponent (juce::Component* current) override { return step (current, true); }
    juce::Component* getPreviousComponent (juce::Component* current) override { return step (current, false); }

    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return controls; }

private:
    juce::Component* step (juce::Component* current, bool forwards) const
    {
        if (controls.empty())
            return nullptr;

        const auto at = std::find (controls.begin(), controls.end(), current);

        // From the window itself, Tab enters at the first control and
        // shift-Tab at the last.
        if (at == controls.end())
            return forwards ? controls.front() : controls.back();

        if (forwards)
            return std::next (at) == controls.end() ? nullptr : *std::next (at);

        return at == controls.begin() ? nullptr : *std::prev (at);
    }

    std::vector<juce::Component*> controls;
};

//==============================================================================
Editor::Editor (Processor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      monoAttachment (p.parameterTree, parameterID (parameter::mono), monoButton),
      headroomAttachment (p.parameterTree, parameterID (parameter::headroom), headroomButton)
{
    setLookAndFeel (&look);

    // The window keeps its keyboard focus to itself (Tab wraps round inside
    // it) and can hold the focus with no control chosen, which draws nothing.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (true);

    for (size_t i = 0; i < knobs.size(); ++i)
        setUpKnob (i);

    setUpSwitch (monoButton, parameter::mono);
    setUpSwitch (headroomButton, parameter::headroom);
    setUpCircuitButton();

    setSize (740, 330);
    syncCircuit();
    startTimerHz (8);
}

Editor::~Editor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void Editor::setUpKnob (size_t index)
{
    auto& knob = knobs[index];
    const auto parameter = rack::knobs[index].parameter;

    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 75, 23);
    knob.setColour (juce::Slider::textBoxTextColourId, rack::ink);
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xffd5d4c6u));
    knob.setName (rack::knobs[index].title);
    knob.setTitle (nameInHost (audioProcessor.parameterTree, parameter));
    knob.setTooltip (helpFor (audioProcessor.parameterTree, parameter));
    reachFromKeyboard (knob);
    knob.addMouseListener (&wholeValueOnDoubleClick, true);
    addAndMakeVisible (knob);

    knobAttachments[index] = std::make_unique<SliderAttachment> (audioProcessor.parameterTree, parameterID (parameter), knob);

    // The value reads in the parameter's own unit, as a host shows it.
    if (const auto unit = audioProcessor.parameterTree.getParameter (parameterID (parameter))->getLabel(); unit.isNotEmpty())
        knob.setTextValueSuffix (" " + unit);
}

void Editor::setUpSwitch (juce::ToggleButton& button, parameter::Index parameter)
{
    button.setColour (juce::ToggleButton::textColourId, rack::cream);
    button.setColour (juce::ToggleButton::tickColourId, rack::brass);
    button.setTooltip (helpFor (audioProcessor.parameterTree, parameter));
    reachFromKeyboard (button);
    addAndMakeVisible (button);
}

void Editor::setUpCircuitButton()
{
    circuitButton.setComponentID ("use245F");
    circuitButton.setColour (juce::TextButton::buttonColourId, rack::brass);
    circuitButton.setColour (juce::TextButton::textColourOffId, rack::ink);
    circuitButton.onClick = [this] { switchTo245F(); };
    circuitButton.setTooltip (circuitButtonHelp);
    reachFromKeyboard (circuitButton);
    addChildComponent (circuitButton);
}

//==============================================================================
std::vector<juce::Component*> Editor::controlsInReadingOrder()
{
    std::vector<juce::Component*> shown;

    for (auto& knob : knobs)
        shown.push_back (&knob);

    shown.insert (shown.end(), { &headroomButton, &circuitButton, &monoButton });

    shown.erase (std::remove_if (shown.begin(), shown.end(), [] (auto* c) { return ! c->isVisible(); }), shown.end());

    // Each row's controls share one centre line: the knobs', and the bottom
    // band's switches and button.
    std::sort (shown.begin(), shown.end(), [] (auto* a, auto* b) {
        return std::tuple (a->getBounds().getCentreY(), a->getX()) < std::tuple (b->getBounds().getCentreY(), b->getX());
    });

    return shown;
}

std::unique_ptr<juce::ComponentTraverser> Editor::createFocusTraverser()
{
    return std::make_unique<ControlTraverser> (controlsInReadingOrder());
}

std::unique_ptr<juce::ComponentTraverser> Editor::createKeyboardFocusTraverser()
{
    return std::make_unique<ControlTraverser> (controlsInReadingOrder());
}

bool Editor::keyPressed (const juce::KeyPress& key)
{
    // The framework's buttons answer the return key only. Space presses the
    // focused one too, as on every desktop; with no button in focus the key
    // goes back to the host, whose transport usually owns it.
    if (key != juce::KeyPress::spaceKey)
        return false;

    auto* focused = dynamic_cast<juce::Button*> (getCurrentlyFocusedComponent());

    if (focused == nullptr || ! isParentOf (focused))
        return false;

    focused->triggerClick();
    return true;
}

void Editor::WholeValueOnDoubleClick::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Told after the text field's own handling of the click, which selected a word.
    for (auto* c = e.eventComponent; c != nullptr; c = c->getParentComponent())
    {
        if (auto* field = dynamic_cast<juce::TextEditor*> (c))
        {
            field->selectAll();
            return;
        }
    }
}

//==============================================================================
void Editor::syncCircuit()
{
    const bool original = audioProcessor.useOriginalCircuit.load();

    if (original == showingOriginal)
        return;

    showingOriginal = original;
    resized();
    repaint();
}

void Editor::timerCallback()
{
    syncCircuit();
}

void Editor::switchTo245F()
{
    audioProcessor.useOriginalCircuit.store (false);

    // Not a parameter, but part of the saved project: the host must see the
    // project as modified so that the new circuit revision gets saved.
    audioProcessor.updateHostDisplay (juce::AudioProcessor::ChangeDetails {}.withNonParameterStateChanged (true));

    syncCircuit();
}

//==============================================================================
void Editor::resized()
{
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i].setBounds (columnX (rack::knobs[i].column), knobTop, knobWidth, knobHeight);
        knobs[i].setVisible (rack::knobs[i].original == showingOriginal);
    }

    monoButton.setBounds (626, 282, 89, 36);

    headroomButton.setBounds (421, 282, 188, 36);
    headroomButton.setVisible (! showingOriginal);

    circuitButton.setBounds (431, 286, 172, 28);
    circuitButton.setVisible (showingOriginal);
}

void Editor::paint (juce::Graphics& g)
{
    g.fillAll (rack::ink);
    paintHeader (g);
    paintControlPanel (g);
    paintKnobColumns (g);
    paintCircuitCaption (g);
}

void Editor::paintHeader (juce::Graphics& g) const
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff124d45u), 0.0f, 0.0f,
                                             juce::Colour (0xff172c2au), 650.0f, 100.0f,
                                             false));
    g.fillRect (0, 0, getWidth(), 91);

    rack::label (g, { 28, 12, 340, 23 }, "TOLV  /  AUDIO LAB", 15.0f, juce::Colour (0xffb5c7bau),
                 juce::Justification::centredLeft);
    rack::label (g, { 25, 30, 440, 53 }, "Coriel Stereo", 42.0f, rack::cream, juce::Justification::centredLeft);
    rack::label (g, { 460, 36, 251, 29 }, showingOriginal ? "LEGACY   /   0.1" : "STEREO SYNTHESIZER",
                 17.0f, rack::cream, juce::Justification::centredRight);
}

void Editor::paintControlPanel (juce::Graphics& g) const
{
    // The brass strip overlaps the header's last row, so the seam never shows.
    g.setColour (rack::brass);
    g.fillRect (0, 90, getWidth(), 3);

    g.setColour (rack::cream);
    g.fillRect (0, 93, getWidth(), 187);
}

void Editor::paintKnobColumns (juce::Graphics& g) const
{
    bool firstShown = true;

    for (const auto& knob : rack::knobs)
    {
        if (knob.original != showingOriginal)
            continue;

        const int x = columnX (knob.column);
        rack::label (g, { x, 108, knobWidth, 29 }, knob.title, 16.0f, rack::ink, juce::Justification::centred);

        if (! firstShown)
        {
            // A faint engraved rule between neighbouring columns.
            g.setColour (juce::Colour (0xffc7c8bcu));
            g.drawVerticalLine (x - 6, 117.0f, 260.0f);
        }

        firstShown = false;
    }
}

void Editor::paintCircuitCaption (juce::Graphics& g) const
{
    rack::label (g, { 28, 287, 505, 26 },
                 showingOriginal ? "TOLV   /   ORIGINAL CORIEL" : "245F   /   PHASE NETWORK",
                 14.0f, juce::Colour (0xffbbcac0u), juce::Justification::centredLeft);
}

} // namespace coriel
