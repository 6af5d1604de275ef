// The vocabulary shared by the QuickTime library and the media library:
// codec families, the codec for a pixel type, raster, rate and scan, the
// pixel type of a sample description, compressor names, caption payload
// atoms, and the values of 'pasp', 'clap' and 'tmcd' descriptions. Pure
// functions without state. Codecs are FourCC values (QTUtilities.h); 24 and
// 32 stand for uncompressed RGB of that depth.
#pragma once

#include "omek/io/MediaSubType.h"
#include "omek/quicktime/QTUtilities.h"

#include <cstdint>

namespace QemQuickTime {

namespace Native {
struct SampleDescription;
}

bool IsImx(std::uint32_t codec);
bool IsHdv(std::uint32_t codec);
bool IsXdcamHd35(std::uint32_t codec);
bool IsXdcamEx(std::uint32_t codec);
bool IsXdcamHd422(std::uint32_t codec);
// MPEG-2 video the library reads and never writes, intra-only or long
// GOP: 'm2v1' and 'mp2v' of any profile, XDCAM HD422 720p30 'xd51' and
// XDCAM 540p 'xdhd' and 'xdh2' (ffmpeg writes them all).
bool IsMpeg2Video(std::uint32_t codec);
// Every MPEG-2 video sample description the library reads: IMX, HDV, the
// XDCAM families, 'm2v1', 'mp2v' and 'mpeg'.
bool IsMpeg2Family(std::uint32_t codec);
bool IsLongGopCodec(std::uint32_t codec);
bool IsTemporalCodec(std::uint32_t codec);
bool IsAvcIntra(std::uint32_t codec);
bool IsDv(std::uint32_t codec);
bool IsClosedCaption(std::uint32_t codec);
bool IsUncompressedYuv(std::uint32_t codec);
bool IsCodecAdapterFormat(std::uint32_t codec);
bool IsNativeWriterFormat(std::uint32_t codec);

// IsProResCodec and OmekPixelTypeToMediaSubType: omek/io/MediaSubType.h.
// The pixel type of an uncompressed codec; 0 for any other.
int UncompressedCodecPixelType(std::uint32_t codec);
// The pixel type a sample description decodes to; 0 when none fits.
int SampleDescriptionToPixelType(const Native::SampleDescription& description);
// The compression id of a DNx description: the 'ARES' atom's of 'AVdn',
// the 'ADHR' atom's of 'AVdh' (DNxHR); 0 without one.
std::int32_t DnxCompressionId(const Native::SampleDescription& description);
// The compressor name written into a new video sample description;
// "UNKNOWN" (logged) for a codec without one.
const char* GetCompressorName(std::uint32_t codec);
// The payload atom of a caption sample: 'cdat' for 'c608', 'ccdp' for
// 'c708', 0 otherwise.
std::uint32_t GetClosedCaptionDataType(std::uint32_t codec);

struct PaspValues {
    bool valid = false;
    std::uint32_t hSpacing = 0;
    std::uint32_t vSpacing = 0;
};

struct ClapValues {
    bool valid = false;
    std::uint32_t widthN = 0, widthD = 1, heightN = 0, heightD = 1;
    std::uint32_t hOffsetN = 0, hOffsetD = 1, vOffsetN = 0, vOffsetD = 1;
};

// True when the aspect pair differs from the raster's standard pair.
bool IsNonStandardAspect(int aspectX, int aspectY, int width, int height);
ReturnCode GetPaspValues(PaspValues* pasp, int aspectX, int aspectY, int width, int height, bool wideScreen);
ReturnCode GetClapValues(ClapValues* clap, bool paspValid, std::uint32_t hSpacing, std::uint32_t vSpacing,
                         int aspectX, int aspectY, int width, int height);
ReturnCode GetTmcdValues(std::int32_t* timeScale, std::int32_t* frameDuration, std::uint8_t* frames,
                         std::uint32_t mediaTimeScale, std::int32_t mediaSampleDuration);

}  // namespace QemQuickTime
