#include "shell/Processor.h"

#include "editor/Editor.h"

namespace coriel
{

Processor::Processor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameterTree (*this, nullptr, "TOLV_CORIEL_STEREO", parameters()),
      gainValue (parameterTree.getRawParameterValue (parameterID (parameter::gain))),
      separationValue (parameterTree.getRawParameterValue (parameterID (parameter::separation))),
      lowValue (parameterTree.getRawParameterValue (parameterID (parameter::low))),
      highValue (parameterTree.getRawParameterValue (parameterID (parameter::high))),
      monoValue (parameterTree.getRawParameterValue (parameterID (parameter::mono))),
      headroomValue (parameterTree.getRawParameterValue (parameterID (parameter::headroom))),
      widthValue (parameterTree.getRawParameterValue (parameterID (parameter::width))),
      rangeValue (parameterTree.getRawParameterValue (parameterID (parameter::range)))
{
}

Processor::~Processor() = default;

void Processor::readControlsFrom (const std::array<std::atomic<float>*, numParameters>& sources) noexcept
{
    gainValue = ControlValue (sources[parameter::gain]);
    separationValue = ControlValue (sources[parameter::separation]);
    lowValue = ControlValue (sources[parameter::low]);
    highValue = ControlValue (sources[parameter::high]);
    monoValue = ControlValue (sources[parameter::mono]);
    headroomValue = ControlValue (sources[parameter::headroom]);
    widthValue = ControlValue (sources[parameter::width]);
    rangeValue = ControlValue (sources[parameter::range]);
}

const juce::String Processor::getName() const { return JucePlugin_Name; }

// The network's ring-out after the input stops.
double Processor::getTailLengthSeconds() const { return 0.05; }

bool Processor::acceptsMidi() const { return false; }
bool Processor::producesMidi() const { return false; }
bool Processor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* Processor::createEditor() { return new Editor (*this); }
bool Processor::hasEditor() const { return true; }

int Processor::getNumPrograms() { return 1; }
int Processor::getCurrentProgram() { return 0; }
void Processor::setCurrentProgram (int) {}
const juce::String Processor::getProgramName (int) { return "Default"; }
void Processor::changeProgramName (int, const juce::String&) {}

bool Processor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layout.getMainInputChannelSet();
    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

} // namespace coriel

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new coriel::Processor();
}
