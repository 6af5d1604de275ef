// The settings from which a writer generates the structure of an MXF file
// (handed to every GenerateMxflibObjects of the object model), and the
// record of one edit unit that the writer's owner hands over.
#pragma once

#include "libqemmxf/MxfHelpers.h"
#include "platform/mxflib/Identifiers.h"

#include <vector>

namespace QemMxf {

struct MxfParameterSet {
    // Set to 2 by the OP1a flavours together with the operational pattern.
    mxflib::Int32 mOperationalPatternKind = 0;
    mxflib::ULPtr mOperationalPattern;
    mxflib::UInt32 mBodySID = 0;
    mxflib::UInt32 mIndexSID = 0;
    // Edit units of new source clips and timecode components; -1 unknown.
    mxflib::Int64 mDuration = -1;
    // Picture and sound edit rates; 0/1 unset.
    mxflib::Rational mEditRate;
    mxflib::Rational mSoundEditRate;
    mxflib::Int16 mRoundedFrameRate = 1;
    mxflib::ULPtr mSystemItemLabel;
    bool mDropFrame = false;
    bool mAncEnabled = false;
    bool mWriteSystemItem = false;
    bool mIsolatedIndex = false;
    bool mOnTheFlyCreation = false;
    bool mUpdateBodyPartitions = false;
    bool mIsolatedCbrIndex = false;
    mxflib::Int32 mPartitionInterval = 0;
    mxflib::Int32 mMxfVersion = 2009;
    // Start timecode as a frame count.
    mxflib::Int32 mStartTimecode = 0;
    MxfTimeStamp mCreationTime;
};

// Kinds of edit-unit data.
enum EditUnitKind { EditUnitVideo = 1, EditUnitAudio = 2, EditUnitAnc = 3, EditUnitTimecode = 4 };

// One edit unit of one kind: the essence bytes, the bytes used, the item
// count (1 for video, ANC and timecode; samples per channel for audio) and
// the start of each track's bytes (empty for a single track).
struct EditUnitData {
    const mxflib::UInt8* mpBuffer = nullptr;
    mxflib::Int32 mFilledSize = 0;
    mxflib::Int32 mItemCount = 1;
    std::vector<mxflib::Int32> mOffsets;
};

} // namespace QemMxf
