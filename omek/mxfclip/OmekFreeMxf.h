// OmekFreeMxf: the MXF reader over the system's own MXF library (type
// "freemxf"), the first reader automatic opening tries for MXF files. Its
// descriptor carries the ladder of MXF readers: the FreeMxf reader (also as
// an audio clip), the VIVEv reader and the type it detected, the Sony SDK
// reader.
//
// Its settings section "[FREEMXFLIB-FILEFORMAT]": "imx_bottom_first_display"
// (integer, on when not 0; off by default) keeps the clip list reader from
// forcing IMX clips to top field first (kept in OmekIoSettings, which the
// clip list reader reads).
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"

class OmekFreeMxf : public OmekIoExProp {
public:
    // The file's essence lies in component files of an AS-02 bundle.
    static constexpr int MxfFileTypeAs02Version = 14;

    ~OmekFreeMxf() override;

    // The MXF file type the reader found; 0 without a reader.
    int GetMxfFileType() const { return mMxfFileType; }
    // The clip's separate audio file was missing when it was opened.
    bool IsAudioFileMissing() const { return mAudioFileMissing; }

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

protected:
    int mMxfFileType = 0;
    bool mAudioFileMissing = false;
};

// The module's descriptor (row "freemxf"): its settings section and their
// reset, the AS-02 bundle retry and the ladder of MXF readers; no reader yet.
const OmekFormatModule& OmekFreeMxfFormat();
