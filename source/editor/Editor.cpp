#include "editor/Editor.h"

namespace coriel
{

// Where each knob sits (all share one row) and which circuit shows it; the
// original circuit's two knobs take the two middle columns.
struct KnobPlace
{
    int x;
    bool original;
    const char* suffix;
};

static constexpr std::array<KnobPlace, 6> knobPlaces { {
    { 25, false, "" },
    { 201, false, " %" },
    { 377, false, " Hz" },
    { 553, false, " Hz" },
    { 201, true, " %" },
    { 377, true, " Hz" },
} };

static constexpr int knobTop = 137, knobWidth = 162, knobHeight = 137;
static constexpr int columnPitch = 176;

//==============================================================================
Editor::Editor (Processor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      monoAttachment (p.parameterTree, "mono", monoButton),
      headroomAttachment (p.parameterTree, "headroom", headroomButton)
{
    setLookAndFeel (&look);

    for (size_t i = 0; i < knobs.size(); ++i)
        setUpKnob (i);

    setUpSwitch (monoButton);
    setUpSwitch (headroomButton);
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

    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 75, 23);
    knob.setColour (juce::Slider::textBoxTextColourId, rack::ink);
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xffd5d4c6u));
    knob.setName (rack::names[index]);
    addAndMakeVisible (knob);

    knobAttachments[index] = std::make_unique<SliderAttachment> (audioProcessor.parameterTree, rack::ids[index], knob);

    if (const juce::String suffix { knobPlaces[index].suffix }; suffix.isNotEmpty())
        knob.setTextValueSuffix (suffix);
}

void Editor::setUpSwitch (juce::ToggleButton& button)
{
    button.setColour (juce::ToggleButton::textColourId, rack::cream);
    button.setColour (juce::ToggleButton::tickColourId, rack::brass);
    addAndMakeVisible (button);
}

void Editor::setUpCircuitButton()
{
    circuitButton.setComponentID ("use245F");
    circuitButton.setColour (juce::TextButton::buttonColourId, rack::brass);
    circuitButton.setColour (juce::TextButton::textColourOffId, rack::ink);
    circuitButton.onClick = [this] { switchTo245F(); };
    addChildComponent (circuitButton);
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
        knobs[i].setBounds (knobPlaces[i].x, knobTop, knobWidth, knobHeight);
        knobs[i].setVisible (knobPlaces[i].original == showingOriginal);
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
    const int firstX = showingOriginal ? 201 : 25;
    const size_t firstKnob = showingOriginal ? 4 : 0;
    const int columns = showingOriginal ? 2 : 4;

    for (int k = 0; k < columns; ++k)
    {
        const int x = firstX + columnPitch * k;
        rack::label (g, { x, 108, knobWidth, 29 }, rack::names[firstKnob + (size_t) k], 16.0f, rack::ink,
                     juce::Justification::centred);

        if (k > 0)
        {
            // A faint engraved rule between neighbouring columns.
            g.setColour (juce::Colour (0xffc7c8bcu));
            g.drawVerticalLine (x - 6, 117.0f, 260.0f);
        }
    }
}

void Editor::paintCircuitCaption (juce::Graphics& g) const
{
    rack::label (g, { 28, 287, 505, 26 },
                 showingOriginal ? "TOLV   /   ORIGINAL CORIEL" : "245F   /   PHASE NETWORK",
                 14.0f, juce::Colour (0xffbbcac0u), juce::Justification::centredLeft);
}

} // namespace coriel
