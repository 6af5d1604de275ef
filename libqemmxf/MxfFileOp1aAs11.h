// The AS-11 flavour: an OP1a file whose material package carries the AS-11
// core and UK DPP descriptive metadata in two static DM tracks and, when
// segments are given, the programme's segmentation in a timeline DM track
// (one segment per part, fillers between). The same flavour reads an AS-11
// file back: its frameworks and its segmentation.
#pragma once

#include "libqemmxf/MxfDmTrack.h"
#include "libqemmxf/MxfFileOp1a.h"

#include <memory>
#include <vector>

namespace QemMxf {

struct As11SegmentationMarker {
    enum Kind { ProgrammeSegment = 15, Gap = 16 };
    mxflib::Int64 mPosition = 0; // edit units from the start
    mxflib::Int64 mLength = 0;   // edit units
    mxflib::Int32 mKind = ProgrammeSegment;
};

class MxfFileOp1aAs11 : public MxfFileOp1a {
public:
    MxfFileOp1aAs11();
    ~MxfFileOp1aAs11() override;

    // Offers a metadata item to the core framework, then to the UK DPP
    // framework; true when one of them took it.
    bool AddDmElement(const std::string& name, const std::string& value);
    void SetSegmentation(const std::vector<As11SegmentationMarker>& markers, mxflib::Int32 partTotal);
    const std::vector<As11SegmentationMarker>& GetSegmentation() const { return mSegmentationMarkers; }
    // After ReadMetadata: the framework of the first static DM track whose
    // first segment carries one of that class; null for none.
    MxfFramework* GetCoreFramework() const;
    MxfFramework* GetUkDppFramework() const;

    bool ReadMetadata(const std::string& fileName) override;
    bool PrepareFileStructure() override;

private:
    bool ParseSegmentationTrack();
    MxfFramework* FindFramework(const mxflib::UL& setKey) const;
    bool EnsureFrameworks();

    std::vector<As11SegmentationMarker> mSegmentationMarkers;
    mxflib::Int32 mPartTotal = 0;
    std::unique_ptr<MxfFrameworkAs11Core> mpCoreFramework;
    std::unique_ptr<MxfFrameworkAs11UkDpp> mpUkDppFramework;
    std::vector<std::unique_ptr<MxfFrameworkAs11Segmentation>> mSegmentFrameworks;
};

} // namespace QemMxf
