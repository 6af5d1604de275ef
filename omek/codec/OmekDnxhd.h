// OmekDnxhd: DNxHD (VC-3) frames of one picture size and one DNxHD pixel
// type, encoded from and decoded to the pixel type's uncompressed layout
// through the DNxHD codec library. The library starts with the first object
// and is cleaned up when the last one goes.
#pragma once

#include <cstdint>

class AvidHDCodecSDK;
class ParallelDnxhdEnc;

class OmekDnxhd {
public:
    explicit OmekDnxhd(ParallelDnxhdEnc* owner = nullptr);
    ~OmekDnxhd();
    OmekDnxhd(const OmekDnxhd&) = delete;
    OmekDnxhd& operator=(const OmekDnxhd&) = delete;

    void SetDimensions(int x, int y)
    {
        mX = x;
        mY = y;
    }

    // The VC-3 compression id of a DNxHD pixel type; false (id -1) for others.
    static bool OmekPixelType2CompressionId(int pixelType, int& id);
    // Compressed frame size of the pixel type, -1 on failure.
    int GetCompressedFrameSize(int pixelType);
    // Uncompressed frame size at the set dimensions; -1 (or the failed
    // pitch) on failure.
    int GetUncompressedFrameSize(int pixelType);
    // Bytes a line of the uncompressed layout; -1 on failure.
    static int GetLinePitchDNxHD(int pixelType, int x);

    // The first call sets the encoder (decoder) up for pixelType; later calls
    // keep that set-up.
    bool EncodeImage(int pixelType, std::uint8_t* pOut, int allocated, int& written, const std::uint8_t* pIn,
                     int bytes);
    bool DecodeImage(int pixelType, std::uint8_t* pOut, int allocated, int& written, const std::uint8_t* pIn,
                     int filled);

    bool InitEncoder(int pixelType);
    bool InitDecoder(int pixelType);

    bool IsValid() const { return mIsValid; }
    int ObjectId() const { return mObjectId; }

    // The parallel encoder's worker loop: encodes frames of its owner's queue
    // until the end marker.
    // The loop of encoding thread `worker` of the owner.
    void Run(int worker, int inputFrameSize, int compressedFrameSize);

    int mX = -1;
    int mY = -1;

private:
    bool InitCodec(int pixelType, bool encode);

    bool mIsValid = false;
    bool mEncoderInitialized = false;
    bool mDecoderInitialized = false;
    int mObjectId = 0;
    AvidHDCodecSDK* mpSdk = nullptr;
    ParallelDnxhdEnc* mOwner = nullptr;
};

// The VC-3 compression id of a DNxHD pixel type, 0 for other types (no log).
int dnxhdCompressionIdForPixelType(int pixelType);
