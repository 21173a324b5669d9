// The 245F circuit's base-rate stage, and its oversampled stage (input and
// gain stages, phase network, side mix, output stages), against their
// formulas written out sample by sample, on every SIMD path the build
// contains: every signal between the stages and every output, bit for bit,
// over consecutive tiles that carry the network's states on, below, inside
// and above each knee, exactly on the input knee points, at signed zeros and
// at non-finite samples. (The whole circuit on the widest path is held to its
// sample-by-sample model by the exactness tests.)

#include "SimdPaths.h"

#include "dsp/Circuit245FComponents.h"
#include "dsp/SoftClip.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace coriel::test
{
namespace
{

constexpr int oversampling = simd::NetworkTile::oversampling;

/** Per base-rate sample the controls, per oversampled sample the two streams. */
struct StageInputs
{
    std::vector<float> gains, separations, midUp, scaledMidUp;
    std::vector<double> headroom, stereo, lowGain, highGain;
    int count = 0;
};

/** Plain noise loud enough to drive every stage into its knee and beyond,
    with every input stage's knee points, both signs, zeros and, when asked,
    non-finite values among it. */
StageInputs stageInputs (int count, bool nonFinite)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<double> specials { 0.0, -0.0, inputStageKnee, kneeEnd (inputStageCeiling), gainStageKnee, kneeEnd (gainStageCeiling) };
    if (nonFinite)
        specials.insert (specials.end(), { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() });

    auto signal = [&] (int p) {
        if (p % 7 == 3)
            return (p % 2 == 0 ? 1.0 : -1.0) * specials[(size_t) (p / 7) % specials.size()];
        return (unit (random) * 2.0 - 1.0) * 2.2;
    };

    StageInputs in;
    in.count = count;
    for (int i = 0; i < count; ++i)
    {
        in.gains.push_back ((float) (unit (random) * 2.8));
        in.separations.push_back ((float) unit (random));
        in.headroom.push_back (i % 3 == 0 ? 1.0 : unit (random));
        in.stereo.push_back (i % 5 == 0 ? 1.0 : unit (random));
        in.lowGain.push_back (0.01 + 0.2 * unit (random));
        in.highGain.push_back (0.05 + 0.5 * unit (random));
    }
    for (int p = 0; p < oversampling * count; ++p)
    {
        in.midUp.push_back ((float) signal (p));
        in.scaledMidUp.push_back ((float) signal (p + 11));
    }
    return in;
}

/** The second-order section's coefficients at 192 kHz, as the circuit computes them. */
simd::PhaseNetwork freshNetwork()
{
    using namespace circuit245F;
    const double k = 2.0 * 192000.0;
    const double o = bandPassTimeConstant * k;
    const double t = k * k * r1 * r2 * c1 * c2;
    const double q = 1.0 / ((o + 1.0) + t);
    simd::PhaseNetwork network;
    network.b0 = q * (k * r2 * c1);
    network.a1 = q * (2.0 * (1.0 - t));
    network.a2 = q * ((1.0 - o) + t);
    return network;
}

/** Every signal of the stage, written out one oversampled sample at a time. */
struct ScalarStage
{
    std::vector<double> residue, delivered, networkIn, highPass, lowOut;
    std::vector<float> side, residueOut;
};

ScalarStage scalarStage (const StageInputs& in, bool saturating)
{
    using namespace circuit245F;
    auto network = freshNetwork();
    ScalarStage out;

    for (int p = 0; p < oversampling * in.count; ++p)
    {
        const auto q = (size_t) p, i = q / oversampling;
        const double g = in.gains[i], s = in.separations[i], h = in.headroom[i], w = in.stereo[i];

        const double mid = in.midUp[q];
        const double gainedMid = mid * g;
        const double residue = saturating ? (softClip (softClip (mid, inputStageCeiling) * g, gainStageCeiling) - gainedMid) * h : 0.0;
        const double delivered = gainedMid + residue;
        const double networkIn = (residue * s + (double) in.scaledMidUp[q]) * w;

        const double bandPass = network.b0 * networkIn + network.z1;
        const double secondOrderOut = bandPass * allPassBandWeight + networkIn * allPassDirectWeight;
        const double lowDifference = secondOrderOut - network.stateLow;
        const double lowOut = 2.0 * (lowDifference - in.lowGain[i] * lowDifference) - secondOrderOut;
        const double highDifference = lowOut - network.stateHigh;
        const double highPass = highDifference - in.highGain[i] * highDifference;
        network.z1 = network.z2 - network.a1 * bandPass;
        network.z2 = -(network.b0 * networkIn + network.a2 * bandPass);
        network.stateLow += (2.0 * in.lowGain[i]) * lowDifference;
        network.stateHigh += (2.0 * in.highGain[i]) * highDifference;

        const double side = (highPass * sideHighWeight + lowOut * sideLowWeight) / sideDivisor;
        const double rightIntoStage = delivered - side;
        const double leftBeforeStage = delivered + side;
        float sideOut = (float) side, residueOut = (float) residue;

        // Where both outputs stay below the knee the streams pass unchanged.
        if (saturating && ! (std::abs (rightIntoStage) <= outputStageKnee && std::abs (leftBeforeStage) <= outputStageKnee))
        {
            const double rightResidue = (softClip (rightIntoStage, outputStageCeiling) - rightIntoStage) * h;
            const double leftIntoStage = leftBeforeStage - rightResidue;
            const double halfLeftResidue = (softClip (leftIntoStage, outputStageCeiling) - leftIntoStage) * h * 0.5;
            sideOut = (float) ((side - rightResidue) + halfLeftResidue);
            residueOut = (float) (halfLeftResidue + residue);
        }

        for (auto [list, value] : { std::pair { &out.residue, residue }, { &out.delivered, delivered }, { &out.networkIn, networkIn },
                                    { &out.highPass, highPass }, { &out.lowOut, lowOut } })
            list->push_back (value);
        out.side.push_back (sideOut);
        out.residueOut.push_back (residueOut);
    }
    return out;
}

uint64_t bits (double x) { return std::bit_cast<uint64_t> (x); }
uint32_t bits (float x) { return std::bit_cast<uint32_t> (x); }

/** The same bits, except that a NaN matches any NaN: which NaN an operation
    on two of them gives follows the order the compiler puts a commutative
    operation's operands in, which differs between instruction sets. */
template <typename Sample>
testing::AssertionResult same (const char* name, Sample actual, Sample expected)
{
    if (std::isnan (actual) ? std::isnan (expected) : bits (actual) == bits (expected))
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << name << ": " << actual << " (bits " << std::hex << bits (actual) << "), expected "
                                       << expected << " (bits " << bits (expected) << ")";
}

class StageKernels : public EverySimdPath
{
};

TEST_P (StageKernels, EveryTileGivesTheScalarFormulasBits)
{
    // A full tile, a part tile and a single sample, one after another.
    const int tiles[] = { simd::NetworkTile::length, 37, 1 };
    constexpr int count = simd::NetworkTile::length + 37 + 1;

    for (bool nonFinite : { false, true })
        for (bool saturating : { true, false })
        {
            const auto in = stageInputs (count, nonFinite);
            const auto expected = scalarStage (in, saturating);
            auto sideStream = in.scaledMidUp, residueStream = in.midUp;
            auto network = freshNetwork();
            int begin = 0;

            for (int tileLength : tiles)
            {
                simd::NetworkTile tile;
                const auto controls = [&] (const std::vector<double>& values, double* into) {
                    std::copy_n (values.begin() + begin, tileLength, into);
                };
                controls (in.headroom, tile.headroom);
                controls (in.stereo, tile.stereo);
                controls (in.lowGain, tile.lowGain);
                controls (in.highGain, tile.highGain);

                const int first = oversampling * begin;
                kernels().networkTile (tile, network, sideStream.data() + first, residueStream.data() + first, in.gains.data() + begin,
                                       in.separations.data() + begin, tileLength, saturating);

                for (int p = 0; p < oversampling * tileLength; ++p)
                {
                    const auto q = (size_t) (first + p);
                    SCOPED_TRACE (testing::Message() << "sample " << q << ", mid " << in.midUp[q] << ", gain " << in.gains[q / oversampling]
                                                     << (saturating ? ", saturating" : "") << (nonFinite ? ", non-finite input" : ""));
                    ASSERT_TRUE (same ("residue", tile.residue[p], expected.residue[q]));
                    ASSERT_TRUE (same ("delivered mid", tile.deliveredMid[p], expected.delivered[q]));
                    ASSERT_TRUE (same ("network input", tile.networkIn[p], expected.networkIn[q]));
                    ASSERT_TRUE (same ("high-pass", tile.highPass[p], expected.highPass[q]));
                    ASSERT_TRUE (same ("low section", tile.lowOut[p], expected.lowOut[q]));
                    ASSERT_TRUE (same ("side", sideStream[q], expected.side[q]));
                    ASSERT_TRUE (same ("residue out", residueStream[q], expected.residueOut[q]));
                }
                begin += tileLength;
            }
        }
}

TEST_P (StageKernels, BaseRateStageGivesTheScalarFormulasBits)
{
    // Every length up to a few vectors, so each path ends on a part vector.
    const float specials[] = { 0.0f, -0.0f, 1.0e-40f, -3.0e38f, 3.4e38f, std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN() };
    std::mt19937 random (9);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);

    for (int count = 0; count <= 37; ++count)
    {
        std::vector<float> left, right;
        for (int j = 0; j < count; ++j)
        {
            left.push_back (j % 5 == 2 ? specials[(size_t) j % std::size (specials)] : unit (random));
            right.push_back (j % 3 == 1 ? specials[(size_t) (j / 3) % std::size (specials)] : unit (random));
        }

        for (auto [gain, separation] : { std::pair { 0.2791344667697063 * 3.5825, 0.8 }, { 2.791344667697063, 1.0 }, { 0.0, 0.0 } })
        {
            std::vector<float> mid ((size_t) count), gainedMid ((size_t) count), scaledMid ((size_t) count);
            kernels().baseRateStage (left.data(), right.data(), gain, separation, count, mid.data(), gainedMid.data(), scaledMid.data());

            for (size_t j = 0; j < (size_t) count; ++j)
            {
                const float expectedMid = (float) (((double) left[j] + (double) right[j]) * 0.5);
                const float expectedGained = (float) (expectedMid * gain);
                SCOPED_TRACE (testing::Message() << count << " samples, sample " << j << ", gain " << gain);
                ASSERT_TRUE (same ("mid", mid[j], expectedMid));
                ASSERT_TRUE (same ("gain-scaled mid", gainedMid[j], expectedGained));
                ASSERT_TRUE (same ("separation-scaled mid", scaledMid[j], (float) (expectedGained * separation)));
            }
        }
    }
}

CORIEL_FOR_EVERY_SIMD_PATH (StageKernels);

} // namespace
} // namespace coriel::test
