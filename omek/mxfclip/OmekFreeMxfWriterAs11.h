// The AS-11 writer ("op1aas11freemxf"): OP1a files with D-10 (IMX 50) or
// AVC-Intra 100 pictures that carry the AS-11 core and UK DPP descriptive
// metadata and the programme segmentation, plus an XML side file with the
// same metadata (option "as11xml").
//
// Two classes: OmekFreeMxfWriterAs11 is the broker the registry hands out.
// It checks the clip parameters, collects the metadata (clip option
// "property", values derived from the clip) and the segmentation (the
// clip's "simplemarker" effects), creates the real writer on the first
// AnalyzeHeader or PutFrame and forwards frames and audio to it. Its end of
// writing (or the deletion of a broker whose writing was not ended) closes
// the MXF file first and then writes the XML side file.
// OmekFreeMxfWriterAs11Imp is the MXF writer itself: it builds the AS-11
// flavour of the MXF library's file and hands it the segmentation and the
// metadata items.
#pragma once

#include "omek/io/OmekBaseBroker.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekPropertyContainer.h"
#include "omek/mxfclip/OmekFreeMxfWriter.h"
#include "qemcore/MarkerRange.h"

#include <cstdint>
#include <string>
#include <vector>

class OmekFreeMxfWriterAs11 : public OmekBaseBroker {
public:
    OmekFreeMxfWriterAs11();
    // Unless the writing was ended: closes the MXF file (deletes the inner
    // writer), then writes the XML side file when option "as11xml" asks for
    // it.
    ~OmekFreeMxfWriterAs11() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    bool SaveAudioFrames(std::int64_t position, int samples, int channels, int layout, const int* buffer,
                         int allocated) override;
    bool CreateHeader() override;
    // The inner writer's end (true without one: nothing was written), then
    // the XML side file when option "as11xml" asks for it; false, with the
    // clip's error message saying why, when either failed.
    bool EndWriting() override;

    // -- metadata and segmentation (each true on success)
    // The markers of the clip's "simplemarker" effects, in chain order.
    bool GetSegmentationMarkers();
    // Merges the markers into programme and non-programme segments and sets
    // the line-up and ident-clock positions, the part count and the
    // programme duration.
    bool NormalizeSegmentationData();
    // Option "property", then the values derived from the clip.
    bool FillDescriptiveMetadataContainer();
    bool AddVideoDescriptiveMetadata();
    bool AddAudioDescriptiveMetadata();
    bool AddSegmentationDescriptiveMetadata();
    // AssociatedMediaFilename and, with the checksum, the SHA-1 of the
    // finished file (after the file was closed).
    bool AddMxfFileDescriptiveMetadata(bool withChecksum);
    bool WriteDescriptiveMetadataXmlFile();

    // "HH:MM:SS:FF" of a frame number (12 bytes with the NUL); the flag
    // bits of the timecode word are not shown, a negative frame shows F in
    // every digit. False when out holds fewer than 12 bytes.
    static bool PositionToTcString(char* out, int allocated, std::int64_t frame, double rate, bool dropFrame);
    // The side file's name: the extension behind the last '.' of the file
    // name replaced by "xml" (".xml" appended when the file name has none).
    static std::string XmlSideFileName(const std::string& mxfFileName);

    // -- state
    std::vector<QemCore::MarkerRange> mSegmentationMarkers;
    std::int32_t mLineUpPosition = 0;
    std::int32_t mIdentClockPosition = 0;
    std::int32_t mProgrammePartCount = 0;
    std::int32_t mProgrammeDuration = 0;
    std::int32_t mFirstTimecode = -1;
    bool mMetadataInitialized = false;
    OmekPropertyContainer mDescriptiveMetadataContainer;
    int mSupportedPixelTypes[2];

private:
    // Creates the inner writer and hands it the metadata and segmentation
    // (collected the first time only).
    bool Init();
    bool InnerWriterUsable(const char* function);
    // The start frame of the timecode track and its drop-frame flag.
    void StartFrame(std::int64_t* frame, bool* dropFrame) const;
    // The XML side file, when option "as11xml" asks for it, after the MXF
    // file was closed; true when none was asked for.
    bool WriteSideFile(const char* method);
    friend class As11XmlDocument;

    bool mEnded = false;
    bool mEndResult = true;
};

class OmekFreeMxfWriterAs11Imp : public OmekFreeMxfWriter {
public:
    OmekFreeMxfWriterAs11Imp();
    ~OmekFreeMxfWriterAs11Imp() override;

    const char* GetTypeKey() override;
    bool CreateHeader() override;
    bool OpenFile() override;

    // Offers every metadata item to the AS-11 file; false when the file is
    // not the AS-11 flavour or an item could not be read.
    bool FillDescriptiveMetadataInMxf(QemMxf::MxfFile* file);

    std::vector<QemCore::MarkerRange> mSegmentationMarkers;
    std::int32_t mProgrammePartCount = 0;
    OmekPropertyContainer mDescriptiveMetadataContainer;
};

// The clip checks both classes run: raster, field mode, rate and sound of
// the IMX profile, raster of the AVC-Intra profile.
bool OmekAs11CheckProfile(OmekIo& clip, const char* className);

const OmekFormatModule& OmekFreeMxfWriterAs11Format();
