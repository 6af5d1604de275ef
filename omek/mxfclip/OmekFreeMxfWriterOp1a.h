// The OP1a writer family on the MXF writer base: each flavour announces its
// format facts (type key, pixel types, audio sample sizes, capability
// lines), checks the clip parameters in CreateHeader and builds its MXF
// file object and essence types in OpenFile. Frames, audio, ANC data and
// timecode are written by the base.
//
// OpenFile builds the whole file object before the writer keeps it: a
// failure leaves mpMXFFile empty and releases what was built, so later
// writes fail cleanly.
#pragma once

#include "libqemmxf/MxfFileOp1a.h"
#include "omek/mxfclip/OmekFreeMxfWriter.h"
#include "omek/mxfclip/OmekMxfEssenceType.h"

#include <memory>

// Helpers the OP1a-family writer flavours share.
namespace Op1aFlavour {

// "<source>: <Class>::<method> - <condition>" at the error mask, under the
// OP1a writers' source.
void Op1aError(const char* className, const char* method, const char* condition);
// The environment variable is set (the writer-choice switches).
bool IsSet(const char* variable);
// MXF-GC generic essence, multiple mappings: the label of files with a
// system item beside their essence.
extern const mxflib::UInt8 kMultipleWrappings[16];

}  // namespace Op1aFlavour

// The essence type that announces the timecode (system item) stream: no
// essence source and no descriptor of its own.
class EssenceTypeTc : public OmekMxfEssenceType {
public:
    explicit EssenceTypeTc(OmekIo* clip) : OmekMxfEssenceType(clip) { mName = "Timecode"; }
    bool CreateEssenceSource(mxflib::Rational, int, const mxflib::UInt8*, mxflib::Int32) override { return false; }
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8*, mxflib::Int32) override
    {
        return mxflib::MDObjectPtr();
    }
};

class OmekFreeMxfWriterOp1aGeneric : public OmekFreeMxfWriter {
public:
    OmekFreeMxfWriterOp1aGeneric();
    ~OmekFreeMxfWriterOp1aGeneric() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool CreateHeader() override;
    bool OpenFile() override;

protected:
    // The flavour's frame name in the log.
    virtual const char* ClassName() const { return "OmekFreeMxfWriterOp1aGeneric"; }
    // The base CreateHeader, its failure logged.
    bool CreateHeaderBase();
    // Fields from option "fields" when unknown, else interlaced.
    void FieldsFromOptionOrInterlaced();
    // Video-only clips get channels of bits and silent audio edit units.
    void DefaultAudio(int channels, int bits);
    // The checks of the delivery profiles: one raster, field mode and rate,
    // 24-bit 48 kHz sound of at most 16 channels (defaultChannels for a
    // video-only clip); once passed with a known raster, not run again.
    bool CheckHdfHeader(int width, int height, double rate, int defaultChannels, bool progressive);

private:
    int mPixelTypes[2];
};

class OmekFreeMxfWriterOp1aAVCIntra : public OmekFreeMxfWriterOp1aGeneric {
public:
    OmekFreeMxfWriterOp1aAVCIntra();
    ~OmekFreeMxfWriterOp1aAVCIntra() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool CreateHeader() override;

protected:
    const char* ClassName() const override { return "OmekFreeMxfWriterOp1aAVCIntra"; }
};

class OmekFreeMxfWriterOp1aAvcProxy : public OmekFreeMxfWriterOp1aGeneric {
public:
    OmekFreeMxfWriterOp1aAvcProxy() = default;
    ~OmekFreeMxfWriterOp1aAvcProxy() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool CreateHeader() override;
    bool OpenFile() override;

protected:
    const char* ClassName() const override { return "OmekFreeMxfWriterOp1aAvcProxy"; }
};

// The broadcaster delivery profile with long-GOP MPEG-2 4:2:2 pictures at
// 50 Mbit/s, 1080i25, with 24-bit AES3 sound per channel.
class OmekFreeMxfWriterOp1aHdf1 : public OmekFreeMxfWriterOp1aGeneric {
public:
    OmekFreeMxfWriterOp1aHdf1();
    ~OmekFreeMxfWriterOp1aHdf1() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool CreateHeader() override;
    bool OpenFile() override;

protected:
    const char* ClassName() const override { return "OmekFreeMxfWriterOp1aHdf1"; }
};

// The broadcaster delivery profiles with XAVC Intra class 100 pictures:
// Hdf2 1080i25, Hdf3 720p50, both with 24-bit AES3 sound per channel.
class OmekFreeMxfWriterOp1aHdf2 : public OmekFreeMxfWriterOp1aGeneric {
public:
    OmekFreeMxfWriterOp1aHdf2();
    ~OmekFreeMxfWriterOp1aHdf2() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool CreateHeader() override;
    bool OpenFile() override;

protected:
    const char* ClassName() const override { return "OmekFreeMxfWriterOp1aHdf2"; }
    // The profile's raster: 1920x1080 interlaced at 25, or 1280x720
    // progressive at 50.
    virtual bool Progressive() const { return false; }
    bool OpenHdfFile(QemMxf::MxfFileOp1a* file);
};

class OmekFreeMxfWriterOp1aHdf3 : public OmekFreeMxfWriterOp1aHdf2 {
public:
    ~OmekFreeMxfWriterOp1aHdf3() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override;
    bool CreateHeader() override;
    bool OpenFile() override;

protected:
    const char* ClassName() const override { return "OmekFreeMxfWriterOp1aHdf3"; }
    bool Progressive() const override { return true; }
};

// The registry descriptors of the flavours (their rows are in the built-in
// table, with the names and availability the environment chooses).
const OmekFormatModule& OmekFreeMxfWriterOp1aAVCIntraFormat();
const OmekFormatModule& OmekFreeMxfWriterOp1aAvcProxyFormat();
const OmekFormatModule& OmekFreeMxfWriterOp1aHdf1Format();
const OmekFormatModule& OmekFreeMxfWriterOp1aHdf2Format();
const OmekFormatModule& OmekFreeMxfWriterOp1aHdf3Format();
