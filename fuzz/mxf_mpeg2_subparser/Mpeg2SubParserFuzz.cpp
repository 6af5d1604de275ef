// The MPEG-2 sub-parsers of the MXF writers: the sequence header and
// sequence extension of a first frame become a D10 or MPEG-2 descriptor.
// Whatever the bytes, the parsers build a descriptor or refuse, and never
// read past the frame. The first input byte picks the clip's pixel type and
// field mode, the rest is the frame.
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekType.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxfLibExtension.h"

#include <cstdint>
#include <memory>

namespace {

class FuzzClip : public OmekIo {
public:
    const char* GetTypeKey() override { return "FUZZ"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return false; }
    bool ExportHeader(char*, int, int*) override { return false; }
    bool CreateHeader() override { return false; }
    void Set(int pixel, int height, double fps)
    {
        mPixel = pixel;
        mX = 1920;
        mY = height;
        mFrameRate = fps;
        mFields = OmekFieldsInterlaced;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool dictionary = QemMxf::LoadFreeMxfDictionary();
    if (!dictionary || size < 1)
        return 0;
    static const int kPixels[] = {122, 126, 136, 204};
    FuzzClip clip;
    clip.Set(kPixels[data[0] & 3], (data[0] & 4) ? 1080 : 576, (data[0] & 8) ? 29.97 : 25.0);
    // Exactly the frame's bytes, so that a read past them is seen.
    mxflib::DataChunkPtr frame(new mxflib::DataChunk(size - 1, data + 1));
    std::unique_ptr<mxflib::QEM_Base_MPEG2_VES_EssenceSubParser> parser;
    if (data[0] & 0x10)
        parser.reset(new mxflib::QEM_D10_EssenceSubParser(&clip));
    else
        parser.reset(new mxflib::QEM_MPEG2_VES_EssenceSubParser(&clip));
    parser->SetWriteMaxGOP(true);
    parser->SetWriteSignalStandard(true);
    parser->SetWriteTransferCharacteristic(true);
    parser->SetEditRate(mxflib::Rational(25, 1));
    mxflib::MDObjectPtr d = parser->BuildVideoDescriptor(frame);
    if (d && !d->Child(std::string("EssenceContainer")))
        __builtin_trap();
    return 0;
}
