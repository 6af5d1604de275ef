// The OP1a timed-text writer ("op1atimedtextfreemxf"): one subtitle
// document and its ancillary resources (fonts, images) as an OP1a MXF
// timed-text file, the document as the timed-text essence and each
// resource in a generic-stream partition of its own.
//
// It takes no frames and no audio. A caller creates the clip with a frame
// rate ("fps") and a duration ("count"), hands the document over once
// (PutSubtitleString) and then every resource the document names
// (PutSubtitleResource, in any order); ending the clip finishes the file.
//
// Documents are D-Cinema subtitles (root "DCSubtitle") or SMPTE timed text
// (root "tt"). The document names its resources: D-Cinema documents by the
// UUIDs of their LoadFont and Image elements, SMPTE timed text by the
// backgroundImage and font attributes of its div elements, whose texts
// give name-based (version 5) UUIDs. Each distinct resource gets the next
// stream id, from 10 on.
#pragma once

#include "libqemmxf/MxfFileOp1aTimedText.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1a.h"
#include "omek/mxfclip/SubtitleInfo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Kumu {
class XMLElement;
}

class OmekFreeMxfWriterOp1aTimedText : public OmekFreeMxfWriterOp1aGeneric {
public:
    // The stream id of the first ancillary resource.
    static constexpr std::int32_t kFirstResourceStreamId = 10;

    OmekFreeMxfWriterOp1aTimedText();
    ~OmekFreeMxfWriterOp1aTimedText() override;

    // Parses the document, opens the file and writes the document. Once
    // per writer: a second document is refused, also after a failed one.
    bool PutSubtitleString(const char* document) override;
    // Writes one resource that the document names, by its id text (the
    // 36-character UUID text the document gave it).
    bool PutSubtitleResource(const void* buffer, int size, const char* id) override;
    const char* GetTypeKey() override;
    // A timed-text file takes no frames and no audio: false.
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    bool SaveAudioFrames(std::int64_t position, int samples, int channels, int layout, const int* buffer,
                         int allocated) override;
    // Needs a frame rate above 0 and a count above 0 (the duration).
    bool CreateHeader() override;
    // Creates and prepares the timed-text file from the parsed document.
    bool OpenFile() override;

    // Builds the SubtitleInfo of a document: false (logged) for an empty
    // or unreadable document, an unknown root element, or one that lacks
    // what its kind needs. The SubtitleInfo stays, also after a failure.
    bool ParseXml(const std::string& text);
    const SubtitleInfo* GetSubtitleInfo() const { return mpSubtitleInfo.get(); }

protected:
    const char* ClassName() const override { return "OmekFreeMxfWriterOp1aTimedText"; }

private:
    bool ParseDci(const Kumu::XMLElement* pRoot);
    bool ParseSmpte(const Kumu::XMLElement* pRoot);
    // Appends a resource unless one of that id is listed already.
    void AddResource(const std::string& id, const char* mimeType);

    std::unique_ptr<SubtitleInfo> mpSubtitleInfo;
    std::int32_t mResourceStreamId = kFirstResourceStreamId;
    // The resources' stream ids as the MXF file reads them.
    QemMxf::TimedTextInfo mTimedTextInfo;
};

const OmekFormatModule& OmekFreeMxfWriterOp1aTimedTextFormat();
