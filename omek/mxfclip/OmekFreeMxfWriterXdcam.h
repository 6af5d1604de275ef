// The XDCAM writer flavours on the Sony-style writer: XDCAM DV (DV25 at
// 625/25 and 525/29.97 with 16-bit AES3 sound per channel). Each announces
// its format facts, checks the clip parameters in CreateHeader and builds
// its MXF file object and essence types in OpenFile; the file carries the
// clip's NonRealTimeMeta document in its header.
#pragma once

#include "omek/mxfclip/OmekFreeMxfWriterSonyStyle.h"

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

// The registry descriptor (its row is in the built-in table, with the name
// and availability the environment chooses).
const OmekFormatModule& OmekFreeMxfWriterXdcamdvFormat();
