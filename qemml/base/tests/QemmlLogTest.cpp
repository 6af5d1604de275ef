// The library log: prefixes and levels, the 1024-byte cut, the host
// callback and the standard-error fall-back.
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Line {
    int level;
    std::string text;
};

std::mutex gLinesLock;
std::vector<Line> gLines;

int Collect(int level, const char* text)
{
    std::lock_guard<std::mutex> lock(gLinesLock);
    gLines.push_back({level, text});
    return 0;
}

// What the calls in between wrote to the standard error stream.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        std::fflush(stderr);
        mSaved = ::dup(STDERR_FILENO);
        mFile = std::tmpfile();
        ::dup2(::fileno(mFile), STDERR_FILENO);
    }
    ~StandardErrorCapture() { Restore(); }
    std::string Text()
    {
        Restore();
        std::string text;
        std::rewind(mFile);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, mFile)) > 0)
            text.append(buffer, n);
        return text;
    }

private:
    void Restore()
    {
        if (mSaved >= 0) {
            std::fflush(stderr);
            ::dup2(mSaved, STDERR_FILENO);
            ::close(mSaved);
            mSaved = -1;
        }
    }
    int mSaved = -1;
    std::FILE* mFile = nullptr;
};

TEST(QemmlLog, CallbackGetsPrefixAndLevel)
{
    gLines.clear();
    qemml_path path;
    path.logcallback = Collect;
    QemLog::Capture capture;
    qemml_log(&path, "ddClose(%s)", "output");
    qemml_log_warning(&path, "w %d", 1);
    qemml_log_error(&path, "e %d", 2);
    qemml_log_fatal(&path, "f %d", 3);
    qemml_log_error_text(&path, "render says no");
    qemml_log_text(&path, "render trace");
    ASSERT_EQ(gLines.size(), 6u);
    EXPECT_EQ(gLines[0].level, 3);
    EXPECT_EQ(gLines[0].text, "QEMML:ddClose(output)");
    EXPECT_EQ(gLines[1].level, 2);
    EXPECT_EQ(gLines[1].text, "QEMML-Warning:w 1");
    EXPECT_EQ(gLines[2].level, 1);
    EXPECT_EQ(gLines[2].text, "QEMML-Error:e 2");
    EXPECT_EQ(gLines[3].level, 1);  // fatal and error differ by their prefix only
    EXPECT_EQ(gLines[3].text, "QEMML-FatalError:f 3");
    EXPECT_EQ(gLines[4].text, "QEMML-Error:render says no");
    EXPECT_EQ(gLines[5].text, "QEMML:render trace");
    // The installation log sees the warnings and errors too.
    EXPECT_TRUE(capture.Has("QEMML-Error:e 2"));
    EXPECT_TRUE(capture.Has("QEMML-Warning:w 1"));
    EXPECT_FALSE(capture.Has("QEMML:ddClose(output)"));
}

TEST(QemmlLog, LongMessagesAreCutAtTheBuffer)
{
    gLines.clear();
    qemml_path path;
    path.logcallback = Collect;
    const std::string text(3000, 'm');
    qemml_log_error(&path, "%s", text.c_str());
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0].text.size(), 1023u);
    EXPECT_EQ(gLines[0].text, "QEMML-Error:" + std::string(1023 - 12, 'm'));
    QEMML_PROGRAM_ERROR(&path, "qemml_sv");
    ASSERT_EQ(gLines.size(), 2u);
    EXPECT_EQ(gLines[1].text.rfind("QEMML-Error:Program Error qemml_sv:", 0), 0u);
    EXPECT_EQ(gLines[1].text.back(), '\n');
}

TEST(QemmlLog, WithoutACallbackWarningsAndErrorsGoToStandardError)
{
    qemml_path path;  // no callback
    QemLog::Capture capture;
    StandardErrorCapture err;
    qemml_log(nullptr, "dropped");
    qemml_log(&path, "dropped too");
    qemml_log_error(&path, "broken %d", 7);
    qemml_log_warning(nullptr, "careful");
    qemml_log_fatal(nullptr, "gone");
    EXPECT_EQ(err.Text(), "\nError:QEMML-Error:broken 7\n\nWarning:QEMML-Warning:careful\n\nError:QEMML-FatalError:gone\n");
    // Information lines without a callback go nowhere at all.
    EXPECT_FALSE(capture.HasPart("dropped"));
}

TEST(QemmlLog, ManyThreadsAtOnce)
{
    gLines.clear();
    qemml_path path;
    path.logcallback = Collect;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&path, t] {
            for (int i = 0; i < 100; ++i)
                qemml_log(&path, "thread %d line %d", t, i);
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(gLines.size(), 800u);
}

}  // namespace
