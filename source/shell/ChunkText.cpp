#include "shell/ChunkText.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string_view>

namespace coriel
{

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

    /** The text as the framework's reader sees it: up to its first zero byte. */
    std::string_view textUpToZero (const unsigned char* text, int length) noexcept
    {
        const auto* chars = reinterpret_cast<const char*> (text);
        return std::string_view (chars, (size_t) (std::find (chars, chars + length, '\0') - chars));
    }

    /** True if every '&' in the text starts a reference the framework's
        reader expands to one character, as it would: one of the five XML
        defines (in any letter case, as the reader compares them) or a
        character reference. The reader skips any other to the next
        semicolon, wherever that is, and expands one that a document type
        declares into further elements, recursively; no state we write
        holds one. */
    bool hasOnlyKnownReferences (std::string_view text) noexcept
    {
        for (auto at = text.find ('&'); at != std::string_view::npos; at = text.find ('&', at))
        {
            ++at;
            const auto rest = text.substr (at);
            bool named = false;

            for (const std::string_view name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
                named = named || (rest.size() >= name.size() && juce::String (rest.data(), name.size()).equalsIgnoreCase (juce::String (name.data(), name.size())));

            if (named)
                continue;

            if (rest.empty() || rest[0] != '#')
                return false;

            const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
            const auto digits = rest.substr (hex ? 2 : 1);
            const auto count = digits.find_first_not_of (hex ? "0123456789abcdefABCDEF" : "0123456789");

            if (count == std::string_view::npos || count == 0 || count > (hex ? 8u : 12u) || digits[count] != ';')
                return false;
        }

        return true;
    }

    /** Reads a chunk's XML text as the framework's reader walks it, to learn
        how deep the reader would recurse. The reader has no depth limit: each
        element it opens is a call deeper on the stack, so a text nested a few
        thousand levels deep overflows the stack of the thread restoring it.

        The walk follows the reader's own rules where they decide what is an
        element: what it skips before the document's element (white space,
        comments, processing instructions, then a document type declaration),
        which quotes open an attribute's value, what is skipped as a comment,
        a CDATA section or a processing instruction, what ends a start tag,
        and that it reads the one element. Where the reader would give up on
        an element (a character it does not expect in a start tag), the walk
        closes that element at once and reads on: it may count an element the
        reader never opens, never the other way round. It takes the text's
        references to be ones hasOnlyKnownReferences lets through, which
        stand for one character each and hold no quote. */
    class NestingWalk
    {
    public:
        NestingWalk (const unsigned char* textToWalk, int length) noexcept
            : text (textToWalk), end ((int) textUpToZero (textToWalk, length).size())
        {
        }

        /** False if the elements nest deeper than the limit. */
        bool nestsWithin (int deepest) noexcept
        {
            skipProlog();

            while (at < end)
            {
                if (text[at] != '<')
                    ++at;
                else if (skipCommentOrInstruction() || skipPast ("<![CDATA[", "]]>"))
                    continue;
                else if (startsWith ("</"))
                {
                    skipPastFrom (at + 2, ">");

                    if (--depth <= 0)
                        return true;
                }
                else
                {
                    ++at;
                    skipSpace(); // the reader allows a gap before the name

                    if (! isIdentifierChar (current()))
                        continue; // no tag name: the reader opens nothing

                    if (++depth > deepest)
                        return false;

                    readStartTag();

                    if (depth == 0)
                        return true;
                }
            }

            return true;
        }

    private:
        unsigned char current() const noexcept { return at < end ? text[at] : 0; }

        bool startsWith (std::string_view prefix) const noexcept
        {
            return end - at >= (int) prefix.size() && std::equal (prefix.begin(), prefix.end(), text + at);
        }

        void skipPastFrom (int from, std::string_view terminator) noexcept
        {
            const auto* found = std::search (text + std::min (from, end), text + end, terminator.begin(), terminator.end());
            at = found == text + end ? end : (int) (found - text) + (int) terminator.size();
        }

        bool skipPast (std::string_view opening, std::string_view terminator) noexcept
        {
            if (! startsWith (opening))
                return false;

            skipPastFrom (at + (int) opening.size(), terminator);
            return true;
        }

        bool skipCommentOrInstruction() noexcept { return skipPast ("<!--", "-->") || skipPast ("<?", "?>"); }

        /** What the reader skips between a document's and a start tag's
            parts: white space, comments and processing instructions. */
        void skipSpace() noexcept
        {
            for (;;)
            {
                while (at < end && isSpace (text[at]))
                    ++at;

                if (! skipCommentOrInstruction())
                    return;
            }
        }

        /** The reader's document type declaration: to the '>' that balances
            its '<'. */
        void skipProlog() noexcept
        {
            skipSpace();

            if (! startsWith ("<!DOCTYPE"))
                return;

            at += 9;

            for (int open = 1; open > 0 && at < end; ++at)
            {
                if (text[at] == '<')
                    ++open;
                else if (text[at] == '>')
                    --open;
            }
        }

        static bool isSpace (unsigned char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

        // The reader's name characters below 128 (above, it asks the Unicode
        // tables): a byte above 127 is taken as one it would refuse, which
        // at worst counts an element it never opens.
        static bool isIdentifierChar (unsigned char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
        }

        void skipIdentifier() noexcept
        {
            while (at < end && isIdentifierChar (text[at]))
                ++at;
        }

        /** From the tag name to the end of the start tag. Leaves the element
            open if the reader would go on into its content, closes it if the
            tag ends it or the reader would give up on it. */
        void readStartTag() noexcept
        {
            skipIdentifier();

            for (;;)
            {
                skipSpace();

                if (startsWith ("/>"))
                {
                    at += 2;
                    break;
                }

                if (current() == '>')
                {
                    ++at;
                    return;
                }

                if (! isIdentifierChar (current()))
                    break;

                skipIdentifier();
                skipSpace();

                if (current() != '=')
                    break;

                ++at;
                skipSpace();

                if (current() != '"' && current() != '\'')
                    break;

                skipPastFrom (at + 1, std::string_view (reinterpret_cast<const char*> (text + at), 1));
            }

            --depth; // ended by the tag, or given up on by the reader, which reads on from here
        }

        const unsigned char* text;
        const int end;
        int at = 0;
        int depth = 0;
    };

    // Deeper than any state we write (the root and its parameters: 2), with
    // room to spare, and far from any thread's stack limit.
    constexpr int deepestNesting = 16;
} // namespace

// The framework's XML reader is not safe on every damaged text, so the
// chunk's text is checked before it is handed over:
// - it decodes the text as UTF-8 without checking it (it only asserts in
//   debug builds, and its check lets broken continuation bytes through);
//   its decoder then skips bytes by the lead byte alone and can step past
//   the text's end: text that is not well-formed UTF-8 is refused;
// - a processing instruction inside an element followed by text sends it
//   round the same loop for ever: our chunks hold none besides the XML
//   declaration, so any other is refused;
// - it recurses once per level of nesting: text nested deeper than
//   deepestNesting is refused (see NestingWalk), as is an entity reference
//   it would not expand to a single character (hasOnlyKnownReferences).
// Either way the chunk is refused like any other malformed one.
bool chunkTextIsSafeToParse (const void* chunk, int sizeInBytes) noexcept
{
    if (sizeInBytes <= 8)
        return true;

    const auto* bytes = static_cast<const unsigned char*> (chunk);
    const auto length = std::min (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
    return length <= 0
           || (isWellFormedUtf8 (bytes + 8, length) && hasNoInnerProcessingInstruction (bytes + 8, length)
               && hasOnlyKnownReferences (textUpToZero (bytes + 8, length))
               && NestingWalk (bytes + 8, length).nestsWithin (deepestNesting));
}

} // namespace coriel
