#pragma once

#include "StateSupport.h"
#include "shell/Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace coriel::test
{

/** A processor made the way the VST3 layer makes one. */
inline std::unique_ptr<Processor> makeProcessor()
{
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto* processor = dynamic_cast<Processor*> (created.get());

    if (processor != nullptr)
        created.release();

    return std::unique_ptr<Processor> (processor);
}

inline juce::RangedAudioParameter& parameter (Processor& processor, const juce::String& id)
{
    auto* p = processor.parameterTree.getParameter (id);
    jassert (p != nullptr);
    return *p;
}

/** Sets a parameter in its own units, as host automation would. */
inline void setParameter (Processor& processor, const juce::String& id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

inline float rawValue (Processor& processor, const juce::String& id)
{
    return processor.parameterTree.getRawParameterValue (id)->load();
}

} // namespace coriel::test
