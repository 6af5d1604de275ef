// The OpenAL tests play into OpenAL Soft's wave-file back-end: no sound card
// is needed, and what was played can be read back.
#include "testing/openal/OpenAlTestBackend.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qemtest::UseWaveBackend().empty())
        return 1;
    return RUN_ALL_TESTS();
}
