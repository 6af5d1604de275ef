#include "omek/image/OmekDng.h"

#include "omek/image/OmekImageLog.h"
#include "omek/io/QemRawDarkMetadata.h"
#include "platform/sdk/dng/DngSdk.h"
#include "platform/os/UnbufferedFile.h"
#include "qemcore/TextCut.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

#define DNG_SOURCE "vrel/omek/omek_dng: "
#define DNG_ERROR(text) OMEK_IMAGE_ERROR(DNG_SOURCE, text)

namespace {

constexpr int kUnit = static_cast<int>(qemos::kTransferUnit);

using Clock = std::chrono::steady_clock;

void Elapsed(const char* what, int frame, Clock::time_point started)
{
    const long long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    GlobalOmekLog.Logf(OmekLogTrace, frame, DNG_SOURCE "%s %d %lld us", what, frame, us);
}

std::uint32_t Read32(const unsigned char* p, bool little)
{
    return little ? (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0])
                  : (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]);
}

std::uint16_t Read16(const unsigned char* p, bool little)
{
    return little ? static_cast<std::uint16_t>(p[1] << 8 | p[0]) : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

int Quotient(const dng_urational& r)
{
    return r.d ? static_cast<int>(r.n / r.d) : 0;
}

int Rounded(double v)
{
    return v < 0 ? 0 : static_cast<int>(std::min(v + 0.5, static_cast<double>(INT_MAX)));
}

}  // namespace

OmekDng::OmekDng()
{
    mHasVideo = true;
    mExpectedHeaderSize = -1;
}

OmekDng::~OmekDng() = default;

bool OmekDng::Fail(int kind)
{
    mErrorBits.Record(kind);
    return false;
}

std::shared_ptr<QemRaw::DarkMetadata> OmekDng::GetDarkMetadata()
{
    return mspHeader;
}

bool OmekDng::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return false;
}

bool OmekDng::CreateHeader()
{
    return false;
}

void OmekDng::ReadOwnTags(const unsigned char* bytes, int count, std::uint64_t ifdOffset, bool little)
{
    const std::uint64_t size = static_cast<std::uint64_t>(count);
    if (ifdOffset + 2 > size)
        return;
    const int entries = Read16(bytes + ifdOffset, little);
    for (int k = 0; k < entries; ++k) {
        const std::uint64_t field = ifdOffset + 2 + 12ull * k;
        if (field + 12 > size) {
            DNG_ERROR("OmekDng::AnalyzeHeader - ifd_offset + field_offset + 12 > bytes");
            return;
        }
        const unsigned char* e = bytes + field;
        const int tag = Read16(e, little);
        const std::uint32_t n = Read32(e + 4, little);
        const std::uint64_t at = Read32(e + 8, little);
        if (tag == 51043) {
            GlobalOmekLog.Log(OmekLogTrace, tag, DNG_SOURCE "OmekDng::AnalyzeHeader - time code found");
            if (at + 8 > size) {
                DNG_ERROR("OmekDng::AnalyzeHeader - invalid tag data offset encountered for time code - ignored");
                continue;
            }
            mTimeCode = static_cast<int>(__builtin_bswap32(Read32(bytes + at, little)));
            mUserBits = static_cast<int>(__builtin_bswap32(Read32(bytes + at + 4, little)));
        } else if (tag == 51044) {
            GlobalOmekLog.Log(OmekLogTrace, tag, DNG_SOURCE "OmekDng::AnalyzeHeader - frame rate found");
            if (at + 8 > size) {
                DNG_ERROR("OmekDng::AnalyzeHeader - invalid tag data offset encountered for frame rate - ignored");
                continue;
            }
            const std::int32_t numerator = static_cast<std::int32_t>(Read32(bytes + at, little));
            std::int32_t denominator = static_cast<std::int32_t>(Read32(bytes + at + 4, little));
            if (denominator < 1)
                denominator = 1;
            mFrameRate = static_cast<double>(numerator) / denominator;
        } else if (tag == 51081) {
            GlobalOmekLog.Log(OmekLogTrace, tag, DNG_SOURCE "OmekDng::AnalyzeHeader - reelname found");
            // The name stays a terminated text: at most 31 bytes, cut where
            // a character ends (the bytes behind the field's are looked at
            // too, so that a character across its end is left out whole).
            const std::uint32_t take = std::min<std::uint32_t>(n, sizeof mReelName - 1);
            const std::uint64_t from = n <= 4 ? field + 8 : at;
            if (from + take > size) {
                DNG_ERROR("OmekDng::AnalyzeHeader - invalid tag data offset encountered for reel name - ignored");
                continue;
            }
            const char* text = reinterpret_cast<const char*>(bytes + from);
            QemCore::CopyUtf8Field(mReelName, sizeof mReelName, text,
                                   strnlen(text, static_cast<std::size_t>(std::min<std::uint64_t>(n, size - from))));
        }
    }
}

