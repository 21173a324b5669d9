#include "lv2/StateText.h"

#include <string_view>

namespace coriel::lv2
{

juce::String stateTextOf (const juce::MemoryBlock& chunk) { return chunk.toBase64Encoding(); }

std::optional<juce::MemoryBlock> chunkOfStateText (const char* text, size_t size)
{
    // The framework's own decoder sizes its block by the count alone, before
    // reading a digit: a damaged count asks for gigabytes. So the text is
    // checked whole first, and a count that the digits cannot fill refused.
    static constexpr std::string_view alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    static constexpr size_t longestCount = 9; // digits: a chunk under a gigabyte

    if (text == nullptr)
        return std::nullopt;

    auto whole = std::string_view (text, size);

    if (! whole.empty() && whole.back() == '\0')
        whole.remove_suffix (1);

    const auto dot = whole.find ('.');

    if (dot == 0 || dot == std::string_view::npos || dot > longestCount)
        return std::nullopt;

    size_t byteCount = 0;

    for (const auto c : whole.substr (0, dot))
    {
        if (c < '0' || c > '9')
            return std::nullopt;

        byteCount = byteCount * 10 + (size_t) (c - '0');
    }

    const auto digits = whole.substr (dot + 1);

    if (digits.size() != (byteCount * 8 + 5) / 6 || digits.find_first_not_of (alphabet) != std::string_view::npos)
        return std::nullopt;

    juce::MemoryBlock chunk;

    if (! chunk.fromBase64Encoding (juce::String (juce::CharPointer_UTF8 (whole.data()), whole.size())) || chunk.getSize() != byteCount)
        return std::nullopt;

    return chunk;
}

} // namespace coriel::lv2
