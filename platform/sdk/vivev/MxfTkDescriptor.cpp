#include "platform/sdk/vivev/MxfTkDescriptor.h"

#include "platform/mxflib/Dictionary.h"
#include "platform/mxflib/ULMap.h"
#include "platform/sdk/vivev/MxfTkLabels.h"

#include <new>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

using mxflib::UInt8;
using mxflib::UInt32;

UInt32 ColorRangeOf(int depth, int black, int white)
{
    if (depth < 8 || depth > 16)
        return 0;
    if (black == 0 && white == (1 << depth) - 1)
        return UInt32(1) << depth;
    if (black == 16 << (depth - 8) && white == 235 << (depth - 8))
        return (UInt32(224) << (depth - 8)) + 1;
    return 0;
}

mxflib::MDObjectPtr NewSoundDescriptor(int frequency, int bits, int channels)
{
    mxflib::MDObjectPtr d(new (std::nothrow) mxflib::MDObject(mxflib::WaveAudioDescriptor_UL));
    if (!d)
        return d;
    SetRational(d, mxflib::AudioSamplingRate_UL, frequency, 1);
    const UInt32 align = UInt32((bits + 7) / 8 * channels);
    d->SetUInt(mxflib::ChannelCount_UL, UInt32(channels));
    d->SetUInt(mxflib::QuantizationBits_UL, UInt32(bits));
    d->SetUInt("BlockAlign", align);
    d->SetUInt("AvgBps", UInt32(frequency) * align);
    d->SetUInt("Locked", 1);
    return d;
}

namespace {

// An RGBA descriptor where the caller asks for one, an MPEG-2 video
// descriptor for MPEG-2 and D10 pictures or where the caller asks for one,
// a CDCI descriptor otherwise.
const mxflib::UL& PictureDescriptorKey(int code, const Descriptor* given)
{
    const bool mpeg = code == essence_d10 || code == essence_mpeg_es;
    if (given && given->mKind == I_mxf_descriptor::rgba)
        return mxflib::RGBAEssenceDescriptor_UL;
    if ((given && given->mKind == I_mxf_descriptor::mpeg2) || mpeg)
        return mxflib::MPEG2VideoDescriptor_UL;
    return mxflib::CDCIEssenceDescriptor_UL;
}

// The raster, frame layout, line map and aspect of the pictures where the
// facts give a raster; else the frame layout of the caller's layout. The
// caller's frame layout wins over the scan the code stream names.
void SetRasterItems(const mxflib::MDObjectPtr& d, const PictureStream& s, const PictureFacts& facts)
{
    const bool givenLayout = s.given && s.given->mFrameLayout >= 0;
    const bool fields = givenLayout ? s.given->mFrameLayout == 1 : s.separateFields;
    if (facts.width <= 0 || facts.height <= 0) {
        d->SetUInt("FrameLayout", fields ? 1 : 0);
        return;
    }
    PictureFacts scan = facts;
    if (givenLayout)
        scan.scanKnown = false;
    mxflib::SetPictureLayout(d, LayoutOf(s.code, scan, fields));
    int an = 0, ad = 0;
    mxflib::DisplayAspectOf(facts, &an, &ad);
    SetRational(d, "AspectRatio", an, ad);
}

}  // namespace

mxflib::MDObjectPtr NewPictureDescriptor(const PictureStream& s, bool final)
{
    const mxflib::UL& key = PictureDescriptorKey(s.code, s.given);
    mxflib::MDObjectPtr d(new (std::nothrow) mxflib::MDObject(key));
    if (!d)
        return d;
    const bool rgba = key == mxflib::RGBAEssenceDescriptor_UL;
    const bool known = s.head && !s.head->empty();
    const PictureFacts facts = known ? FactsOf(s.code, *s.head) : PictureFacts();
    UInt8 coding[16];
    if (final || known ? PictureCodingLabel(s.code, facts, s.written, coding) : DefaultCodingLabel(s.code, coding))
        SetLabel(d, "PictureEssenceCoding", coding);
    if (!rgba)
        mxflib::SetSamplingItems(d, facts);
    SetRasterItems(d, s, facts);
    if (facts.bitRate > 0 && key == mxflib::MPEG2VideoDescriptor_UL)
        d->SetUInt("BitRate", UInt32(facts.bitRate));
    if (s.given)
        SetGivenPictureItems(d, *s.given, rgba);
    return d;
}

void SetGivenPictureItems(const mxflib::MDObjectPtr& d, const Descriptor& given, bool rgba)
{
    if (given.mAspectX > 0)
        SetRational(d, "AspectRatio", given.mAspectX, given.mAspectY);
    if (given.mStoredHeight > 0)
        d->SetUInt("StoredHeight", UInt32(given.mStoredHeight));
    if (given.mLineMap[0] >= 0) {
        d->RemoveChild(mxflib::VideoLineMap_UL);
        mxflib::MDObjectPtr map = d->AddChild(mxflib::VideoLineMap_UL);
        if (map)
            for (int v : given.mLineMap) {
                mxflib::MDObjectPtr e = map->AddChild();
                if (e)
                    e->SetInt(v);
            }
    }
    if (rgba) {
        if (given.mMin >= 0)
            d->SetUInt("ComponentMinRef", UInt32(given.mMin));
        if (given.mMax >= 0)
            d->SetUInt("ComponentMaxRef", UInt32(given.mMax));
        return;
    }
    if (given.mDepth > 0)
        d->SetUInt("ComponentDepth", UInt32(given.mDepth));
    if (given.mHorizontalSubsampling > 0)
        d->SetUInt("HorizontalSubsampling", UInt32(given.mHorizontalSubsampling));
    if (given.mBlack >= 0)
        d->SetUInt("BlackRefLevel", UInt32(given.mBlack));
    if (given.mWhite >= 0)
        d->SetUInt("WhiteReflevel", UInt32(given.mWhite));
    // The colour difference range that goes with the levels, so that a
    // reader tells full from narrow range.
    const UInt32 range = ColorRangeOf(given.mDepth, given.mBlack, given.mWhite);
    if (range > 0)
        d->SetUInt("ColorRange", range);
}

void SetFileDescriptorItems(const mxflib::MDObjectPtr& d, mxflib::Rational rate, const UInt8 container[16],
                            UInt32 trackId, mxflib::Length duration)
{
    SetRational(d, mxflib::SampleRate_UL, rate.Numerator, rate.Denominator);
    SetLabel(d, mxflib::EssenceContainer_UL, container);
    d->SetUInt(mxflib::LinkedTrackID_UL, trackId);
    if (duration >= 0)
        d->SetInt64(mxflib::ContainerDuration_UL, duration);
}

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
