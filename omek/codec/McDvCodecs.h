// DV codec wrappers: one DV frame to and from one 8-bit UYVY picture, with
// the one-line offset between 576-line DV and the SDI raster and the crop of
// 486-line material to 480 lines; the compressed DV frame size and the
// chroma subsampling of a DV pixel type.
#pragma once

#include <cstdint>
#include <vector>

struct dv_encoder;
struct dv_decoder;

namespace mcdv {

class Decoder {
public:
    Decoder() = default;
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool Open();
    // Decodes into width x height UYVY lines of linePitch bytes. A 720x576
    // picture comes back one line up from the DV raster, its last line black.
    bool DecodeImage(const std::uint8_t* pIn, int bytes, std::uint8_t* pOut, int width, int height, int linePitch);

private:
    dv_decoder* mpDecoder = nullptr;
};

class Encoder {
public:
    Encoder() = default;
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    bool Open();
    // Encodes one UYVY picture; the caller's picture is left unchanged (a
    // 576-line picture is moved down one line in a copy).
    bool EncodeImage(const std::uint8_t* pIn, int linePitch, std::uint8_t* pOut, int allocated, int width, int height,
                     int pixelType, double frameRate, std::int64_t frameNumber, bool widescreen);
    static int GetCompressedSize(int pixelType, double frameRate, int width, int height);

private:
    dv_encoder* mpEncoder = nullptr;
    std::vector<std::uint8_t> mShifted;
};

}  // namespace mcdv

// 422, 420 or 411 for the DV pixel types; else the pixel type's sampling.
int dvChromaSubsampling(int pixelType, double frameRate);
