#include "shell/Processor.h"

namespace coriel
{

// The saved chunk is the framework's binary XML wrapping of the parameter tree,
// with the circuit revision on its root: 1 = original circuit, 2 = 245F circuit.
// A chunk without a revision predates the 245F circuit, so it counts as 1.

void Processor::getStateInformation (juce::MemoryBlock& destination)
{
    auto state = parameterTree.copyState();
    state.setProperty ("circuitRevision", useOriginalCircuit.load() ? 1 : 2, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

namespace
{
    /** True if the text up to its first zero byte (or its end) is well-formed
        UTF-8: no stray or missing continuation bytes, no overlong forms, no
        surrogates, nothing above U+10FFFF. */
    bool isWellFormedUtf8 (const unsigned char* text, int length) noexcept
    {
        for (int i = 0; i < length && text[i] != 0;)
        {
            const unsigned lead = text[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            // The lead byte says how many continuation bytes follow and
            // carries the code point's top bits.
            const int extra = (lead >= 0xc2 && lead <= 0xdf)   ? 1
                              : (lead >= 0xe0 && lead <= 0xef) ? 2
                              : (lead >= 0xf0 && lead <= 0xf4) ? 3
                                                               : 0;
            if (extra == 0)
                return false;

            unsigned codePoint = lead & (0x7fu >> (extra + 1));

            if (i + extra >= length)
                return false;

            for (int k = 1; k <= extra; ++k)
            {
                const unsigned next = text[i + k];

                if ((next & 0xc0u) != 0x80u)
                    return false;

                codePoint = (codePoint << 6) | (next & 0x3fu);
            }

            if ((extra == 2 && (codePoint < 0x800u || (codePoint >= 0xd800u && codePoint <= 0xdfffu)))
                || (extra == 3 && (codePoint < 0x10000u || codePoint > 0x10ffffu)))
                return false;

            i += extra + 1;
        }

        return true;
    }

    /** True if the text holds no processing instruction ("<?") other than an
        XML declaration at its very start. */
    bool hasNoInnerProcessingInstruction (const unsigned char* text, int length) noexcept
    {
        int i = 0;

        while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;

        if (i + 1 < length && text[i] == '<' && text[i + 1] == '?')
        {
            i += 2;

            while (i + 1 < length && text[i] != 0 && ! (text[i] == '?' && text[i + 1] == '>'))
                ++i;

            i += 2;
        }

        for (; i + 1 < length && text[i] != 0; ++i)
            if (text[i] == '<' && text[i + 1] == '?')
                return false;

        return true;
    }

    // The framework's XML reader is not safe on every damaged text, so the
    // chunk's text is checked before it is handed over:
    // - it decodes the text as UTF-8 without checking it (it only asserts in
    //   debug builds, and its check lets broken continuation bytes through);
    //   its decoder then skips bytes by the lead byte alone and can step past
    //   the text's end: text that is not well-formed UTF-8 is refused;
    // - a processing instruction inside an element followed by text sends it
    //   round the same loop for ever: our chunks hold none besides the XML
    //   declaration, so any other is refused.
    // Either way the chunk is refused like any other malformed one.
    bool chunkTextIsSafeToParse (const void* data, int sizeInBytes) noexcept
    {
        if (sizeInBytes <= 8)
            return true; // too short: the framework refuses it itself

        const auto* bytes = static_cast<const unsigned char*> (data);
        const auto length = std::min (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
        return length <= 0 || (isWellFormedUtf8 (bytes + 8, length) && hasNoInnerProcessingInstruction (bytes + 8, length));
    }
} // namespace

void Processor::setStateInformation (const void* data, int sizeInBytes) { applyState (data, sizeInBytes); }

bool Processor::applyState (const void* data, int sizeInBytes)
{
    if (! chunkTextIsSafeToParse (data, sizeInBytes))
        return false;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameterTree.state.getType().toString()))
        return false;

    auto tree = juce::ValueTree::fromXml (*xml);
    const int revision = tree.getProperty ("circuitRevision", 1);
    useOriginalCircuit.store (revision == 1);
    keepParametersMissingFrom (tree);
    parameterTree.replaceState (tree);
    return true;
}

void Processor::keepParametersMissingFrom (juce::ValueTree& tree)
{
    // An entry whose value reads as NaN ("nan") counts as no entry: no range
    // can clamp it, and the framework would hand it on to the audio thread.
    // (The framework takes every child with a parameter's "id", of any type.)
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (const auto entry = tree.getChild (i); entry.hasProperty ("value") && std::isnan ((float) entry.getProperty ("value")))
            tree.removeChild (i, nullptr);

    // A chunk without an entry for a parameter (saved before that parameter
    // existed) leaves it where it stands; the framework alone would reset it.
    for (auto* parameter : getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).getParameterID();

        if (! tree.getChildWithProperty ("id", id).isValid())
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", parameterTree.getRawParameterValue (id)->load() } }),
                              nullptr);
    }
}

} // namespace coriel
