// Runs a fuzz target over the files of its committed corpus, without
// libFuzzer: the corpus then guards the properties in every ordinary build.

#include "FuzzTarget.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

int main (int argc, char** argv)
{
    LLVMFuzzerInitialize (&argc, &argv);
    int replayed = 0;

    for (int a = 1; a < argc; ++a)
    {
        for (const auto& entry : std::filesystem::directory_iterator (argv[a]))
        {
            std::ifstream file (entry.path(), std::ios::binary);
            const std::vector<char> bytes { std::istreambuf_iterator<char> (file), {} };
            LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
            ++replayed;
        }
    }

    std::printf ("%d inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
