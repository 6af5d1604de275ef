/*
 * Wraps AVC pictures, both AVC-Intra and long-GOP H.264, for an MXF file and describes them with
 * an MPEG-2 video descriptor. CreateEssenceSource() of a type object takes the first frame, makes
 * a source and a descriptor from it, and appends them to two parallel lists once both exist. After
 * that the source hands out one pending frame per GetEssenceData() call and, where frame sizes
 * vary, gives the index manager the flags of the current position. Options have to be set before
 * CreateEssenceSource(), since the source copies the constant-size choice and the descriptor is
 * filled in there.
 */
#include "omek/mxfclip/OmekMxfEssenceAvc.h"

#include "omek/io/OmekType.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "platform/mxflib/EssenceFacts.h"
#include "qemcore/FrameSizes.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

// The source prefix and text are joined by literal concatenation, so text has to be a string
// literal; the line number is passed as the log's code.
#define AVC_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_ESSENCE_AVCINTRA_SOURCE text)

namespace {

// Frame-wrapped AVC byte stream, and its H.264 proxy form.
const char* const kAvcIntraContainer = "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.60.01";
const char* const kH264Container = "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.61.01";
const char* const kH264Coding = "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.31.11.01";
const char* const kAvcIntra200LegacyCoding = "06.0e.2b.34.04.01.01.0d.04.01.02.02.01.32.32.ff";

// Pixel types of the three AVC-Intra classes.
constexpr int kAvcIntra50 = 142;
constexpr int kAvcIntra100 = 143;
constexpr int kAvcIntra200 = 168;

// Plain equality is enough because 25 and 50 have exact double values; 30000/1001 or 24.999 does
// not match.
bool IsExactly(double rate, double value)
{
    return rate == value;
}

} // namespace

// ---------------------------------------------------------------------------
// Sources

EssenceSourceAvcintra::EssenceSourceAvcintra(mxflib::Rational editRate, bool constantSize)
    : QemMxf::MxfEssenceSource(mxflib::MDObjectPtr(), editRate), mConstantSize(constantSize)
{
    SetGCEssenceType(0x15);
    SetGCElementType(0x05);
    // The length field is fixed at 4 bytes; with the 16-byte key it makes up the 20 bytes that
    // GetBytesPerEditUnit() adds.
    mBerSize = 4;
}

mxflib::DataChunkPtr EssenceSourceAvcintra::GetEssenceData(std::size_t, std::size_t)
{
    if (mEndOfData || !mDataPending)
        return mxflib::DataChunkPtr();
    // Clearing the flag hands each frame out once: a second call before new data arrives returns
    // null.
    mDataPending = false;
    // Constant-size frames can be located by multiplication, so only varying sizes need an index
    // entry per frame. The index manager is optional here.
    if (!mConstantSize && mpIndexManager)
        mpIndexManager->OfferFlags(mCurrentPosition, 0, 0xC0, 0);
    return mpData;
}

mxflib::UInt32 EssenceSourceAvcintra::GetBytesPerEditUnit(mxflib::UInt32 kagSize)
{
    if (!mConstantSize)
        return 0;
    // A frame of 568320 bytes gives 568340 with key and length; on a grid of 512 that rounds up to
    // 568832. mDataSize has to hold the frame size by then, which CreateEssenceSource() sees to.
    return CalcNextMultiple(static_cast<mxflib::UInt32>(mDataSize) + 20, kagSize);
}

EssenceSourceH264Video::EssenceSourceH264Video(mxflib::Rational editRate)
    : QemMxf::MxfEssenceSource(mxflib::MDObjectPtr(), editRate)
{
    SetGCEssenceType(0x15);
    SetGCElementType(0x05);
    mBerSize = 4;
}

