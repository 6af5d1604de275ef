// The DNxHD codec library: a codec object encodes uncompressed frames to VC-3
// frames of one compression id and decodes them back. Every operation but
// GetCompressedBufferSize returns 0 on success or one of the error codes
// below; ErrorString gives a code's text.
//
// Uncompressed layouts, chosen by position 6 of the data-type record:
//   1     8-bit Y'CbCr 4:2:2 as Cb Y'0 Cr Y'1 (UYVY)
//   1024  10-bit Y'CbCr 4:2:2 packed as V210
//   16    8 bytes a pixel (16-bit components), the layout of the 4:4:4 id
//         1256: its frames decode to 16-bit A R G B little-endian pixels
//         (10-bit samples widened, Y'CbCr frames converted to R'G'B');
//         encoding it fails with DNXHD_ERR_UNSUPPORTED.
// Position 10 of the record is 4 when the thin raster id 1244 takes 1440
// samples a line; else it takes 1920 and scales them to the coded 1440.
#pragma once

#include <cstdint>

enum {
    DNXHD_OK = 0,
    DNXHD_ERR_NOT_INITIALIZED = 1,
    DNXHD_ERR_BAD_COMPRESSION_ID = 2,
    DNXHD_ERR_BAD_PARAMETER = 3,
    DNXHD_ERR_NO_COMPRESSION_ID = 4,
    DNXHD_ERR_BUFFER_TOO_SMALL = 5,
    DNXHD_ERR_CODEC_OPEN = 6,
    DNXHD_ERR_ENCODE = 7,
    DNXHD_ERR_DECODE = 8,
    DNXHD_ERR_UNSUPPORTED = 9,
    DNXHD_ERR_NO_MEMORY = 10,
};

// Number of values of the data-type record.
const int kDnxhdDataTypeCount = 13;

class AvidHDCodecSDK {
public:
    AvidHDCodecSDK();
    ~AvidHDCodecSDK();
    AvidHDCodecSDK(const AvidHDCodecSDK&) = delete;
    AvidHDCodecSDK& operator=(const AvidHDCodecSDK&) = delete;

    int SetCompressionID(int id);
    // Bytes of one coded frame of the compression id; 0 without a valid id.
    int GetCompressedBufferSize() const;
    // record: kDnxhdDataTypeCount values (positions 1 to 13 at 0 to 12);
    // mode 1 sets the encoder's, 2 the decoder's.
    int SetInputOutputDataTypes(const std::int32_t* record, int mode);
    int SetNumThreadsForEncode(int threads);
    int SetNumThreadsForDecode(int threads);
    int SetRowBytesForEncode(int bytes);
    int SetRowBytesForDecode(int bytes);
    int EncodeFrame(const void* input, void* output, int inputBytes, int outputSize, int* written);
    int DecodeFrame(const void* input, void* output, int inputBytes, int outputSize);

    static void ErrorString(int code, char* buffer /* 256 characters */);

private:
    struct Impl;
    Impl* mImpl;
};

// The library's process start-up (0 on success) and clean-up. Codec objects
// are created only while the library is started.
int InitializeAvidOptimizedDNxHDCodec();
AvidHDCodecSDK* CreateAvidOptimizedDNxHDCodec();
void DeleteAvidOptimizedDNxHDCodec(AvidHDCodecSDK* codec);
void FinalAvidOptimizedDNxHDCleanUp();
// Whether the library is started (for tests of the callers' start-up count).
bool AvidOptimizedDNxHDCodecStarted();
// Number of start-ups so far (for tests).
int AvidOptimizedDNxHDCodecStartCount();
