// The MXF writers' files go through the clip-backed file handles from the
// start of the program: a file of each writer family recorded after an MXF
// reader has run in the process is the file recorded before it, of the same
// length, read back whole by ffprobe and by our reader.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfHelpers.h"
#include "omek/codec/OmekAncTools.h"
#include "omek/mxfclip/OmekAuxMxf.h"
#include "omek/mxfclip/OmekFileIo.h"
#include "omek/mxfclip/OmekFreeMxfWriterAs02Essence.h"
#include "omek/mxfclip/OmekFreeMxfWriterAs11.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1a.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1aMpeg.h"
#include "omek/mxfclip/OmekFreeMxfWriterXavc.h"
#include "omek/mxfclip/OmekFreeMxfWriterXdcam.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace mxfclip;

namespace {

constexpr int kFrames = 3;

template <class W> std::function<std::unique_ptr<OmekIo>()> Make()
{
    return [] { return std::unique_ptr<OmekIo>(new W()); };
}

// Records kFrames pictures of the writer's frame size with sound of the
// clip's channels; the side-file writer gets one ancillary packet per frame
// as its extension header instead.
void Record(OmekIo& w, const std::string& path, const std::string& options, bool ancillary)
{
    ASSERT_TRUE(w.CreateSequence(path.c_str(), options.c_str()));
    if (ancillary) {
        const std::uint32_t header[] = {OmekAncTools::SV_HEADER_MAGIC,
                                        9u | 0x80u | (0x61u << 8) | (1u << 16) | (3u << 24), 0x030201u, 0};
        for (int k = 0; k < kFrames; ++k)
            ASSERT_TRUE(w.PutFrame(reinterpret_cast<const char*>(header), 16, 0, 16)) << k;
        ASSERT_TRUE(w.EndWriting());
        return;
    }
    const int channels = w.mAudio.mChannels;
    mxfclip::RecordPattern(w, kFrames, channels);
}

long long FileLength(const std::string& path)
{
    struct stat s = {};
    return ::stat(path.c_str(), &s) == 0 ? static_cast<long long>(s.st_size) : -1;
}

class WriterFileHandle : public FreeMxfClipTest {
protected:
    WriterFileHandle() { OmekFormatRegistry::Register(OmekAuxMxfFormat()); }
    ~WriterFileHandle() override { OmekFormatRegistry::Unregister(OmekAuxMxfFormat()); }
    void SetUp() override { ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary()); }

    // Our reader on the file: the MXF clip, or the side-file clip.
    static std::unique_ptr<OmekIo> Reader(const std::string& path, bool ancillary)
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New(ancillary ? "auxmxf" : "freemxf"));
        if (!clip || !clip->OpenSequence(path.c_str(), "count=-1", false))
            return nullptr;
        return clip;
    }

    // ffprobe counts every packet of the file's one stream of the kind; our
    // reader hands back each stored picture as the packet ffmpeg reads.
    static void ExpectReadBackWhole(const std::string& path, bool ancillary)
    {
        const std::string probe =
            Shell("ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets "
                  "-of compact '" +
                  path + "' 2>&1");
        EXPECT_NE(probe.find(std::string(ancillary ? "codec_type=data" : "codec_type=video") +
                             "|nb_read_packets=" + std::to_string(kFrames)),
                  std::string::npos)
            << probe;
        EXPECT_EQ(probe.find("rror"), std::string::npos) << probe;
        if (ancillary)
            return;
        const std::vector<unsigned> packets = FfmpegVideoPackets(path);
        ASSERT_EQ(packets.size(), static_cast<std::size_t>(kFrames));
        std::unique_ptr<OmekFreeMxf> clip = Open(path);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->mVideo.mTotalFrames, kFrames);
        clip->mVideo.mBypassCodec = true;
        for (int k = 0; k < kFrames; ++k) {
            const std::vector<std::uint8_t> f = Frame(*clip, k);
            ASSERT_FALSE(f.empty()) << k;
            EXPECT_EQ(Adler32(f.data(), f.size()), packets[static_cast<std::size_t>(k)]) << k;
        }
    }

    qemtest::TempDir dir;
};

} // namespace

