// OmekAuxMxf: the auxiliary MXF side file that carries a clip's ancillary
// data (type "auxmxf"): one 436M data element per frame, beside a picture
// clip of any format. Reading goes through the MXF reader, which hands each
// frame's element back as its extension header; writing builds an AS-02
// flavoured OP1a file with one ANC essence type and queues every frame's
// extension header as an ANC edit unit. The file is created with the first
// PutFrame and finished in EndWriting (or when a clip whose writing was not
// ended is destroyed).
//
// Its settings section "[AUXMXF-FILEFORMAT]": "ancautopreservemode" (keep
// only caption packets) and "model" (product name of the file's
// identification, at most 29 characters).
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/mxfclip/OmekFreeMxf.h"

#include <memory>
#include <string>

namespace QemMxf {
class MxfFileOp1aAs02;
}

class OmekAuxMxf : public OmekFreeMxf {
public:
    OmekAuxMxf();
    ~OmekAuxMxf() override;

    const char* GetTypeKey() override { return "AUXMXF"; }
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekFreeMxf::GetFrame;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    using OmekFreeMxf::PutFrame;
    bool SetParent(OmekIo* parent) override;
    bool GetQemExtensionHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;
    // Finishes the file (its write thread ended, footer and final header
    // written, closed); false, with the clip's error message saying why,
    // when that or a write of the file failed, now or before.
    bool EndWriting() override;

    // Creates the file named by frame 0; what a failed attempt built is
    // released before the next one.
    bool OpenFile();
    // The option key's value as 32 hexadecimal digits: true with the 16
    // bytes; a value of another length is logged.
    bool GetAssetIdFromClipOption(unsigned char (&out)[16], const char* key);

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

    // Process-wide settings of the section.
    static bool mAncAutoPreserveModeEnable;
    static std::string mModel;

    QemMxf::MxfFileOp1aAs02* GetMxfFile() const { return mpMXFFile.get(); }
    bool HasAssetId() const { return mHasAssetId; }
    const unsigned char* GetAssetId() const { return mAssetId; }

private:
    std::unique_ptr<QemMxf::MxfFileOp1aAs02> mpMXFFile;
    OmekIo* mpParent = nullptr;
    bool mFileOpened = false;
    bool mWritingEnded = false;  // EndWriting finished the file
    bool mEndFailed = false;     // the end of writing failed: later ends fail too
    bool mHasAssetId = false;
    unsigned char mAssetId[16] = {};
};

// The module's descriptor (row "auxmxf").
const OmekFormatModule& OmekAuxMxfFormat();
