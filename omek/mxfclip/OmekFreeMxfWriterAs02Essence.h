// The essence component writers of AS-02 and IMF packages: each file holds
// a single essence. A clip with video becomes a picture file (JPEG 2000
// code streams passed through frame by frame, or IMX as MPEG-2 video), a
// clip without video a clip-wrapped sound file (WAVE PCM at 48 or 96 kHz).
// Both write an AS-02 flavoured OP1a file with isolated index tables and no
// timecode or ANC essence; frames and audio go through the writer base.
//
// The IMF writer differs only in its type key and its file settings: the
// picture descriptor carries the colour, layout and coding-style items,
// the sound descriptor its channel assignment, body partitions come every
// 60 seconds and a clip-wrapped constant-size index stands on its own.
#pragma once

#include "omek/mxfclip/OmekFreeMxfWriter.h"

#include <memory>

class OmekFreeMxfWriterAs02Essence : public OmekFreeMxfWriter {
public:
    OmekFreeMxfWriterAs02Essence();
    ~OmekFreeMxfWriterAs02Essence() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool OpenFile() override;

    // Builds, creates and prepares the file around the essence types
    // (either may be null) and keeps it as the open file; on failure
    // nothing is kept.
    bool OpenFileHelper(std::unique_ptr<QemMxf::MxfEssenceType> video, std::unique_ptr<QemMxf::MxfEssenceType> audio);

protected:
    // The essence types of the clip; false (logged under method) when the
    // picture's pixel type is neither JPEG 2000 nor IMX or a type cannot
    // be made. imf: the IMF descriptor switches.
    bool MakeEssenceTypes(bool imf, const char* method, std::unique_ptr<QemMxf::MxfEssenceType>& video,
                          std::unique_ptr<QemMxf::MxfEssenceType>& audio);
};

class OmekFreeMxfWriterImfEssence : public OmekFreeMxfWriterAs02Essence {
public:
    ~OmekFreeMxfWriterImfEssence() override;
    const char* GetTypeKey() override;
    bool OpenFile() override;
};

const OmekFormatModule& OmekFreeMxfWriterAs02EssenceFormat();
const OmekFormatModule& OmekFreeMxfWriterImfEssenceFormat();
