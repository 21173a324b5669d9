#include "shell/Processor.h"

#include "shell/Parameters.h"

#include "dsp/Circuit245FComponents.h"

namespace coriel
{

double dimensionFrequency (double cornerConstant, float value) noexcept
{
    return circuit245F::dimensionCornerFrequency (cornerConstant, (double) value);
}

float dimensionValueForFrequency (double cornerConstant, double frequencyHz) noexcept
{
    const auto f = std::max (frequencyHz, 1.0);
    return (float) std::clamp (circuit245F::dimensionSettingForCorner (cornerConstant, f), 0.0, 10.0);
}

double leadingNumber (const juce::String& text)
{
    // A decimal comma reads like a full stop; text after the number is ignored.
    // The framework reads "nan" as a NaN, which no range can clamp: it counts
    // as no number. Infinities are left to the range's clamping.
    const auto number = text.replaceCharacter (',', '.').getDoubleValue();
    return std::isnan (number) ? 0.0 : number;
}

namespace
{
    /** The framework's own reading of a typed value, except that "nan" reads as 0. */
    float plainNumber (const juce::String& text)
    {
        const auto number = text.getFloatValue();
        return std::isnan (number) ? 0.0f : number;
    }
} // namespace

namespace
{
    /** How a parameter's value reads as text and back, and its unit label. */
    juce::AudioParameterFloatAttributes textsOf (parameter::Index index)
    {
        using Attributes = juce::AudioParameterFloatAttributes;
        const auto attributes = Attributes().withLabel (parameterTable[index].unitLabel);

        // The dimension controls show the corner frequency their resistance sets.
        if (index == parameter::low || index == parameter::high)
        {
            const auto k = index == parameter::low ? circuit245F::lowCornerConstant : circuit245F::highCornerConstant;
            return attributes.withStringFromValueFunction ([k] (float v, int) { return juce::String (dimensionFrequency (k, v), 1); })
                .withValueFromStringFunction ([k] (const juce::String& text) { return dimensionValueForFrequency (k, leadingNumber (text)); });
        }

        // Separation shows the share of the mid sent into the network, in per cent.
        if (index == parameter::separation)
            return attributes.withStringFromValueFunction ([] (float v, int) { return juce::String (v * 10.0f, 1); })
                .withValueFromStringFunction ([] (const juce::String& text) { return (float) (leadingNumber (text) / 10.0); });

        if (index == parameter::gain)
            return attributes.withStringFromValueFunction ([] (float v, int) { return juce::String (v, 2); })
                .withValueFromStringFunction ([] (const juce::String& text) { return (float) leadingNumber (text); });

        // Width and range read and show plain numbers in their own units.
        const int decimals = index == parameter::range ? 0 : 1;
        return attributes.withStringFromValueFunction ([decimals] (float v, int) { return juce::String (v, decimals); })
            .withValueFromStringFunction (plainNumber);
    }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout parameters()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (std::size_t index = 0; index < numParameters; ++index)
    {
        const auto& definition = parameterTable[index];
        const juce::ParameterID id { definition.id, definition.versionHint };

        if (definition.isSwitch)
            layout.add (std::make_unique<juce::AudioParameterBool> (id, definition.name, definition.defaultValue > 0.5f));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (id, definition.name,
                                                                     juce::NormalisableRange<float> { definition.minimum, definition.maximum, 0.0f, definition.skew },
                                                                     definition.defaultValue, textsOf ((parameter::Index) index)));
    }

    return layout;
}

} // namespace coriel
