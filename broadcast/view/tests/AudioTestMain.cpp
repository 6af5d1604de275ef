// The audio output tests play into OpenAL Soft's wave-file back-end (no
// sound card needed, and what was played can be read back), or, built with
// QEM_AUDIO_TEST_NO_DEVICE, run where no sound device opens.
#include "testing/openal/OpenAlTestBackend.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef QEM_AUDIO_TEST_NO_DEVICE
    qemtest::UseNoBackend();
#else
    if (qemtest::UseWaveBackend().empty())
        return 1;
#endif
    return RUN_ALL_TESTS();
}
