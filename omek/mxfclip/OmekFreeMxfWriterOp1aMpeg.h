// The OP1a flavours with MPEG-2 pictures: D10 (IMX 50/40/30) in D10
// content packages with AES3 sound and a system item, and MPEG-2 422
// Intra 100 Mbit/s 1080i25 with AES3 sound per channel.
#pragma once

#include "omek/mxfclip/OmekFreeMxfWriterOp1a.h"

class OmekFreeMxfWriterOp1aImx : public OmekFreeMxfWriterOp1aGeneric {
public:
    OmekFreeMxfWriterOp1aImx();
    ~OmekFreeMxfWriterOp1aImx() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool CreateHeader() override;
    bool OpenFile() override;

protected:
    const char* ClassName() const override { return "OmekFreeMxfWriterOp1aImx"; }
};

// Written through the generic OpenFile.
class OmekFreeMxfWriterMpeg2 : public OmekFreeMxfWriterOp1aGeneric {
public:
    OmekFreeMxfWriterMpeg2();
    ~OmekFreeMxfWriterMpeg2() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool CreateHeader() override;

protected:
    const char* ClassName() const override { return "OmekFreeMxfWriterMpeg2"; }
};

const OmekFormatModule& OmekFreeMxfWriterOp1aImxFormat();
const OmekFormatModule& OmekFreeMxfWriterMpeg2Format();