TEST_F(WriterFileHandle, EveryWriterFamilyWritesTheSameFileBeforeAndAfterAReaderRan)
{
    // No reader or writer has been made in this program yet: the MXF layer
    // already makes the clip-backed handle, and the option still chooses the
    // buffered one.
    {
        std::unique_ptr<mxflib::OmekFileIf> clipBacked = mxflib::CreateOmekFile(dir.File("h.mxf"), "", 0x8302, 0x0180);
        EXPECT_NE(dynamic_cast<mxflib::OmekFileImp*>(clipBacked.get()), nullptr);
        std::unique_ptr<mxflib::OmekFileIf> buffered =
            mxflib::CreateOmekFile(dir.File("b.mxf"), "write_buffer_mode=0", 0x8302, 0x0180);
        ASSERT_TRUE(buffered);
        EXPECT_TRUE(buffered->IsOpen());
        EXPECT_EQ(dynamic_cast<mxflib::OmekFileImp*>(buffered.get()), nullptr);
    }
    const struct {
        const char* name;
        std::function<std::unique_ptr<OmekIo>()> make;
        const char* options;
        bool ancillary;
    } cases[] = {
        {"op1a_imx", Make<OmekFreeMxfWriterOp1aImx>(), "x=720,y=576,pixel=122,fps=25,channels=4,bits=24", false},
        {"xdcam_imx", Make<OmekFreeMxfWriterXdcamimx>(), "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=16",
         false},
        {"xavc", Make<OmekFreeMxfWriterXAVC>(), "x=1280,y=720,pixel=192,fps=50,fields=1,channels=2,bits=24", false},
        {"as02", Make<OmekFreeMxfWriterAs02Essence>(), "x=720,y=576,pixel=122,fps=25,fields=2,channels=0", false},
        {"as11", Make<OmekFreeMxfWriterAs11>(), "x=720,y=576,pixel=122,fps=25,channels=4,bits=24", false},
        {"auxmxf", Make<OmekAuxMxf>(), "x=720,y=576,pixel=133,fps=25,fields=2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture log;
        const std::string before = dir.File(std::string(c.name) + "_before.mxf");
        const std::string after = dir.File(std::string(c.name) + "_after.mxf");
        {
            std::unique_ptr<OmekIo> w = c.make();
            ASSERT_NO_FATAL_FAILURE(Record(*w, before, c.options, c.ancillary));
        }
        // An MXF reader reads the first file whole.
        {
            std::unique_ptr<OmekIo> clip = Reader(before, c.ancillary);
            ASSERT_TRUE(clip);
            for (int k = 0; k < kFrames; ++k) {
                ASSERT_TRUE(clip->OpenFrame(k)) << k;
                clip->CloseFrame();
            }
        }
        {
            std::unique_ptr<OmekIo> w = c.make();
            ASSERT_NO_FATAL_FAILURE(Record(*w, after, c.options, c.ancillary));
        }
        EXPECT_GT(FileLength(before), 0);
        EXPECT_EQ(FileLength(after), FileLength(before));
        ASSERT_NO_FATAL_FAILURE(ExpectReadBackWhole(before, c.ancillary));
        ASSERT_NO_FATAL_FAILURE(ExpectReadBackWhole(after, c.ancillary));
        // The file handles, the clip's file access and its cache log no failure.
        for (const std::string& line : log.OmekTexts(OmekLogError))
            for (const char* layer :
                 {"omek_fileio", "OmekFileCache::", "OmekIo::Create", "OmekIo::Open", "OmekIo::Read", "OmekIo::Write",
                  "OmekIo::Seek", "OmekIo::Length", "OmekIo::Truncate"})
                if (line.find(layer) != std::string::npos)
                    ADD_FAILURE() << line;
    }
}
