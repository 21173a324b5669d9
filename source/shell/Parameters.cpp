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

juce::AudioProcessorValueTreeState::ParameterLayout parameters()
{
    using Attributes = juce::AudioParameterFloatAttributes;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addFloat = [&layout] (const char* id, int versionHint, const char* name,
                               juce::NormalisableRange<float> range, float defaultValue,
                               Attributes attributes) {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, versionHint },
                                                                 name, range, defaultValue, attributes));
    };

    // The four 0-to-10 controls of the 245F circuit: the ID decides the unit
    // and how a value reads as text and back.
    auto addTenStep = [&addFloat] (const juce::String& id, const char* name, float defaultValue) {
        auto attributes = Attributes {};

        if (id == "low" || id == "high")
        {
            const auto k = id == "low" ? circuit245F::lowCornerConstant : circuit245F::highCornerConstant;
            attributes = attributes.withLabel ("Hz")
                             .withStringFromValueFunction ([k] (float v, int) { return juce::String (dimensionFrequency (k, v), 1); })
                             .withValueFromStringFunction ([k] (const juce::String& text) { return dimensionValueForFrequency (k, leadingNumber (text)); });
        }
        else if (id == "separation")
        {
            attributes = attributes.withLabel ("%")
                             .withStringFromValueFunction ([] (float v, int) { return juce::String (v * 10.0f, 1); })
                             .withValueFromStringFunction ([] (const juce::String& text) { return (float) (leadingNumber (text) / 10.0); });
        }
        else
        {
            attributes = attributes.withStringFromValueFunction ([] (float v, int) { return juce::String (v, 2); })
                             .withValueFromStringFunction ([] (const juce::String& text) { return (float) leadingNumber (text); });
        }

        addFloat (id.toRawUTF8(), 2, name, { 0.0f, 10.0f, 0.0f, 1.0f }, defaultValue, attributes);
    };

    // Width and range read and show plain numbers in their own units.
    auto plainAttributes = [] (const char* label, int decimals) {
        auto showNumber = [decimals] (float v, int) { return juce::String (v, decimals); };
        return Attributes().withLabel (label).withStringFromValueFunction (showNumber).withValueFromStringFunction (plainNumber);
    };

    addFloat ("width", 1, "Width", { 0.0f, 150.0f, 0.0f, 1.0f }, 100.0f, plainAttributes ("%", 1));

    // ln 0.5 / ln 0.3: puts 630 Hz at the middle of the control's travel.
    addFloat ("range", 1, "Range", { 300.0f, 1400.0f, 0.0f, 0.5757166147232056f }, defaultRange, plainAttributes ("Hz", 0));

    addTenStep ("gain", "Gain", circuit245F::unityGainSetting);
    addTenStep ("separation", "Separation", 8.0f);
    addTenStep ("low", "Low Dimension", 3.0f);
    addTenStep ("high", "High Dimension", 7.5f);

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "mono", 2 }, "Mono", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "headroom", 3 }, "Analog Headroom", true));

    return layout;
}

} // namespace coriel
