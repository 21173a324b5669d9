#pragma once

namespace coriel
{

/** Whether a state chunk's XML text is safe to hand to the framework's XML
    reader, which is not safe on every damaged text (see ChunkText.cpp). A
    chunk too short to hold any text counts as safe: the framework refuses it
    itself. */
bool chunkTextIsSafeToParse (const void* chunk, int sizeInBytes) noexcept;

} // namespace coriel
