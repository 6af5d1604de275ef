// Every OP1a writer family of the MXF clip module records a short file
// whose Preface names the operational pattern and the essence containers of
// its partition packs under their static local tags, checked with a KLV
// walk of the file's bytes (testing/mxf) and by ffprobe and mediainfo.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfHelpers.h"
#include "omek/mxfclip/OmekFreeMxfWriterAs11.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1a.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1aMpeg.h"
#include "omek/mxfclip/OmekFreeMxfWriterXavc.h"
#include "omek/mxfclip/OmekFreeMxfWriterXdcam.h"
#include "testing/common/TestSupport.h"
#include "testing/mxf/MxfLabels.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace mxfclip;

namespace {

template <class W>
std::function<std::unique_ptr<OmekIo>()> Make()
{
    return [] { return std::unique_ptr<OmekIo>(new W()); };
}

// Records frames of the writer's own frame size (a grey-ish pattern, which
// serves 8-bit 4:2:2 and V210 alike) with sound of the clip's channels, or
// none where the flavour makes its own silence (essence=1).
void Record(OmekIo& w, const std::string& path, const std::string& options, int frames)
{
    ASSERT_TRUE(w.CreateSequence(path.c_str(), options.c_str()));
    const int channels = options.find("essence=1") == std::string::npos ? w.mAudio.mChannels : 0;
    mxfclip::RecordPattern(w, frames, channels);
}

class WriterPreface : public FreeMxfClipTest {
protected:
    void SetUp() override { ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary()); }
    qemtest::TempDir dir;
};

}  // namespace

TEST_F(WriterPreface, EveryOp1aFamilyNamesItsPatternAndContainersInThePreface)
{
    const struct {
        const char* name;
        std::function<std::unique_ptr<OmekIo>()> make;
        const char* options;
    } cases[] = {
        {"op1a_avcintra", Make<OmekFreeMxfWriterOp1aAVCIntra>(),
         "x=1920,y=1080,pixel=143,fps=25,fields=2,channels=2,bits=24"},
        {"op1a_avcproxy", Make<OmekFreeMxfWriterOp1aAvcProxy>(), "x=640,y=360,pixel=190,fps=25,channels=2,bits=16"},
        {"op1a_imx", Make<OmekFreeMxfWriterOp1aImx>(), "x=720,y=576,pixel=122,fps=25,channels=4,bits=24"},
        {"op1a_mpeg2_intra100", Make<OmekFreeMxfWriterMpeg2>(),
         "x=1920,y=1080,pixel=204,fps=25,fields=2,channels=2,bits=24"},
        {"hdf1", Make<OmekFreeMxfWriterOp1aHdf1>(), "x=1920,y=1080,pixel=126,fps=25,fields=2,essence=1"},
        {"hdf3", Make<OmekFreeMxfWriterOp1aHdf3>(), "x=1280,y=720,pixel=192,fps=50,essence=1"},
        {"xdcam_hd", Make<OmekFreeMxfWriterXdcamhd>(), "x=1920,y=1080,pixel=126,fps=25,fields=2,essence=1"},
        {"xdcam_imx", Make<OmekFreeMxfWriterXdcamimx>(), "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=16"},
        {"xdcam_dv", Make<OmekFreeMxfWriterXdcamdv>(), "x=720,y=576,pixel=133,fps=25,fields=2,channels=4,bits=16"},
        {"xavc", Make<OmekFreeMxfWriterXAVC>(), "x=1920,y=1080,pixel=192,fps=25,fields=2,channels=2,bits=24"},
        {"as11", Make<OmekFreeMxfWriterAs11>(), "x=720,y=576,pixel=122,fps=25,channels=4,bits=24"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".mxf");
        {
            std::unique_ptr<OmekIo> w = c.make();
            ASSERT_NO_FATAL_FAILURE(Record(*w, path, c.options, 2));
        }
        qemtest::ExpectMxfLabels(path, false, "OP-1a");
    }
}
