// OmekMxfAmtEncodeDecodeUnit: the image codecs of the Avid clip. It turns
// uncompressed 8-bit 4:2:2 frames (UYVY) into DNxHD, DV, MPEG-2 (XDCAM HD,
// XDCAM EX, IMX) frames, and 10-bit v210 frames into AVC-Intra frames, and
// back, through the codec wrappers of the media library. DNxHD frames are encoded on a worker pool and MPEG-2 frames come
// out of the encoder later; both leave through callbacks (WriteDnxhdData
// and the output callback given to EncodeImage), possibly on other threads.
// DV frames are returned in CompressedImage().
//
// IMX pictures are stored with black lines on top (32 lines for 576, 26 for
// 486): they are added before encoding and removed after decoding. XDCAM HD
// 4:2:0 pictures are encoded 1440 wide and widened to 1920 on decoding when
// the clip says they are stored so. The caller's picture is never changed.
#pragma once

#include "omek/codec/AvcIntraCodec.h"
#include "omek/codec/ParallelDnxhdEnc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class OmekDnxhd;
namespace mcdv {
class Encoder;
class Decoder;
}  // namespace mcdv
namespace mcmpeg {
class Encoder;
class GOPHandler;
}  // namespace mcmpeg
namespace Omek {
class FrameReaderI;
}

class OmekMxfAmtEncodeDecodeUnit : public avcintra::AVCIntraEncCallbackIf, public DNxHDEncCallbackIf {
public:
    using OutputCallback = std::function<void(const std::uint8_t* data, int size)>;

    OmekMxfAmtEncodeDecodeUnit();
    ~OmekMxfAmtEncodeDecodeUnit() override;
    OmekMxfAmtEncodeDecodeUnit(const OmekMxfAmtEncodeDecodeUnit&) = delete;
    OmekMxfAmtEncodeDecodeUnit& operator=(const OmekMxfAmtEncodeDecodeUnit&) = delete;

    // The AVC-Intra encoder's output (its 512-byte parameter-set block, then
    // each frame), from its threads; the unit does nothing with it.
    virtual void AvcIntraCallBack(int size, const std::uint8_t* data) { (void)size, (void)data; }
    // One encoded DNxHD frame, in frame order, from the encoder's threads.
    virtual void WriteDnxhdData(int size, const std::uint8_t* data) { (void)size, (void)data; }
    // 1 progressive, 2 interlaced; the unit answers 0.
    virtual int FieldMode() const { return 0; }

    bool EncodeImage(const std::uint8_t* data, int size, int& outputSize, int pixel, int width, int height,
                     double rate, const OutputCallback& output, int quality);
    // MPEG-2 families read their coded frames through the reader and ignore
    // the input.
    bool DecodeImage(const std::uint8_t* input, int inputSize, std::uint8_t* output, int outputSize, int& filled,
                     int pixel, int width, int height, double rate, std::int64_t frame, Omek::FrameReaderI* reader);
    // Ends the encoders: queued DNxHD frames and the MPEG-2 encoder's last
    // frames reach their callbacks. False when one of them failed.
    bool FinishEncoders();

    const std::vector<std::uint8_t>& CompressedImage() const { return mCompressedImage; }

    // Pad lines on top of a stored IMX picture of that height.
    static int ImxPadLines(int height);
    // The AVC-Intra codec's format index of a pixel type, raster and rate
    // at the field mode; -1 when there is none.
    int GetAvcCodecFormat(int pixel, int width, int height, double rate) const;

protected:
    bool mIs1440Stored = false;

private:
    // Both encoders call OnCodedFrame; a clip runs one of them.
    void OnCodedFrame(int size, const std::uint8_t* data) override;
    bool EncodeImageAVCIntra(const std::uint8_t* data, int size, int pixel, int width, int height, double rate);
    bool DecodeImageAVCIntra(const std::uint8_t* input, int inputSize, std::uint8_t* output, int outputSize,
                             int& filled, int pixel, int width, int height, double rate);

    bool EncodeImageDnxhd(const std::uint8_t* data, int size, int pixel, int width, int height);
    bool EncodeImageDv(const std::uint8_t* data, int& outputSize, int pixel, int width, int height, double rate);
    bool EncodeImageMpeg(const std::uint8_t* data, int size, int pixel, int width, int height, double rate,
                         const OutputCallback& output, int quality);
    bool OpenMpegEncoder(int pixel, int width, int height, double rate, const OutputCallback& output, int quality);
    bool DecodeImageDnxhd(const std::uint8_t* input, int inputSize, std::uint8_t* output, int outputSize,
                          int& filled, int pixel, int width, int height);
    bool DecodeImageDv(const std::uint8_t* input, int inputSize, std::uint8_t* output, int outputSize, int& filled,
                       int pixel, int width, int height);
    bool DecodeImageMpeg(std::uint8_t* output, int outputSize, int& filled, int pixel, int width, int height,
                         std::int64_t frame, Omek::FrameReaderI* reader);

    std::vector<std::uint8_t> mEncodeDecodeUnitScratch;
    std::vector<std::uint8_t> mScratch;
    std::vector<std::uint8_t> mUpScaled;
    std::vector<std::uint8_t> mCompressedImage;
    std::unique_ptr<mcmpeg::Encoder> mpMcmpegEncoder;
    OutputCallback mMpegOutput;
    std::unique_ptr<mcmpeg::GOPHandler> mpGOPHandler;
    bool mGopReady = false;
    std::unique_ptr<OmekDnxhd> mpDnxhdCodec;
    std::unique_ptr<ParallelDnxhdEnc> mpDnxhdEncoder;
    std::unique_ptr<mcdv::Encoder> mpDVEncoder;
    std::unique_ptr<mcdv::Decoder> mpDVDecoder;
    std::int64_t mDvFrames = 0;
    avcintra::AVCIntraEncoderIf* mpAvcEncoder = nullptr;
    avcintra::AVCIntraDecoderIf* mpAvcDecoder = nullptr;
    bool mAvcEncoding = false;
};