bool OmekDng::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    const auto started = Clock::now();
    if (header ? (fileOffset != 0 || filled < 1) : (fileOffset != 0 || filled != 0)) {
        DNG_ERROR("OmekDng::AnalyzeHeader - invalid parameter(s)");
        return Fail(2);
    }
    if (!header) {
        std::uint64_t length = 0;
        if (!Length(&length) || length == 0) {
            DNG_ERROR("OmekDng::AnalyzeHeader - OmekIo::Length() failed");
            return Fail(2);
        }
        const std::uint64_t aligned = (length + kUnit - 1) / kUnit * kUnit;
        if (aligned > INT_MAX / 2 || !mFile.Request(static_cast<int>(aligned))) {
            DNG_ERROR("OmekDng::AnalyzeHeader - !blob.Request( static_cast< int >( file_size ) )");
            return Fail(2);
        }
        int read = 0;
        if (!Seek(0) || !Read(mFile.data, static_cast<int>(aligned), &read) || read <= 0) {
            DNG_ERROR("OmekDng::AnalyzeHeader - OmekIo::Read() failed");
            return Fail(2);
        }
        header = mFile.data;
        filled = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(read), length));
    }
    mspHeader = std::make_shared<QemRaw::DarkMetadataBlob>(header, filled);
    if (!mspHeader || !mspHeader->IsValid()) {
        DNG_ERROR("OmekDng::AnalyzeHeader - !mspHeader.get() || !mspHeader->IsValid() )");
        return Fail(2);
    }
    try {
        dng_stream stream(header, static_cast<std::uint32_t>(filled));
        dng_host host;
        dng_info info;
        info.Parse(host, stream);
        info.PostParse(host);
        if (!info.IsValidDNG()) {
            DNG_ERROR("OmekDng::AnalyzeHeader - !info.IsValidDNG()");
            return Fail(4);
        }
        std::unique_ptr<dng_negative> negative = dng_make_negative(host);
        if (!negative) {
            DNG_ERROR("OmekDng::AnalyzeHeader - !negative.get()");
            return Fail(2);
        }
        negative->Parse(host, stream, info);
        negative->PostParse(host, stream, info);
        if (info.fIFD.empty() || !info.fIFD[0]) {
            DNG_ERROR("OmekDng::AnalyzeHeader - !info.fIFD[ 0 ].Get() )");
            return Fail(2);
        }
        const dng_ifd& first = *info.fIFD[0];
        mStoredWidth = static_cast<std::int32_t>(std::min<std::uint32_t>(first.fImageWidth, 65536));
        mStoredHeight = static_cast<std::int32_t>(std::min<std::uint32_t>(first.fImageLength, 65536));
        mPixel = 25;
        mX = Rounded(negative->DefaultCropSizeH().As_real64());
        const double scaleH = negative->DefaultScaleH().As_real64();
        mY = Rounded(scaleH > 0 ? negative->DefaultCropSizeV().As_real64() * negative->DefaultScaleV().As_real64() /
                                      scaleH
                                : 0);
        mX = std::min(mX, 65536);
        mY = std::min(mY, 65536);
        mLinePitch = GetLinePitch(25, mX);
        const std::int64_t dataSize = static_cast<std::int64_t>(GetLinePitch(25, GetMaxX())) * GetMaxY();
        if (dataSize > INT_MAX / 2) {
            DNG_ERROR("OmekDng::AnalyzeHeader - image too large");
            return Fail(3);
        }
        mDataSize = static_cast<int>(dataSize);
        mLittleEndian = !info.fBigEndian;
        if (!negative->UniqueCameraModel().empty())
            mProperties.SetProperty("VideoSubformat", negative->UniqueCameraModel());
        if (const dng_mosaic_info* mosaic = negative->GetMosaicInfo()) {
            if (mosaic->fCFAPatternRows == 2 && mosaic->fCFAPatternCols == 2) {
                const int c0 = mosaic->fCFAPattern[0][0], c1 = mosaic->fCFAPattern[0][1];
                if (c0 == 1)
                    mStage2PixelType = c1 == 0 ? 160 : 162;
                else if (c0 == 0)
                    mStage2PixelType = 161;
                else if (c0 == 2)
                    mStage2PixelType = 163;
            }
            mProperties.SetPropertyInt("IsRaw", mStage2PixelType != 0 ? 1 : 0);
        }
        if (info.IFDCount() == 1) {
            if (first.fThisIFD < static_cast<std::uint64_t>(filled))
                ReadOwnTags(reinterpret_cast<const unsigned char*>(header), filled, first.fThisIFD, mLittleEndian);
            else
                DNG_ERROR("OmekDng::AnalyzeHeader - info.fIFD[ 0 ].Get() && info.fIFD[ 0 ]->fThisIFD >= bytes");
        }
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, DNG_SOURCE "OmekDng::AnalyzeHeader - exception catched (%s)",
                           e.what());
        return Fail(2);
    }
    Elapsed("OmekDng::AnalyzeHeader - leaving", mOpenFrameId, started);
    return true;
}

