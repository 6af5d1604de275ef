// The JPEG 2000 sub-parser of the MXF writers: the main header of a first
// code stream becomes the marker table and a CDCI or RGBA descriptor with
// its JPEG 2000 sub-descriptor. Whatever the bytes, the parser builds a
// descriptor or refuses, and never reads past the code stream. The first
// input byte picks the clip's pixel type, range and field mode, the rest is
// the code stream.
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekType.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxfLibExtension.h"

#include <cstdint>

namespace {

class FuzzClip : public OmekIo {
public:
    const char* GetTypeKey() override { return "FUZZ"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return false; }
    bool ExportHeader(char*, int, int*) override { return false; }
    bool CreateHeader() override { return false; }
    void Set(int pixel, int range, int fields, int dominance)
    {
        mPixel = pixel;
        mX = 1920;
        mY = 1080;
        mFrameRate = 25.0;
        mRange = range;
        mFields = fields;
        mFieldDominance = dominance;
        mMatrix = 709;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool dictionary = QemMxf::LoadFreeMxfDictionary();
    if (!dictionary || size < 1)
        return 0;
    static const int kPixels[] = {165, 59, 205, 164};
    FuzzClip clip;
    clip.Set(kPixels[data[0] & 3], (data[0] & 4) ? 1 : 2, (data[0] & 8) ? OmekFieldsInterlaced : OmekFieldsProgressive,
             (data[0] >> 4) & 3);
    // Exactly the code stream's bytes, so that a read past them is seen.
    mxflib::DataChunkPtr stream(new mxflib::DataChunk(size - 1, data + 1));
    mxflib::QEMJP2K_EssenceSubParser parser(&clip);
    parser.SetEditRate(mxflib::Rational(24, 1));
    parser.SetWriteTransferCharacteristic(true);
    parser.SetWriteCodingEquations(true);
    parser.SetWriteColorPrimaries(true);
    parser.SetWriteColorRange(true);
    parser.SetWriteJ2CLayout(true);
    parser.SetWriteCodingStyleDefault(true);
    parser.ParseJP2KCodestreamHeader(stream);
    for (const auto& marker : parser.GetMarkers())
        if (!marker.second || marker.first.size() != 4)
            __builtin_trap();
    mxflib::MDObjectPtr d = parser.BuildDescriptorFromCodeStream(stream);
    if (d && !d->Child(std::string("SubDescriptors")))
        __builtin_trap();
    return 0;
}
