// Building blocks of the OP1a flavour tests: essence types of picture
// (MPEG-2 of variable size, or constant-size frames), PCM sound with one
// source per track and ANC data, and a run that feeds edit units through a
// writer and finishes the file.
#pragma once

#include "Mpeg2Frames.h"
#include "WriterFixture.h"

#include "libqemmxf/MxfFileOp1a.h"

#include <memory>
#include <string>
#include <vector>

namespace mxftest {

constexpr int kPcmSamples = 1920; // per channel and edit unit at 25 Hz

// A source of constant-size edit units (bytes 0: of variable size).
class SizedSource : public TestSource {
public:
    SizedSource(const mxflib::MDObjectPtr& d, mxflib::Rational rate, mxflib::UInt8 item, mxflib::UInt8 element,
                mxflib::UInt32 bytes)
        : TestSource(d, rate, item, element), mBytes(bytes)
    {
    }
    // The whole KLV element: 16-byte key, 4-byte length, value.
    mxflib::UInt32 GetBytesPerEditUnit(mxflib::UInt32) override { return mBytes ? mBytes + 20 : 0; }
    mxflib::UInt32 mBytes;
};

// Picture (constant bytes per frame when cbrBytes > 0), 24-bit PCM sound
// (always constant size) or ANC data.
class Op1aEssenceType : public TestEssenceType {
public:
    Op1aEssenceType(Kind kind, int tracks = 1, mxflib::UInt32 cbrBytes = 0) : TestEssenceType(kind, tracks)
    {
        mIsCbr = kind == Sound || cbrBytes > 0;
        mCbrBytes = cbrBytes;
    }

    bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                             mxflib::Int32 filledSize) override
    {
        mWrap = wrapType;
        for (int i = 0; i < mTrackCount; ++i) {
            mxflib::MDObjectPtr d = BuildEssenceDescriptor(editRate, buffer, filledSize);
            const mxflib::UInt8 item = mKind == Picture ? 0x15 : mKind == Sound ? 0x16 : 0x17;
            const mxflib::UInt8 element = mKind == Picture ? 0x05 : mKind == Sound ? (wrapType == 2 ? 0x02 : 0x01)
                                                                                  : 0x02;
            mxflib::UInt32 bytes = mCbrBytes;
            if (mKind == Sound && editRate.Numerator > 0)
                bytes = static_cast<mxflib::UInt32>(3LL * 48000 * editRate.Denominator / editRate.Numerator);
            auto source = std::make_shared<SizedSource>(d, editRate, item, element, bytes);
            source->SetId(i);
            mDescriptors.push_back(d);
            mEssenceSources.push_back(source);
        }
        return true;
    }

    mxflib::UInt32 GetBytesPerEditUnit(mxflib::UInt32 kag) override
    {
        return mEssenceSources.empty() ? 0 : mEssenceSources[0]->GetBytesPerEditUnit(kag);
    }

    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override
    {
        if (mKind != Picture || !mContainer)
            return TestEssenceType::BuildEssenceDescriptor(editRate, buffer, filledSize);
        mxflib::MDObjectPtr d = Descriptor("CDCIEssenceDescriptor", mContainer, 0, editRate);
        d->SetUInt("StoredWidth", static_cast<mxflib::UInt32>(mWidth));
        d->SetUInt("StoredHeight", static_cast<mxflib::UInt32>(mHeight));
        d->SetUInt("FrameLayout", 0);
        mxflib::MDObjectPtr aspect = d->AddChild("AspectRatio");
        aspect->SetInt("Numerator", 4);
        aspect->SetInt("Denominator", 3);
        mxflib::MDObjectPtr lines = d->AddChild(mxflib::VideoLineMap_UL);
        lines->AddChild()->SetInt(0);
        lines->AddChild()->SetInt(0);
        return d;
    }

    mxflib::UInt32 mCbrBytes;
    // A picture of another codec: its essence container label and size.
    const char* mContainer = nullptr;
    int mWidth = 0;
    int mHeight = 0;
};

