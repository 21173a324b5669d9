#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <iostream>
#include <memory>

namespace coriel::render
{

/** Audio to be rendered, handed out block by block so that long files never
    sit in memory whole. */
class Source
{
public:
    virtual ~Source() = default;

    virtual int numChannels() const = 0;
    virtual double sampleRate() const = 0;

    /** Expected length; a resampled source may end a sample early or late. */
    virtual juce::int64 lengthInSamples() const = 0;

    /** Fills channels 0 .. numChannels() - 1 of `destination` from sample 0 and
        returns how many samples it wrote: fewer than asked only at the end. */
    virtual int read (juce::AudioBuffer<float>& destination, int numSamples) = 0;

    /** For the report: where the audio came from. */
    virtual juce::String describe() const = 0;
};

/** A mono or stereo WAV file. Throws a Failure for anything else. A file cut
    short, whose data chunk claims more than the file holds, gives the samples
    it holds, and one line on `notes` says so. */
std::unique_ptr<Source> openWav (const juce::File& file, std::ostream& notes = std::cerr);

/** Audio already in memory. */
std::unique_ptr<Source> bufferSource (juce::AudioBuffer<float> audio, double sampleRate, juce::String description);

/** `source` converted to `sampleRate`. */
std::unique_ptr<Source> resample (std::unique_ptr<Source> source, double sampleRate);

} // namespace coriel::render
