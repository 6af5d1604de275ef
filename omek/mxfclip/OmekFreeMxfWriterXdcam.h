// The XDCAM writer flavours on the Sony-style writer: XDCAM HD (long-GOP
// MPEG-2 4:2:2 at 50 Mbit/s or 4:2:0 at 18/25/35 Mbit/s with AES3 sound per
// channel), XDCAM IMX (D-10 pictures with D-10 sound) and XDCAM DV (DV25 at
// 625/25 and 525/29.97 with 16-bit AES3 sound per channel). Each announces
// its format facts, checks the clip parameters in CreateHeader and builds
// its MXF file object and essence types in OpenFile; the file carries the
// clip's NonRealTimeMeta document in its header.
#pragma once

#include "omek/mxfclip/OmekFreeMxfWriterSonyStyle.h"

class OmekFreeMxfWriterXdcamhd : public OmekFreeMxfWriterSonyStyle {
public:
    OmekFreeMxfWriterXdcamhd();
    ~OmekFreeMxfWriterXdcamhd() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool CreateHeader() override;
    bool OpenFile() override;
};

class OmekFreeMxfWriterXdcamimx : public OmekFreeMxfWriterSonyStyle {
public:
    OmekFreeMxfWriterXdcamimx();
    ~OmekFreeMxfWriterXdcamimx() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool CreateHeader() override;
    bool OpenFile() override;
};

class OmekFreeMxfWriterXdcamdv : public OmekFreeMxfWriterSonyStyle {
public:
    OmekFreeMxfWriterXdcamdv();
    ~OmekFreeMxfWriterXdcamdv() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool CreateHeader() override;
    bool OpenFile() override;
};

// The registry descriptors (their rows are in the built-in table, with the
// names and availability the environment chooses).
const OmekFormatModule& OmekFreeMxfWriterXdcamhdFormat();
const OmekFormatModule& OmekFreeMxfWriterXdcamimxFormat();
const OmekFormatModule& OmekFreeMxfWriterXdcamdvFormat();