mxflib::DataChunkPtr EssenceSourceH264Video::GetEssenceData(std::size_t, std::size_t)
{
    // Unlike the AVC-Intra source, this one needs the index manager: without it the call returns
    // null and the frame stays pending.
    if (mEndOfData || !mDataPending || !mpIndexManager)
        return mxflib::DataChunkPtr();
    // Cleared before the size check, so a unit too short to hold the flag word is dropped rather
    // than offered again.
    mDataPending = false;
    if (!mpData || mpData->Size < 4) {
        AVC_ERROR("EssenceSourceH264Video::GetEssenceData - edit unit without its flag word");
        return mxflib::DataChunkPtr();
    }
    const mxflib::UInt8* tail = mpData->Data + mpData->Size - 4;
    // Putting the word together byte by byte keeps it independent of the host's byte order and of
    // alignment: 40 00 00 00 reads as 0x40. This must come before the Resize() below, which cuts
    // these bytes off.
    const mxflib::UInt32 flags = static_cast<mxflib::UInt32>(tail[0]) | (static_cast<mxflib::UInt32>(tail[1]) << 8) |
                                 (static_cast<mxflib::UInt32>(tail[2]) << 16) |
                                 (static_cast<mxflib::UInt32>(tail[3]) << 24);
    // A key frame becomes its own reference, so its offset is 0; the frame twelve positions later
    // gets -12. Until a first key frame is seen, offsets count from position 0.
    if (flags & 0x40)
        mLastKeyFrame = mCurrentPosition;
    // The key-frame offset of an index entry is one signed byte.
    mxflib::Int64 offset = mLastKeyFrame - mCurrentPosition;
    mxflib::UInt8 entryFlags = static_cast<mxflib::UInt8>(flags & 0xFF);
    // A key frame 200 positions back would give -200, which the cast to a signed byte would turn
    // into 56. Such distances are replaced by 127 and marked with 0x04 in the entry's flags.
    if (offset < -128) {
        offset = 127;
        entryFlags |= 0x04;
    }
    mpIndexManager->OfferFlags(mCurrentPosition, static_cast<mxflib::Int8>(offset), entryFlags, 0);
    // Only the coded picture may reach the file, so the flag word is cut off and mDataSize is
    // brought in line with the shorter chunk.
    mpData->Resize(mpData->Size - 4);
    mDataSize = static_cast<mxflib::Int32>(mpData->Size);
    return mpData;
}

// ---------------------------------------------------------------------------
// AVC-Intra

EssenceTypeAvcintra::EssenceTypeAvcintra(OmekIo* clip, bool constantSize)
    : OmekMxfEssenceTypeVideo(clip),
      mConstantEditUnitSize(constantSize && clip &&
                            (IsExactly(clip->GetFrameRate(), 25.0) || IsExactly(clip->GetFrameRate(), 50.0)))
{
    mTrackCount = 1;
    // mIsCbr mirrors the granted constant size, not the requested one: a request at 29.97 frames
    // per second leaves both false. SetConstantEditUnitSize() also changes the two together, but
    // without checking the rate.
    mIsCbr = mConstantEditUnitSize;
    mName = "AVCIntra essence";
}

bool EssenceTypeAvcintra::CreateEssenceSource(mxflib::Rational editRate, int, const mxflib::UInt8* buffer,
                                              mxflib::Int32 filledSize)
{
    std::shared_ptr<EssenceSourceAvcintra> source(new (std::nothrow)
                                                      EssenceSourceAvcintra(editRate, mConstantEditUnitSize));
    if (!source) {
        AVC_ERROR("EssenceTypeAvcintra::CreateEssenceSource - new EssenceSourceAvcintra() failed");
        return false;
    }
    // The first frame's size becomes the size of every edit unit. Without a constant size it is
    // left unset, as GetBytesPerEditUnit() then returns 0.
    if (mConstantEditUnitSize)
        source->SetDataSize(filledSize);
    mxflib::MDObjectPtr descriptor = BuildEssenceDescriptor(editRate, buffer, filledSize);
    if (!descriptor) {
        AVC_ERROR("EssenceTypeAvcintra::CreateEssenceSource - BuildEssenceDescriptor() failed!");
        return false;
    }
    // Both lists grow together and only after every step has succeeded, so a source and its
    // descriptor share the same index.
    mEssenceSources.push_back(source);
    mDescriptors.push_back(descriptor);
    return true;
}