inline std::vector<mxflib::UInt8> PcmBytes(int tracks, int unit, int samples = kPcmSamples)
{
    std::vector<mxflib::UInt8> bytes(static_cast<std::size_t>(tracks * samples * 3));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<mxflib::UInt8>((i * 7 + static_cast<std::size_t>(unit)) & 0x3F);
    return bytes;
}

inline QemMxf::EditUnitData UnitData(const std::vector<mxflib::UInt8>& bytes, int items = 1, int tracks = 1)
{
    QemMxf::EditUnitData d;
    d.mpBuffer = bytes.data();
    d.mFilledSize = static_cast<mxflib::Int32>(bytes.size());
    d.mItemCount = items;
    if (tracks > 1)
        for (int t = 0; t < tracks; ++t)
            d.mOffsets.push_back(static_cast<mxflib::Int32>(bytes.size()) / tracks * t);
    return d;
}

// What a run feeds: picture frames (one per edit unit, or none), sound
// tracks, ANC, and timecodes (packed BCD, one per edit unit, or none).
struct Feed {
    std::vector<std::vector<mxflib::UInt8>> frames;
    int soundTracks = 0;
    bool anc = false;
    std::vector<mxflib::UInt32> timecodes;
    int units = 0;
};

// Feeds every edit unit and ends the write thread; false when a Write or
// the thread failed.
inline bool FeedWriter(QemMxf::MxfFile& writer, const Feed& feed)
{
    const std::vector<mxflib::UInt8> ancBytes{0x00, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00};
    for (int unit = 0; unit < feed.units; ++unit) {
        const std::size_t u = static_cast<std::size_t>(unit);
        if (!feed.timecodes.empty()) {
            std::vector<mxflib::UInt8> tc(4);
            std::memcpy(tc.data(), &feed.timecodes[u], 4);
            if (writer.Write(UnitData(tc), QemMxf::EditUnitTimecode) != 0)
                return false;
        }
        if (feed.soundTracks) {
            const std::vector<mxflib::UInt8> pcm = PcmBytes(feed.soundTracks, unit);
            if (writer.Write(UnitData(pcm, kPcmSamples, feed.soundTracks), QemMxf::EditUnitAudio) != 0)
                return false;
        }
        if (feed.anc && writer.Write(UnitData(ancBytes), QemMxf::EditUnitAnc) != 0)
            return false;
        if (!feed.frames.empty() && writer.Write(UnitData(feed.frames[u % feed.frames.size()]), QemMxf::EditUnitVideo) != 0)
            return false;
    }
    return writer.StopWriteThread();
}

// Configures a writer at 25 Hz with the essence types of the feed; picture
// of constant size when cbrPicture > 0.
inline bool SetUpWriter(QemMxf::MxfFile& writer, const std::string& path, const Feed& feed,
                        mxflib::UInt32 cbrPicture = 0, double rate = 25.0)
{
    writer.SetFrameRate(rate);
    writer.SetEssenceTypes(
        feed.frames.empty() ? nullptr : new Op1aEssenceType(TestEssenceType::Picture, 1, cbrPicture),
        feed.soundTracks ? new Op1aEssenceType(TestEssenceType::Sound, feed.soundTracks) : nullptr,
        feed.anc ? new Op1aEssenceType(TestEssenceType::Anc) : nullptr,
        feed.timecodes.empty() ? nullptr : new Op1aEssenceType(TestEssenceType::Anc));
    return writer.PrepareInputStreamManager() && writer.Create(path);
}

// Packed BCD of a frame count at 25 fps.
inline mxflib::UInt32 Bcd25(int frames)
{
    auto bcd = [](int v) { return static_cast<mxflib::UInt32>(((v / 10) << 4) | (v % 10)); };
    const int f = frames % 25, s = frames / 25 % 60, m = frames / 1500 % 60, h = frames / 90000 % 24;
    return (bcd(h) << 24) | (bcd(m) << 16) | (bcd(s) << 8) | bcd(f);
}

inline std::vector<mxflib::UInt8> FileBytes(const std::string& path)
{
    std::vector<mxflib::UInt8> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        mxflib::UInt8 buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

} // namespace mxftest
