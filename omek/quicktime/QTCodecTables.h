// QuickTime::*: the process-wide codec tables of the QuickTime side of the
// media library (audio format, video codec and vendor names; per (codec
// type, vendor) pair the SDK flags, pixel type, value range and colour
// matrices) and the start-up and shut-down of the QuickTime run time for the
// SDK reader and writer.
//
// The tables are built once, on first use, under a once-flag, and are never
// changed afterwards, so any thread may read them without a lock; Terminate
// leaves them in place (building them again would give the same values).
// Initialize and Terminate count their calls under a lock.
#pragma once

#include <cstdint>

namespace QuickTime {

// The properties of one (codec type, vendor) pair.
struct CodecProperties {
    std::uint8_t mA = 0, mB = 0, mC = 0, mD = 0;  // flags; B: the SDK may encode, D: SDK read mode
    int mSdkPixelType = 51;                       // what the SDK decompressor delivers (0 none)
    int mPixelType = 3;                           // library pixel type of the stored samples
    int mRange = 2;                               // 1 full, 2 legal, 0 none
    int mE = 1;                                   // further mode value of the SDK reader and writer
    int mMatrixSd = 601;
    int mMatrixHd = 274;
    bool (*mRasterCheck)(int width, int height, char* message, int size) = nullptr;
};

int SetUpData();

bool GetAudioFormatName(std::uint32_t fourcc, const char** name);
bool GetVideoCodecName(std::uint32_t fourcc, const char** name);
bool GetVendorName(std::uint32_t fourcc, const char** name);

// The row of a pair; the default row when the pair is not in the table.
const CodecProperties& GetCodecProperties(std::uint32_t type, std::uint32_t vendor);
bool GetCodecCanEncode(std::uint32_t type, std::uint32_t vendor);
bool GetCodecSdkReadMode(std::uint32_t type, std::uint32_t vendor);
int GetCodecPixelType(std::uint32_t type, std::uint32_t vendor);
int GetCodecRange(std::uint32_t type, std::uint32_t vendor);
int GetCodecMatrixSd(std::uint32_t type, std::uint32_t vendor);
int GetCodecMatrixHd(std::uint32_t type, std::uint32_t vendor);
// The clip matrix (601, 274, 240) of a matrix code of a 'colr' atom (the
// codes of the QuickTime and ISO colour tables); 0 for the codes that name
// no matrix of their own (unspecified, reserved) or one the clips cannot
// convert (RGB, YCgCo, BT.2020 and later), where the codec's default holds.
int MatrixOfColrCode(int code);

bool IsUncompressedFormat(std::uint32_t fourcc);
bool GetCodecCanRasterSvq1(int width, int height, char* message, int size);

// Starts the run time for the first caller (0 or the run time's error) and
// counts every further caller; Terminate stops it when the last one leaves.
int Initialize(long flags);
int Terminate();
// The start-up count and whether the run time is available.
int InitializeCount();
bool IsQuickTimeAvailable();

}  // namespace QuickTime
