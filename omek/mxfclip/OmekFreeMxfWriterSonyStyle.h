// The MXF writers in the XDCAM manner (XDCAM HD, IMX, DV and XAVC): the
// writer base plus the "NonRealTimeMeta" XML document these files carry in
// their header. A flavour reserves room for the document when it opens the
// file (a text of mNrtMetadataSize blanks); at the end of the recording,
// after the file's write thread has ended, the writer builds the document
// from the finished recording and hands it to the file, which writes it
// when it is finalised.
#pragma once

#include "omek/mxfclip/OmekFreeMxfWriter.h"

#include <string>

class OmekFreeMxfWriterSonyStyle : public OmekFreeMxfWriter {
public:
    enum Kind { KindNone = 0, KindXdcamHd = 1, KindXdcamImx = 2, KindXdcamDv = 3, KindXavc = 4 };

    OmekFreeMxfWriterSonyStyle();
    ~OmekFreeMxfWriterSonyStyle() override;

    // The document from the file and the clip; empty (logged) without a file.
    std::string CreateNrtMetadata();
    // The material package's UMID as 64 upper-case hexadecimal digits; a
    // fixed default UMID when the package or its UMID cannot be had.
    std::string GetMaterialPackageUmid();
    // The LTC change table (level 1, its children at level 2) listing at
    // most (budget - 80) / 80 timecode components; empty without timecode
    // components.
    std::string GetNrtMetadataLtcChangeTable(int budget);
    // The display aspect of the recording: its picture descriptor's
    // AspectRatio, else the writers' rule (OmekClipDisplayAspect).
    void GetDisplayAspect(int* numerator, int* denominator);
    // "16:9" or "4:3", whichever the display aspect is nearer: the IMX and
    // DV "aspectRatio" of the document.
    std::string GetStandardDefinitionAspect();
    // The "VideoFormat" element of each kind.
    std::string GetVideoFormatXdcamHd();
    std::string GetVideoFormatXdcamImx();
    std::string GetVideoFormatXdcamDv();
    std::string GetVideoFormatXavc();
    // The "formatFps" text of the clip rate; the XDCAM HD form names 23.98
    // and 24 progressive whatever the field mode.
    std::string FormatFps(bool xdcamHd) const;

    int mNrtMetadataSize = 4096;
    int mSonyStyleKind = KindNone;

protected:
    void BeforeFinalize() override;
    // The duration the document states: edit units written, -1 while none.
    long long NrtDuration() const;
};
