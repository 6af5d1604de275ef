// SubtitleInfo: what a timed-text MXF file says of its subtitles: the
// document's resource ID and text encoding, its duration, and the ancillary
// resources (fonts, images) with the body stream each lies in. The reader
// fills it from the timed-text descriptor; writers of timed-text files read
// the same members.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SubtitleResource {
    std::string mId;                       // "urn:uuid:..." text of the resource ID (the writer's: the UUID text)
    std::string mMimeType = "image/png";
    std::int32_t mStreamId = 0;            // body SID of the resource's partition
};

class SubtitleInfo {
public:
    std::string mResourceId;               // "urn:uuid:..." text (the writer's: the document's id)
    std::string mUcsEncoding = "UTF-8";
    std::string mNamespaceUri;             // not filled by the reader
    std::int32_t mDuration = -1;
    std::int32_t mStartFrame = 0;          // the writer's start timecode frame
    std::vector<SubtitleResource> mAncillaryResources;
};
