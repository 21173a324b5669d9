// Fuzzes coriel-render's WAV reading with what a damaged or hostile file can
// hold: the input bytes are the file. The seed corpus holds intact files of
// each sample format and damaged ones (cut short, forged and zero data sizes,
// RF64 sizes past 4 GB, a format chunk claiming less than its fields), so
// mutations reach the chunk walk and every size field.
// Properties: no crash, no hang, no sanitizer report; a refused file gives a
// one-line reason and no note; an accepted one is mono or stereo at a sample
// rate the tool renders at, renders no more than its header claims nor than
// the file's size can hold, delivers exactly that many samples, the same ones
// the framework's reader finds there, and gets a one-line note exactly when
// it is cut short.

#include "FuzzTarget.h"
#include "Failure.h"
#include "Options.h"
#include "Sources.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace
{

using coriel::render::Failure;

struct Rig
{
    juce::TemporaryFile file { ".wav" };
    juce::AudioBuffer<float> block { 2, 1000 };
    juce::AudioBuffer<float> reference { 2, 1000 };
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

using coriel::fuzz::broken;

bool isOneLine (const std::string& text)
{
    return ! text.empty() && text.find ('\n') == std::string::npos;
}

/** The file opened as the tool opens it; null, with the refusal's
    properties checked, when the tool refuses it. */
std::unique_ptr<coriel::render::Source> openOrRefuse (const juce::File& file, std::ostringstream& notes)
{
    try
    {
        return coriel::render::openWav (file, notes);
    }
    catch (const Failure& failure)
    {
        if (! isOneLine (failure.what()))
            broken ("a refusal is not one line");

        if (! notes.str().empty())
            broken ("a refused file left a note");

        return nullptr;
    }
}

/** An accepted file against its header as the framework's reader takes it
    straight from the bytes: the channel count, a length no longer than the
    header claims nor than the bytes can hold, and a note exactly when the
    file is cut short. */
void checkAnnouncedLength (const coriel::render::Source& source, const juce::AudioFormatReader& header,
                           size_t size, const std::string& note)
{
    if (source.numChannels() < 1 || source.numChannels() > 2)
        broken ("a file with other than one or two channels was accepted");

    if (source.sampleRate() < coriel::render::lowestRate || source.sampleRate() > coriel::render::highestRate)
        broken ("a file at a sample rate the tool does not render at was accepted");

    const auto claimed = std::max ((juce::int64) 0, header.lengthInSamples);
    const auto frameBytes = (juce::int64) header.numChannels * (juce::int64) header.bitsPerSample / 8;
    const auto length = source.lengthInSamples();

    if (length < 0 || length > claimed)
        broken ("the length is outside 0 to what the header claims");

    if (length * frameBytes > (juce::int64) size)
        broken ("the length is more than the file's size can hold");

    if ((length < claimed) != ! note.empty())
        broken ("a note without a file cut short, or a file cut short without a note");

    if (! note.empty() && ! isOneLine (note.substr (0, note.size() - 1)))
        broken ("the note is not one line");
}

/** Reads the whole file as the render reads it, block by block with fewer
    samples only at the end, each block the same as the framework's reader
    finds at that place; then exactly the announced length, and nothing more. */
void checkSamples (Rig& r, coriel::render::Source& source, juce::AudioFormatReader& header)
{
    const auto announced = source.lengthInSamples();
    juce::int64 position = 0;

    for (;;)
    {
        const int got = source.read (r.block, r.block.getNumSamples());

        if (got < 0 || got > r.block.getNumSamples())
            broken ("a read gave an impossible count");

        if (got > 0)
        {
            header.read (&r.reference, 0, got, position, true, source.numChannels() > 1);

            for (int channel = 0; channel < source.numChannels(); ++channel)
                if (! std::equal (r.block.getReadPointer (channel), r.block.getReadPointer (channel) + got,
                                  r.reference.getReadPointer (channel),
                                  [] (float a, float b) { return juce::exactlyEqual (a, b) || (std::isnan (a) && std::isnan (b)); }))
                    broken ("the samples differ from what the framework's reader finds in the file");
        }

        position += got;

        if (got < r.block.getNumSamples())
            break;
    }

    if (position != announced)
        broken ("the samples delivered are not the length announced");

    if (source.read (r.block, r.block.getNumSamples()) != 0)
        broken ("samples after the end");
}

} // namespace

CORIEL_FUZZ_TARGET_RIG (rig)

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& r = rig();
    const auto& file = r.file.getFile();

    if (! file.replaceWithData (data, size))
        broken ("cannot write the input to a temporary file");

    std::ostringstream notes;
    const auto source = openOrRefuse (file, notes);

    if (source == nullptr)
        return 0;

    // The header as the framework's reader takes it, straight from the bytes.
    std::unique_ptr<juce::AudioFormatReader> header (
        juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (data, size, false), true));

    if (header == nullptr)
        broken ("a file the framework cannot read was accepted");

    checkAnnouncedLength (*source, *header, size, notes.str());
    checkSamples (r, *source, *header);
    return 0;
}