bool OmekDng::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                       int* dataSize)
{
    const auto started = Clock::now();
    int ignored[4];
    int& hOff = headerOffset ? *headerOffset : ignored[0];
    int& hSize = headerSize ? *headerSize : ignored[1];
    int& dOff = dataOffset ? *dataOffset : ignored[2];
    int& dSize = dataSize ? *dataSize : ignored[3];
    hOff = hSize = dOff = dSize = 0;
    if (!buffer || allocated <= 0) {
        DNG_ERROR("OmekDng::GetFrame - invalid parameter(s)");
        return false;
    }
    if (static_cast<std::int64_t>(GetMaxX()) * GetMaxY() * 6 > allocated) {
        DNG_ERROR("OmekDng::GetFrame - allocated < GetDataX() * GetDataY() * 3 * 2");
        return false;
    }
    // The file goes through the clip's own work memory, so that decoding
    // may write the caller's buffer.
    if (!AnalyzeHeader(nullptr, 0, 0, nullptr)) {
        DNG_ERROR("OmekDng::GetFrame - AnalyzeHeader() failed");
        return false;
    }
    PatchHeader();
    const std::uint64_t filled = static_cast<std::uint64_t>(mspHeader->Length());
    auto* samples = reinterpret_cast<std::uint16_t*>(buffer);
    const std::int64_t capacity = allocated / 2;
    try {
        dng_stream stream(mspHeader->Data(), static_cast<std::uint32_t>(filled));
        dng_host host;
        dng_info info;
        info.Parse(host, stream);
        info.PostParse(host);
        if (!info.IsValidDNG()) {
            DNG_ERROR("OmekDng::GetFrame - !info.IsValidDNG()");
            return false;
        }
        std::unique_ptr<dng_negative> negative = dng_make_negative(host);
        if (!negative) {
            DNG_ERROR("OmekDng::GetFrame - !negative.get()");
            return false;
        }
        negative->Parse(host, stream, info);
        negative->PostParse(host, stream, info);
        Elapsed("OmekDng::GetFrame - after PostParse()", mOpenFrameId, started);
        negative->ReadStage1Image(host, stream, info);
        Elapsed("OmekDng::GetFrame - after ReadStage1Image()", mOpenFrameId, started);
        negative->BuildStage2Image(host, 3);
        Elapsed("OmekDng::GetFrame - after BuildStage2Image()", mOpenFrameId, started);

        if (GetCooked() == 0 && mStage2PixelType != 0) {
            int planes;
            if (mDebayer == -1) {
                const dng_image* stage2 = negative->Stage2Image();
                if (!stage2) {
                    DNG_ERROR("OmekDng::GetFrame - !p_stage2");
                    return false;
                }
                stage2->Get(samples, capacity, 1, stage2->Width());
                mPixel = mStage2PixelType;
                planes = 1;
                Elapsed("OmekDng::GetFrame - after Get()", mOpenFrameId, started);
            } else {
                negative->BuildStage3Image(host, -1);
                Elapsed("OmekDng::GetFrame - after BuildStage3Image()", mOpenFrameId, started);
                const dng_image* stage3 = negative->Stage3Image();
                if (!stage3) {
                    DNG_ERROR("OmekDng::GetFrame - !p_stage3");
                    return false;
                }
                stage3->Get(samples, capacity, 3, 3 * static_cast<std::int64_t>(stage3->Width()));
                mPixel = 25;
                planes = 3;
                Elapsed("OmekDng::GetFrame - after Get()", mOpenFrameId, started);
            }
            mLinePitch = GetLinePitch(mPixel, GetMaxX());
            const std::int64_t position = (static_cast<std::int64_t>(Quotient(negative->DefaultCropOriginV())) *
                                               info.fIFD[static_cast<std::size_t>(info.fMainIndex)]->fImageWidth +
                                           Quotient(negative->DefaultCropOriginH())) *
                                          2 * planes;
            const std::int64_t size = static_cast<std::int64_t>(mY) * mLinePitch;
            if (position < 0 || position + size > allocated) {
                DNG_ERROR("OmekDng::GetFrame - crop beyond the buffer");
                return false;
            }
            mDataSize = static_cast<int>(size);
            dOff = static_cast<int>(position);
            dSize = mDataSize;
        } else {
            negative->BuildStage3Image(host, -1);
            Elapsed("OmekDng::GetFrame - after BuildStage3Image()", mOpenFrameId, started);
            dng_render render(host, *negative);
            render.SetShadows(0);
            render.SetFinalSpace(dng_render::sRGB);
            render.SetFinalPixelType(3);
            render.SetMaximumSize(0);
            std::unique_ptr<dng_image> finalImage = render.Render();
            Elapsed("OmekDng::GetFrame - after Render()", mOpenFrameId, started);
            if (!finalImage) {
                DNG_ERROR("OmekDng::GetFrame - !p_final_image");
                return false;
            }
            auto* simple = dynamic_cast<dng_simple_image*>(finalImage.get());
            if (!simple) {
                DNG_ERROR("OmekDng::GetFrame - !p_simple");
                return false;
            }
            if (!simple->Pixels() || simple->Width() == 0) {
                DNG_ERROR("OmekDng::GetFrame - !final_data.fData");
                return false;
            }
            const std::int64_t bytes = std::min<std::int64_t>(
                static_cast<std::int64_t>(simple->Width()) * simple->Height() * 6, allocated);
            std::memcpy(buffer, simple->Pixels(), static_cast<std::size_t>(bytes));
            mPixel = 25;
            mLinePitch = GetLinePitch(25, mX);
            mDataSize = mLinePitch * mY;
            dOff = 0;
            dSize = mDataSize;
        }
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, DNG_SOURCE "OmekDng::GetFrame - exception catched (%s)", e.what());
        hOff = hSize = dOff = dSize = 0;
        return false;
    }
    Elapsed("OmekDng::GetFrame - total", mOpenFrameId, started);
    return true;
}

const OmekFormatModule& OmekDngFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "dng";
        m.typeKey = "DNG";
        m.create = OmekCreate<OmekDng>;
        return m;
    }();
    return module;
}
