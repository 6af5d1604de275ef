// A write to the content core's log after the log object has gone is
// dropped. The probe below is defined before the log header is included and
// this file is the first of the program, so the probe is constructed before
// every unit's log counter and destroyed after the last of them, when the
// log object is gone. A failed check at exit ends the program with status 1.
#include "platform/qemlog/LogCapture.h"

#include <cstdio>
#include <unistd.h>

namespace {

bool sCheckAtExit = false;

struct TeardownProbe {
    ~TeardownProbe();
} sProbe;

}  // namespace

#include "cms/browser/core/tree/Log.h"

#include <gtest/gtest.h>

namespace {

TeardownProbe::~TeardownProbe()
{
    if (!sCheckAtExit)
        return;
    QemLog::Capture capture;
    cms::Log::Write(QStringLiteral("written after teardown"), QStringLiteral("NODE"), 0);
    // WriteImpl does not look at the log object: it shows that the capture
    // still works at this point.
    cms::Log::WriteImpl(QStringLiteral("written by WriteImpl"), QStringLiteral("NODE"), 0);
    if (capture.Has("written after teardown") || !capture.Has("written by WriteImpl")) {
        std::fprintf(stderr, "cms::Log::Write after teardown was not dropped\n");
        _exit(1);
    }
}

TEST(LogTeardown, WriteAfterTeardownIsDropped)
{
    QemLog::Capture capture;
    cms::Log::Write(QStringLiteral("written while alive"), QStringLiteral("NODE"), 0);
    EXPECT_TRUE(capture.Has("written while alive"));
    sCheckAtExit = true;  // the rest is checked when the program ends
}

}  // namespace
