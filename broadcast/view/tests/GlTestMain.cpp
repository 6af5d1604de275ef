// The viewer's OpenGL tests share one application object on the virtual X
// display their launcher starts (platform "xcb", Mesa); every test runs in a
// process of its own. Built with QEM_VIEW_TEST_WAVE_AUDIO, the sound goes to
// OpenAL Soft's wave-file back-end.
#include "broadcast/lib/preview/DecoderThread.h"
#include "broadcast/view/ViewChannelInfo.h"

#include <QApplication>

#ifdef QEM_VIEW_TEST_WAVE_AUDIO
#include "testing/openal/OpenAlTestBackend.h"
#endif

#include <gtest/gtest.h>

#include <dlfcn.h>

// Mesa and the platform's D-Bus connection keep a few blocks of their own
// until the process ends. Mesa's driver is unloaded before the leak checker
// of sanitizer builds looks, which then cannot tell whose blocks they are:
// the driver stays loaded (below) so that the checker can name Mesa's blocks
// and leave them out.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libglapi.so\n"
           "leak:libLLVM\n"
           "leak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    ::testing::InitGoogleTest(&argc, argv);
#ifdef QEM_VIEW_TEST_WAVE_AUDIO
    // What the audio output plays goes to a wave file the tests read.
    if (qemtest::UseWaveBackend().empty())
        return 1;
#endif
    QApplication application(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Decoders the tests let go end on threads of their own.
    bc::ViewChannelInfo::WaitForEndingThreads(10000);
    bc::DecoderThread::WaitForRetirements(10000);
    return result;
}
