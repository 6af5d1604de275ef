// Recordings that another process writes, followed by clips of this one:
// every writer flavour that records pictures, written by the recorder
// program (GrowingRecorder.cpp) while a clip of this process follows the
// growing file and reads its pictures. The clips of one file share one
// holder and its block cache; what the other process writes in place (the
// header at the end of a recording) is read as the disk holds it.
#include "GrowingRecordings.h"
#include "MxfClipFixture.h"

#include "platform/os/Process.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace mxfclip;

namespace {

// The recorder program of one recording, spoken to through its standard
// input and output; killed if it is still there when the object goes.
class Recorder {
public:
    Recorder(const char* flavour, const std::string& file, const std::string& folder)
    {
        int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
        if (qemos::CreatePipe(toChild[0], toChild[1]) == 0 && qemos::CreatePipe(fromChild[0], fromChild[1]) == 0 &&
            qemos::SpawnProcessRedirected(GROWING_RECORDER, {"recorder", flavour, file, folder}, toChild[0],
                                          fromChild[1], mPid) != 0)
            mPid = -1;
        for (int fd : {toChild[0], fromChild[1]})
            if (fd >= 0)
                qemos::ClosePipe(fd);
        mIn = toChild[1];
        mOut = fromChild[0];
    }
    ~Recorder()
    {
        for (int fd : {mIn, mOut})
            if (fd >= 0)
                qemos::ClosePipe(fd);
        if (mPid > 0)
            qemos::TerminateProcess(mPid, 5000);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Sends a command line and gives the answer line ("" when none came
    // within the bound).
    std::string Ask(const std::string& command, std::chrono::milliseconds bound)
    {
        const std::string line = command + "\n";
        if (mIn < 0 || qemos::WritePipe(mIn, line.data(), line.size()) != 0)
            return "";
        return Answer(bound);
    }
    std::string Answer(std::chrono::milliseconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const std::size_t end = mPending.find('\n');
            if (end != std::string::npos) {
                const std::string line = mPending.substr(0, end);
                mPending.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd p{mOut, POLLIN, 0};
            if (mOut < 0 || left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return "";
            char buffer[256];
            const long n = qemos::ReadPipe(mOut, buffer, sizeof buffer);
            if (n <= 0)
                return "";
            mPending.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // The exit code once the program has ended (-1 when it did not end
    // within the bound).
    int Exit(std::chrono::milliseconds bound)
    {
        int code = -1;
        qemtest::WaitUntil(
            [&] {
                bool ended = false;
                return qemos::TryWaitProcess(mPid, ended, code) == 0 && ended;
            },
            bound, std::chrono::milliseconds(5));
        if (code >= 0)
            mPid = -1;
        return code;
    }

private:
    int mPid = -1;
    int mIn = -1, mOut = -1;
    std::string mPending;
};

class FollowedRecording : public FreeMxfClipTest, public ::testing::WithParamInterface<GrowingFlavour> {};

}  // namespace

namespace mxfclip {
void PrintTo(const GrowingFlavour& f, std::ostream* out)
{
    *out << f.name;
}
}  // namespace mxfclip

// The recorder writes its recording in three steps and ends it; a clip of
// this process opened on the growing file follows it, reading its newest
// picture at every look: its count never names a frame not yet written,
// never goes back, comes up to what was written, and ends at the finished
// file's count (never at the default length a header of a growing file
// leads to). A clip opened beside it once the recording is finished, and
// one opened after the follower is gone, count the finished file at once.
TEST_P(FollowedRecording, CountsFollowTheFileAndEndAtTheFinishedCount)
{
    const GrowingFlavour& f = GetParam();
    qemtest::TempDir dir;
    const std::string path = dir.File(std::string(f.name) + ".mxf");
    Recorder recorder(f.name, path, dir.Path());
    ASSERT_EQ(recorder.Answer(qemtest::Stretched(std::chrono::seconds(60))), "ready");

    const auto bound = qemtest::Stretched(std::chrono::seconds(10));
    std::unique_ptr<OmekFreeMxf> follower;
    std::vector<double> counts;
    int written = 0;
    // One look of the follower, as a player of the growing file looks: is
    // the file complete, how many frames does it hold; the newest of them is
    // read.
    auto look = [&] {
        const bool complete = follower->IsEssenceDataComplete();
        counts.push_back(follower->mClipCount);
        if (follower->mClipCount >= 1) {
            EXPECT_FALSE(Frame(*follower, static_cast<int>(follower->mClipCount) - 1).empty())
                << "frame " << follower->mClipCount - 1 << " of " << written;
        }
        return complete;
    };
    for (int step : {6, 10, 10}) {
        written += step;
        ASSERT_EQ(recorder.Ask("frames " + std::to_string(step), bound), "wrote " + std::to_string(written));
        if (!follower) {
            ASSERT_TRUE(qemtest::WaitUntil(
                [&] {
                    follower = Open(path, "count=-1,update_duration_growing_file=1");
                    return follower != nullptr;
                },
                bound, std::chrono::milliseconds(20)));
            follower->mVideo.mBypassCodec = true;
        }
        // What the recorder wrote reaches the disk within a second or so,
        // but for the last few frames the writer still holds.
        EXPECT_TRUE(qemtest::WaitUntil([&] { return !look() && counts.back() >= written - 3; }, bound,
                                       std::chrono::milliseconds(20)))
            << written << " written, " << counts.back() << " counted";
        ASSERT_TRUE(follower->mUpdateDurationGrowingFile);
    }
    ASSERT_EQ(recorder.Ask("end", bound), "ended");
    ASSERT_EQ(recorder.Exit(bound), 0);
    EXPECT_TRUE(qemtest::WaitUntil(look, bound, std::chrono::milliseconds(20)));
    EXPECT_FALSE(follower->mUpdateDurationGrowingFile);
    EXPECT_EQ(follower->mVideo.mTotalFrames, written);
    EXPECT_EQ(follower->mClipCount, written);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        EXPECT_LE(counts[i], written) << "look " << i;
        if (i > 0) {
            EXPECT_GE(counts[i], counts[i - 1]) << "look " << i;
        }
    }
    EXPECT_FALSE(Frame(*follower, written - 1).empty());

    // Opened beside the follower (the same holder and cache), and alone.
    for (bool beside : {true, false}) {
        SCOPED_TRACE(beside ? "beside the follower" : "alone");
        if (!beside)
            follower.reset();
        std::unique_ptr<OmekFreeMxf> clip = Open(path);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->mVideo.mTotalFrames, written);
        EXPECT_EQ(clip->mClipCount, written);
        EXPECT_TRUE(clip->IsEssenceDataComplete());
        EXPECT_EQ(clip->mClipCount, written);
    }
}

INSTANTIATE_TEST_SUITE_P(Flavours, FollowedRecording, ::testing::ValuesIn(kGrowingFlavours),
                         [](const ::testing::TestParamInfo<GrowingFlavour>& info) { return info.param.name; });
