// The OP1a flavour family: each flavour derives from the OP1a writer and
// replaces single phases. HDF delivery profiles (Hdf1 with the repeated
// index and its segments flagged as spread, Hdf2 and Hdf3 with a CBR index
// in the header); the Sony-style files (XDCAM HD, IMX, DV and XAVC: KAG
// 512, body SID 2 and index SID 1, a footer partition, the clip's
// non-real-time XML metadata, Sony-style timecode runs); AVC proxy files
// (KAG 1, sprinkled index in partitions of its own); one essence component
// file of an AS-02 bundle.
#pragma once

#include "libqemmxf/MxfDmTrack.h"
#include "libqemmxf/MxfFileOp1a.h"

#include <memory>

namespace QemMxf {

class MxfFileOp1aHdf1 : public MxfFileOp1a {
public:
    bool PrepareIndexing() override;
};

class MxfFileOp1aHdf2 : public MxfFileOp1a {
public:
    bool PrepareIndexing() override;
};

class MxfFileOp1aHdf3 : public MxfFileOp1aHdf2 {};

class MxfFileOp1aSonyStyle : public MxfFileOp1a {
public:
    MxfFileOp1aSonyStyle();
    ~MxfFileOp1aSonyStyle() override;

    bool FinalizeMxflibObjects() override;
    bool InitTcComponents(double frameRate) override;
    // Keeps the clip's XML metadata for the header; called after the write
    // thread has ended.
    bool SetNrtMetadata(const std::string& text) override;
    bool PrepareFileStructure() override;

    const std::string& GetNrtMetadata() const { return mNrtMetadata; }

    std::string mNrtMetadata;
    bool mNrtAsHeaderObject = true;

protected:
    void AddHeaderObjects() override;
    // The CBR index in the header (IMX and DV).
    bool PrepareIndexingCBR();
    // Checks the body writer and stream, sets the index type and index SID
    // and makes the index manager; with picture, its source 0 gets the
    // manager (temporal offsets in the entries).
    bool SetUpIndex(mxflib::UInt32 type, bool pictureGetsManager, const char* function);
};

class MxfFileOp1aXdcamhd : public MxfFileOp1aSonyStyle {
public:
    bool PrepareFileStructure() override;
    bool PrepareIndexing() override;
};

class MxfFileOp1aXdcamimx : public MxfFileOp1aSonyStyle {
public:
    bool PrepareFileStructure() override;
    bool PrepareBodyWriter() override;
    bool PrepareIndexing() override { return PrepareIndexingCBR(); }
};

class MxfFileOp1aXdcamdv : public MxfFileOp1aXdcamimx {};

class MxfFileOp1aXavc : public MxfFileOp1aSonyStyle {
public:
    MxfFileOp1aXavc();
    ~MxfFileOp1aXavc() override;
    bool FinalizeMxflibObjects() override;
    bool SetNrtMetadata(const std::string& text) override;
    bool PrepareFileStructure() override;
    bool PrepareIndexing() override;

    MxfFrameworkUtf8TextBasedObject* GetNrtTextObject() const { return mpNrtTextObject.get(); }

private:
    std::unique_ptr<MxfFrameworkUtf8TextBasedObject> mpNrtTextObject;
};

class MxfFileOP1aAvcProxy : public MxfFileOp1a {
public:
    bool PrepareFileStructure() override;
};

class MxfFileOp1aAs02 : public MxfFileOp1a {
public:
    bool PrepareFileStructure() override;
};

} // namespace QemMxf
