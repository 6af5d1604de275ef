// The viewer tests share one application object (platform "offscreen", set
// by the test launcher); every test runs in a process of its own.
#include "broadcast/lib/preview/DecoderThread.h"
#include "broadcast/view/ViewChannelInfo.h"

#include <QApplication>

#include <gtest/gtest.h>

// Qt's offscreen platform keeps its screen objects until the process ends;
// the leak checker of sanitizer builds must not count them. Full stacks make
// the suppressions match the screen's own allocations only.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QScreen::QScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:libqoffscreen.so\n";
}

extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    const int result = RUN_ALL_TESTS();
    // Decoders the tests let go end on threads of their own.
    bc::ViewChannelInfo::WaitForEndingThreads(10000);
    bc::DecoderThread::WaitForRetirements(10000);
    return result;
}