mxflib::MDObjectPtr EssenceTypeAvcintra::BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8* buffer,
                                                                mxflib::Int32 filledSize)
{
    if (!mpClip) {
        AVC_ERROR("EssenceTypeAvcintra::BuildEssenceDescriptor - !mpClip");
        return mxflib::MDObjectPtr();
    }
    mxflib::MDObjectPtr d(new (std::nothrow) mxflib::MDObject(std::string("MPEG2VideoDescriptor")));
    if (!d || !d->GetType()) {
        AVC_ERROR("EssenceTypeAvcintra::BuildEssenceDescriptor - new MDObject( MPEG2VideoDescriptor_UL ) failed");
        return mxflib::MDObjectPtr();
    }
    const int P = mpClip->GetPixel();
    const int W = mpClip->GetX();
    const int H = mpClip->GetY();
    const double fps = mpClip->GetFrameRate();
    const bool progressive = mpClip->GetFields() == OmekFieldsProgressive;

    // A failure here is logged but does not end the build; the descriptor goes on with the items
    // that could be set.
    if (!SetGenericDescriptorItems(d))
        AVC_ERROR("EssenceTypeAvcintra::BuildEssenceDescriptor - SetGenericDescriptorItems() failed");
    if (mWriteAvcIntraStoredHeight) {
        // The coded lines of the sequence parameter set in front of the
        // first access unit, else the whole macroblock rows of the clip's
        // raster (pairs of them for field pictures), stored as the MXF
        // layer lays out every picture of its coding.
        mxflib::PictureFacts facts = mxflib::ReadPictureFacts(
            mxflib::PictureCoding::AvcIntra, buffer, buffer && filledSize > 0 ? static_cast<std::size_t>(filledSize) : 0);
        // A frame picture is coded in rows of 16 lines, a field pair in rows of 32. 1080 lines
        // become 1088 either way: 1095 / 16 = 68 rows, or 1111 / 32 = 34 rows. 720 progressive
        // lines stay 720.
        const int rows = progressive ? 16 : 32;
        // Width, height and scan come from the clip, not from the stream; of the stream's raster
        // only a coded height of at least H is kept.
        facts.width = W;
        facts.height = H;
        facts.scanKnown = false;
        if (facts.codedHeight < H)
            facts.codedHeight = (H + rows - 1) / rows * rows;
        mxflib::SetPictureLayout(d, mxflib::PictureLayoutOf(mxflib::PictureCoding::AvcIntra, facts, !progressive));
    }
    // This class codes fewer samples per line than the clip's raster: 1440 for 1920, and 960 for
    // any other width. Set after the layout so that these widths stand.
    if (P == kAvcIntra50) {
        const mxflib::UInt32 width = W == 1920 ? 1440 : 960;
        d->SetUInt("StoredWidth", width);
        d->SetUInt("SampledWidth", width);
    }

    // The last two bytes of the coding label: cc names the class, ff the lines, rate and scan.
    // AVC-Intra 100 at 1080i25 gives 31.02, AVC-Intra 50 at 720p50 gives 21.09. A pixel type
    // outside the three classes keeps 0xff.
    int cc = 0xff;
    if (P == kAvcIntra50)
        cc = 0x21;
    else if (P == kAvcIntra100)
        cc = 0x31;
    else if (P == kAvcIntra200)
        cc = 0x32;
    int ff;
    if (H == 1080)
        ff = IsExactly(fps, 25.0) ? (progressive ? 0x04 : 0x02) : (progressive ? 0x03 : 0x01);
    else
        ff = IsExactly(fps, 50.0) ? 0x09 : 0x08;
    // The label text is 47 characters and a terminator, which fits as long as cc and ff stay
    // within one byte.
    char coding[64];
    std::snprintf(coding, sizeof coding, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.%02x.%02x", cc, ff);
    d->SetString("PictureEssenceCoding", coding);
    d->SetString("EssenceContainer", kAvcIntraContainer);

    if (!SetCDCIDescriptorItems(d))
        AVC_ERROR("EssenceTypeAvcintra::BuildEssenceDescriptor - SetCDCIDescriptorItems() failed");
    // AVC-Intra 50 is 4:2:0, so both subsampling items are set to 2 after the general CDCI items,
    // replacing whatever those put there.
    if (P == kAvcIntra50) {
        d->SetUInt("HorizontalSubsampling", 2);
        d->SetUInt("VerticalSubsampling", 2);
    }
    // Every picture is its own GOP.
    d->SetUInt("MaxGOP", 1);
    if (mWriteBitRate) {
        // The rate of the stream as stored: the class's constant frame size
        // at the clip's rate (AVC-Intra 100 at 1080i25 is 568320 bytes a
        // frame, 113.664 Mbit/s), as readers that name the class from the
        // descriptor expect; the class's nominal rate where the table has
        // no size for the raster and rate.
        const int avcClass = P == kAvcIntra100 ? 100 : P == kAvcIntra50 ? 50 : P == kAvcIntra200 ? 200 : 0;
        const std::int32_t frameBytes = avcClass ? AvcIntraFrameSize(avcClass, H, fps) : 0;
        // A frame size of 0 selects the nominal rate, for example 50000000 for class 50. For an
        // unknown pixel type avcClass is 0 too, and no BitRate is written.
        if (frameBytes > 0)
            d->SetUInt("BitRate", static_cast<mxflib::UInt32>(std::llround(8.0 * frameBytes * fps)));
        else if (avcClass)
            d->SetUInt("BitRate", static_cast<mxflib::UInt32>(avcClass) * 1000000u);
    }
    return d;
}

mxflib::MDObjectPtr EssenceTypeAvcintraGenericOp1aLegacy::BuildEssenceDescriptor(mxflib::Rational editRate,
                                                                                  const mxflib::UInt8* buffer,
                                                                                  mxflib::Int32 filledSize)
{
    // The base class does all the work and only the coding label is replaced, for AVC-Intra 200
    // alone. A null result is passed on.
    mxflib::MDObjectPtr d = EssenceTypeAvcintra::BuildEssenceDescriptor(editRate, buffer, filledSize);
    if (d && mpClip && mpClip->GetPixel() == kAvcIntra200)
        d->SetString("PictureEssenceCoding", kAvcIntra200LegacyCoding);
    return d;
}

// ---------------------------------------------------------------------------
// H.264 proxy

EssenceTypeH264Video::EssenceTypeH264Video(OmekIo* clip) : OmekMxfEssenceTypeVideo(clip)
{
    mTrackCount = 1;
    // Long-GOP frames vary in size, so the type is never constant-rate and its source reports 0
    // bytes per edit unit.
    mIsCbr = false;
    mName = "H264 video essence";
}

bool EssenceTypeH264Video::CreateEssenceSource(mxflib::Rational editRate, int, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize)
{
    std::shared_ptr<EssenceSourceH264Video> source(new (std::nothrow) EssenceSourceH264Video(editRate));
    if (!source) {
        AVC_ERROR("EssenceTypeH264Video::CreateEssenceSource - new EssenceSourceH264Video() failed");
        return false;
    }
    // The first edit unit is passed on whole; it is read only for the stream's facts, and no byte
    // of it is kept in the source.
    mxflib::MDObjectPtr descriptor = BuildEssenceDescriptor(editRate, buffer, filledSize);
    if (!descriptor) {
        AVC_ERROR("EssenceTypeH264Video::CreateEssenceSource - BuildEssenceDescriptor() failed!");
        return false;
    }
    mEssenceSources.push_back(source);
    mDescriptors.push_back(descriptor);
    return true;
}

mxflib::MDObjectPtr EssenceTypeH264Video::BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8* buffer,
                                                                 mxflib::Int32 filledSize)
{
    if (!mpClip) {
        AVC_ERROR("EssenceTypeH264Video::BuildEssenceDescriptor - !mpClip");
        return mxflib::MDObjectPtr();
    }
    mxflib::MDObjectPtr d(new (std::nothrow) mxflib::MDObject(std::string("MPEG2VideoDescriptor")));
    if (!d || !d->GetType()) {
        AVC_ERROR("EssenceTypeH264Video::BuildEssenceDescriptor - new MDObject( MPEG2VideoDescriptor_UL ) failed");
        return mxflib::MDObjectPtr();
    }
    // The display aspect of the sequence parameter set's sample aspect in
    // front of the first picture, where the clip states none.
    const mxflib::PictureFacts stream = mxflib::ReadPictureFacts(
        mxflib::PictureCoding::AvcIntra, buffer, buffer && filledSize > 0 ? static_cast<std::size_t>(filledSize) : 0);
    // SetGenericDescriptorItems() receives nothing but the descriptor, so the stream's aspect has
    // to be in these members before it is called.
    mStreamAspectN = stream.aspectN;
    mStreamAspectD = stream.aspectD;
    if (!SetGenericDescriptorItems(d))
        AVC_ERROR("EssenceTypeH264Video::BuildEssenceDescriptor - SetGenericDescriptorItems() failed");
    d->SetString("PictureEssenceCoding", kH264Coding);
    d->SetString("EssenceContainer", kH264Container);
    if (!SetCDCIDescriptorItems(d))
        AVC_ERROR("EssenceTypeH264Video::BuildEssenceDescriptor - SetCDCIDescriptorItems() failed");
    return d;
}
