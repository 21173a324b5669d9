#pragma once

// What every fuzz target here is to libFuzzer and to the corpus replayer
// (ReplayMain.cpp): an initialiser that builds the target's rig (what it
// keeps across inputs) once, before the first input, and the function each
// input goes through; and how a target reports a broken property: a line on
// the error stream and an abort, which libFuzzer takes for a finding and
// keeps the input of.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

/** Defines the target's initialiser: `makeRig()` called once. */
#define CORIEL_FUZZ_TARGET_RIG(makeRig)                   \
    extern "C" int LLVMFuzzerInitialize (int*, char***) \
    {                                                     \
        makeRig();                                        \
        return 0;                                         \
    }

namespace coriel::fuzz
{

[[noreturn]] inline void broken (const char* what)
{
    std::fprintf (stderr, "property broken: %s\n", what);
    std::abort();
}

} // namespace coriel::fuzz
