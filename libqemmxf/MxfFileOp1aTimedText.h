// The timed-text writer flavour: an OP1a file of one clip-wrapped timed-
// text document (a data essence track "Timed Text Track", body SID 1,
// with a full index in the footer) and its ancillary resources (fonts,
// images), each the payload of a generic stream of its own body SID in a
// generic stream partition. The owner sets the timed-text essence type
// and, with resources, the generic-stream essence type (a source per
// resource whose ID is the resource's stream ID), lets both make their
// sources with clip wrapping and calls Prepare at once; then it writes the
// document (WriteTimedText) and each resource (WriteGenericStream) and
// ends with this flavour's FinalizeMxflibObjects. No write thread runs.
#pragma once

#include "libqemmxf/MxfFileOp1a.h"

#include <string>
#include <vector>

namespace QemMxf {

// The part of a clip's timed-text description the writer reads: its
// ancillary resources, each carried by the generic stream of its ID.
struct TimedTextResource {
    mxflib::UInt32 mStreamId = 0;
};

struct TimedTextInfo {
    std::vector<TimedTextResource> mAncillaryResources;
};

class MxfFileOp1aTimedText : public MxfFileOp1a {
public:
    MxfFileOp1aTimedText();
    ~MxfFileOp1aTimedText() override;

    bool FinalizeMxflibObjects() override;
    bool Prepare() override;
    bool PrepareFileStructure() override;
    bool PrepareBodyWriter() override;
    bool PrepareIndexing() override;

    // Not owned; null: no ancillary resources.
    void SetTimedTextInfo(const TimedTextInfo* info) { mpTimedTextInfo = info; }

private:
    const TimedTextInfo* mpTimedTextInfo = nullptr;
};

} // namespace QemMxf
