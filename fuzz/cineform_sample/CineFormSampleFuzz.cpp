// Feeds one CineForm sample through the decoder wrapper: header, output
// format, preparation and decoding at full and half resolution, the time
// code text reader over the first bytes, and the decoder layer's 10-bit
// outputs.
#include "omek/codec/QemCineForm.h"
#include "omek/io/omek_io.h"
#include "platform/sdk/cineform/CFHDDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    int timeCode = -1;
    if (size >= 11)
        QemCineForm::TimeCodeFromText(reinterpret_cast<const char*>(data), 11, &timeCode);
    const int length = static_cast<int>(size);
    for (int resolution : {1, 2}) {
        QemCineForm::Decoder decoder;
        if (!decoder.Open() || !decoder.Init(data, length))
            return 0;
        if (!decoder.PrepareDecoding(data, length, resolution, 0, 0, 0))
            continue;
        int pixel = 0, scan = 0, order = 0, width = 0, height = 0;
        decoder.GetDecodingParameters(&pixel, &scan, &order, &width, &height);
        const int pitch = OmekIo::GetLinePitch(pixel, width);
        if (pitch <= 0 || height <= 0 || static_cast<long long>(pitch) * height > (64ll << 20))
            continue;
        std::vector<std::uint16_t> picture((static_cast<std::size_t>(pitch) * height + 1) / 2);
        decoder.DecodeImage(data, length, picture.data(), pitch, &timeCode);
    }
    CFHD_DecoderRef layer = nullptr;
    if (CFHD_OpenDecoder(&layer, nullptr) != CFHD_ERROR_OKAY)
        return 0;
    for (CFHD_PixelFormat format : {CFHD_PIXEL_FORMAT_V210, CFHD_PIXEL_FORMAT_R210}) {
        int width = 0, height = 0;
        CFHD_PixelFormat actual = CFHD_PIXEL_FORMAT_UNKNOWN;
        if (CFHD_PrepareToDecode(layer, 0, 0, format, CFHD_DECODED_RESOLUTION_HALF, 0, data, length, &width, &height,
                                 &actual) != CFHD_ERROR_OKAY)
            continue;
        const int pitch = width * 4;
        if (static_cast<long long>(pitch) * height > (64ll << 20))
            continue;
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(pitch) * height);
        CFHD_DecodeSample(layer, data, length, picture.data(), pitch);
    }
    CFHD_CloseDecoder(layer);
    return 0;
}
