// QemQuickTime::Decoder: turns the compressed video samples of one sample
// description into pictures of a media-library pixel type for the native
// reader: DV family, DNxHD ('AVdn'), the MPEG-2 family (long-GOP through the
// GOP handler pulling coded pictures from the reader, or one intra picture
// at a time), AVC-Intra and Animation ('rle '). Decodes start at the output
// buffer (data offset 0). One thread at a time.
#pragma once

#include "omek/quicktime/QTReader.h"

#include <cstdint>
#include <memory>

class OmekDnxhd;
namespace mcdv {
class Decoder;
}
namespace mcmpeg {
class GOPHandler;
class Decoder;
}
namespace qtrle {
class Decoder;
}
namespace avcintra {
class AVCIntraDecoderIf;
}
namespace Omek {
class FrameReaderI;
}
namespace QemCore {
class Blob;
}

namespace QemQuickTime {

// An AVC-Intra sample in its standard form: the 512-byte block (an access
// unit delimiter, the sequence and then the picture parameter sets, filler
// up to 512 bytes) and the frame of the format's constant size frameSize
// (its SEI units and slices), or the frame alone. Answers 0 when the
// sample already has that form, the size of the standard form written into
// out, or -1 when no standard form fits the sample (why in *refusal). Units
// behind start codes or behind 4-byte lengths are read; out always carries
// start codes. A frame part longer than frameSize loses SEI units from its
// front (extra units some writers put in front of a standard sample); a
// shorter one is filled with zero bytes, which may end a unit of a byte
// stream.
std::int32_t StandardAvcIntraSample(const std::uint8_t* sample, std::int32_t bytes, std::int32_t frameSize,
                                    QemCore::Blob& out, const char** refusal);

class Decoder {
public:
    // The largest raster a decoder is opened for: each side, and pixels in
    // all (8192 x 8192). A sample description beyond them is refused.
    static constexpr std::int32_t kMaxRasterSide = 16384;
    static constexpr std::int64_t kMaxRasterPixels = std::int64_t(8192) * 8192;

    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The first sample is needed for AVC-Intra and the DV family; the
    // MPEG-2 family takes its raster from the first sample's sequence
    // header when it is given one (the sample description's raster, when
    // it differs by a macroblock or more, is not the stream's).
    ReturnCode Open(const Native::SampleDescription& description, const std::uint8_t* firstSample,
                    std::int32_t firstSampleBytes);
    static ReturnCode IsFormatSupported(std::uint32_t codec);
    // True for the MPEG-2 family unless I-frames only are decoded: those
    // pull their coded pictures through the reader.
    bool NeedsDiskIoControl(bool iFrameOnly) const;
    ReturnCode DecodeVideo(std::uint8_t* output, std::int32_t* filled, std::int32_t* dataOffset,
                           std::int32_t allocated, const std::uint8_t* sample, std::int32_t sampleBytes);
    // Long-GOP MPEG-2: decodes display frame frameIndex (from 0).
    ReturnCode DecodeVideo(std::uint8_t* output, std::int32_t* filled, std::int32_t* dataOffset,
                           std::int32_t allocated, Omek::FrameReaderI* reader, std::int64_t frameIndex,
                           bool bypassScaling);

    const VideoProperties& Properties() const { return mProperties; }
    const Native::SampleDescription& Description() const { return mStsd; }

private:
    ReturnCode InitDv(const std::uint8_t* sample, std::int32_t bytes);
    ReturnCode InitDNxHD();
    ReturnCode InitXDCam(const std::uint8_t* sample, std::int32_t bytes);
    ReturnCode InitAvcIntra(const std::uint8_t* sample, std::int32_t bytes);
    ReturnCode InitAnimation();
    ReturnCode DecodeDv(std::uint8_t* output, std::int32_t* filled, std::int32_t allocated,
                        const std::uint8_t* sample, std::int32_t bytes);
    ReturnCode DecodeDNxHD(std::uint8_t* output, std::int32_t* filled, std::int32_t allocated,
                           const std::uint8_t* sample, std::int32_t bytes);
    ReturnCode DecodeAnimation(std::uint8_t* output, std::int32_t* filled, std::int32_t allocated,
                               const std::uint8_t* sample, std::int32_t bytes);
    ReturnCode DecodeAvcIntra(std::uint8_t* output, std::int32_t* filled, std::int32_t allocated,
                              const std::uint8_t* sample, std::int32_t bytes);
    ReturnCode DecodeXDCam(std::uint8_t* output, std::int32_t* filled, std::int32_t allocated,
                           Omek::FrameReaderI* reader, std::int64_t frameIndex, bool bypassScaling);
    ReturnCode DecodeIntraXDCam(std::uint8_t* output, std::int32_t* filled, std::int32_t allocated,
                                const std::uint8_t* sample, std::int32_t bytes);
    // The shared tail of the two MPEG-2 decodes: VBI lines dropped, 1440
    // pictures widened unless bypassScaling.
    ReturnCode FinishXDCam(std::uint8_t* output, std::int32_t* filled, std::int32_t allocated,
                           std::uint8_t* decoded, bool decodedInOutput, bool bypassScaling, const char* blobFailure);
    std::int32_t ColorRange() const;

    bool mInitialized = false;
    std::unique_ptr<mcdv::Decoder> mpDvDecoder;
    std::unique_ptr<OmekDnxhd> mpDNxHDDecoder;
    std::unique_ptr<mcmpeg::GOPHandler> mpXDCamDecoder;
    std::unique_ptr<mcmpeg::Decoder> mpXDCamIntraDecoder;
    // The MPEG-2 family's picture raster (without its VBI lines).
    std::int32_t mRasterWidth = 0;
    std::int32_t mRasterHeight = 0;
    std::int32_t mVbiLines = 0;
    struct AvcIntraClose {
        void operator()(avcintra::AVCIntraDecoderIf* decoder) const;
    };
    std::unique_ptr<avcintra::AVCIntraDecoderIf, AvcIntraClose> mpAvcIntraDecoder;
    std::int32_t mAvcIntraFrameSize = 0;
    // The parameter-set block of the first sample; frames without one are
    // given it until the decoder has seen it.
    std::uint8_t mAvcIntraHeader[512] = {};
    bool mAvcIntraHeaderSeen = false;
    std::unique_ptr<qtrle::Decoder> mpQtRleDecoder;
    VideoProperties mProperties;
    Native::SampleDescription mStsd;
};

}  // namespace QemQuickTime
