// The 245F circuit's base-rate stage, side mix and saturating stages in SIMD
// lanes against their scalar formulas, on every SIMD path the build
// contains: every value bit for bit, below, inside and above each knee,
// exactly on the knee points, at signed zeros and at non-finite samples.
// (The whole circuit on the widest path is held to its sample-by-sample
// model by the exactness tests.)

#include "ReferenceCircuits.h"
#include "SimdPaths.h"

#include "dsp/Circuit245FComponents.h"
#include "dsp/Circuit245FStages.h"
#include "dsp/SoftClip.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace coriel::test
{
namespace
{

constexpr int oversampling = 4;

/** Per base-rate sample the controls, per oversampled sample the signals. */
struct StageInputs
{
    std::vector<float> gains, separations, midUp, scaledMidUp;
    std::vector<double> headroom, stereo, highPass, lowOut; // highPass and lowOut: the phase network's two outputs
    int count = 0;
};

/** Values around every knee of every stage, both signs, zeros and
    non-finite ones among plain noise. */
StageInputs stageInputs (int count)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const double specials[] = { 0.0, -0.0, inputStageKnee, kneeEnd (inputStageCeiling), gainStageKnee,
                                kneeEnd (gainStageCeiling), outputStageKnee, kneeEnd (outputStageCeiling), outputStageCeiling,
                                std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };

    auto signal = [&] (int p) {
        if (p % 7 == 3)
            return (p % 2 == 0 ? 1.0 : -1.0) * specials[(size_t) (p / 7) % std::size (specials)];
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
    }
    for (int p = 0; p < oversampling * count; ++p)
    {
        in.midUp.push_back ((float) signal (p));
        in.scaledMidUp.push_back ((float) signal (p + 11));
        in.highPass.push_back (signal (p + 5) * 0.2);
        in.lowOut.push_back (signal (p + 13) * 0.1);
    }
    return in;
}

uint64_t bits (double x) { return std::bit_cast<uint64_t> (x); }
uint32_t bits (float x) { return std::bit_cast<uint32_t> (x); }

class StageKernels : public EverySimdPath<simd::Circuit245FStages>
{
};

TEST_P (StageKernels, InputStagesGiveTheScalarFormulasBits)
{
    constexpr int count = 300;
    const auto in = stageInputs (count);

    for (bool saturating : { true, false })
    {
        std::vector<double> residue (oversampling * count), delivered (oversampling * count), networkIn (oversampling * count);
        kernels().inputStages (in.scaledMidUp.data(), in.midUp.data(), in.gains.data(), in.separations.data(), in.headroom.data(),
                               in.stereo.data(), count, residue.data(), delivered.data(), networkIn.data(), saturating);

        for (int p = 0; p < oversampling * count; ++p)
        {
            const auto i = (size_t) (p / oversampling);
            const double g = in.gains[i], mid = in.midUp[(size_t) p];
            const auto expected = Reference245F::inputStagesAt (mid, in.scaledMidUp[(size_t) p], g, in.separations[i], in.headroom[i],
                                                                in.stereo[i], saturating);

            SCOPED_TRACE (testing::Message() << "sample " << p << ", mid " << mid << ", gain " << g << (saturating ? ", saturating" : ""));
            ASSERT_EQ (bits (residue[(size_t) p]), bits (expected.residue));
            ASSERT_EQ (bits (delivered[(size_t) p]), bits (expected.deliveredMid));
            ASSERT_EQ (bits (networkIn[(size_t) p]), bits (expected.networkIn));
        }
    }
}

TEST_P (StageKernels, OutputStagesGiveTheScalarFormulasBits)
{
    constexpr int count = 300;
    const auto in = stageInputs (count);
    std::vector<double> delivered, residue;
    for (int p = 0; p < oversampling * count; ++p)
    {
        delivered.push_back ((double) in.midUp[(size_t) p] * 0.6);
        residue.push_back ((double) in.scaledMidUp[(size_t) p] * 0.01);
    }

    for (bool saturating : { true, false })
    {
        std::vector<float> sideOut (oversampling * count), residueOut (oversampling * count);
        kernels().outputStages (in.highPass.data(), in.lowOut.data(), delivered.data(), residue.data(), in.headroom.data(), count, sideOut.data(),
                                residueOut.data(), saturating);

        for (int p = 0; p < oversampling * count; ++p)
        {
            const auto q = (size_t) p;
            const double h = in.headroom[q / oversampling];
            const double side = (in.highPass[q] * circuit245F::sideHighWeight + in.lowOut[q] * circuit245F::sideLowWeight) / circuit245F::sideDivisor;
            // Where both outputs stay below the knee the streams pass
            // unchanged (the stages would give the same but for a zero's sign).
            auto expected = Reference245F::OutputStages { (float) side, saturating ? (float) residue[q] : 0.0f };
            if (saturating && ! (std::abs (delivered[q] - side) <= outputStageKnee && std::abs (delivered[q] + side) <= outputStageKnee))
                expected = Reference245F::outputStagesAt (side, delivered[q], residue[q], h);

            SCOPED_TRACE (testing::Message() << "sample " << p << ", side " << side << ", mid " << delivered[q] << (saturating ? ", saturating" : ""));
            ASSERT_EQ (bits (sideOut[q]), bits (expected.side));
            ASSERT_EQ (bits (residueOut[q]), bits (expected.residue));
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
                ASSERT_EQ (bits (mid[j]), bits (expectedMid));
                ASSERT_EQ (bits (gainedMid[j]), bits (expectedGained));
                ASSERT_EQ (bits (scaledMid[j]), bits ((float) (expectedGained * separation)));
            }
        }
    }
}

CORIEL_FOR_EVERY_SIMD_PATH (StageKernels);

} // namespace
} // namespace coriel::test
