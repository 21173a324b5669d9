#pragma once

#include <cstdint>
#include <vector>

namespace coriel::simd
{

/** One half-band filter as the kernels read it: the taps that weigh the
    symmetric pairs (tap 0, 2, 4, ... up to the centre), the centre tap, and
    the distance from a window's oldest to its newest sample. */
struct HalfBandTaps
{
    const float* pairTaps = nullptr;
    int numPairs = 0;
    int span = 0;
    float centreTap = 0.0f;
};

/** The 245F phase network's coefficients, and the states it carries from
    one tile to the next. */
struct PhaseNetwork
{
    double b0 = 0.0, a1 = 0.0, a2 = 0.0;    // the second-order section's band-pass
    double z1 = 0.0, z2 = 0.0;              // and its states
    double stateLow = 0.0, stateHigh = 0.0; // the two first-order sections' integrators
};

/** Scratch for one tile of the 245F oversampled stage: per base-rate sample
    the ramped controls, per oversampled sample the signals between the
    stages. Lives on the audio thread's stack (12 kB), small enough to stay in
    the first-level cache. */
struct NetworkTile
{
    static constexpr int oversampling = 4; // oversampled samples per base-rate sample
    static constexpr int length = 64;      // base-rate samples
    static constexpr int oversampledLength = oversampling * length;

    double lowGain[length], highGain[length], headroom[length], stereo[length];
    double networkIn[oversampledLength], deliveredMid[oversampledLength], residue[oversampledLength];
    double highPass[oversampledLength], lowOut[oversampledLength]; // the network's two section outputs
};

/** The per-sample loops of the 245F circuit, built for one instruction set.
    Every path forms each sample by the same separately rounded operations in
    the same order as the scalar formulas; the loops that carry no recursion
    only form many samples side by side. So every path gives the same bits. */
struct Kernels
{
    const char* name;
    int64_t target; // the library's bit for this instruction set

    /** A 2x interpolating stage: `count` input samples (their past before
        them) to 2 x count outputs, each the filtered sample then the centre
        tap's; `doubled` stores both times two, as the next stage takes them. */
    void (*interpolate) (const float* input, const HalfBandTaps&, float* output, int count, bool doubled) noexcept;

    /** A 2x decimating stage: the stream's even samples through the pairs,
        its odd samples through the centre tap, to `count` outputs. */
    void (*decimate) (const float* even, const float* odd, const HalfBandTaps&, float* output, int count) noexcept;

    /** Splits `count` sample pairs of a stream into its even and odd samples;
        true when every sample was a zero of either sign. */
    bool (*split) (const float* stream, float* even, float* odd, int count) noexcept;

    /** The 245F base-rate stage on `count` samples while its controls are
        settled: the mid of each input pair, then times the gain, then times
        the separation, each rounded to float. */
    void (*baseRateStage) (const float* left, const float* right, double gain, double separation, int count, float* mid,
                           float* gainedMid, float* scaledMid) noexcept;

    /** One tile of the 245F circuit's oversampled stage: `count` base-rate
        samples (at most NetworkTile::length). The two streams come in as the
        oversampled scaled mid and mid, and leave as the side and the
        saturation residue that go down to the final mix. In between: the
        input and gain stages (from the per-base-sample gains and separations
        and the tile's ramped controls), the phase network, which carries
        `network`'s states on, the side mix and the output stages. The tile
        keeps every signal between them. Without `saturating` the residues
        are zero. */
    void (*networkTile) (NetworkTile& tile, PhaseNetwork& network, float* sideStream, float* residueStream,
                         const float* gains, const float* separations, int count, bool saturating) noexcept;
};

/** A path the build contains, and whether this processor can run it. */
struct Path
{
    const Kernels* kernels;
    bool supported;
};

/** Every path compiled into this build, the widest first. */
std::vector<Path> compiledPaths();

/** The widest path this processor runs, found on first use (thread-safe) and
    kept for the life of the process. */
const Kernels& widest() noexcept;

} // namespace coriel::simd
