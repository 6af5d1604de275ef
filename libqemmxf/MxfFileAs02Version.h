// The AS-02 version file: an OP1b file without essence whose material
// package plays the essence component files of a bundle, each referenced
// as an external file package. Its metadata is built from the header
// metadata of the component files (read with a temporary OP1a writer):
// each component's file package moves into the version file, and one
// material-package track (picture, sound or data, by the component's first
// essence track) points at its essence track. Existing version files are
// opened with ReadMetadata.
#pragma once

#include "libqemmxf/MxfFile.h"

#include <string>
#include <vector>

namespace QemMxf {

class MxfFileAs02Version : public MxfFile {
public:
    MxfFileAs02Version();
    ~MxfFileAs02Version() override;

    bool Prepare() override;
    bool PrepareFileStructure() override;
    bool PrepareBodyWriter() override;
    // The version file has no index tables.
    bool PrepareIndexing() override;
    // The descriptors moved in from the components get the GenerationUID
    // of the version file's last identification.
    bool PatchGenerationUIDs();

    // Folder of the essence component files, and their names in track
    // order.
    std::string mBundleFolder;
    std::vector<std::string> mEssenceFileNames;
    bool mHasMaterialId = false;
    mxflib::UInt8 mMaterialId[16] = {};
};

} // namespace QemMxf
