// OmekArriRaw: ARRIRAW camera frames (.ari, one file per frame; rows
// "arriraw"/"ari", type key "ARRIRAW"). The media core reads each frame
// file whole and hands it to the header analysis; the module reads the
// header (little- or big-endian, D20/D21 or ALEXA layout), the camera
// metadata through the ARRIRAW kit and publishes it with a colour
// processing matrix. Cooked clips (the default) are decoded into 16-bit RGB
// by the kit; uncooked ones deliver the frame file unchanged.
//
// Its settings section "[ARRIRAW-FILEFORMAT]": transfer-LUT paths and
// colour-temperature matrices per camera type (1 D20/D21, 2 ALEXA).
//
// One thread per clip; the kit's decoder setup runs under a process-wide
// lock.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"
#include "omek/pixel/OmekMatrix.h"

#include <string>

class OmekArriRaw : public OmekIoExProp {
public:
    static constexpr std::uint32_t Magic = 0x49525241;

    OmekArriRaw();
    ~OmekArriRaw() override;

    const char* GetTypeKey() override { return "ARRIRAW"; }
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;
    bool CreateHeader() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
    // The configured settings of a camera type (1 or 2); empty path and an
    // identity matrix by default.
    static std::string TransferLutPath(int cameraType);
    static Matrix ColorTemperatureMatrix(int cameraType);
    static void ResetSettings();

    int HeaderVersion() const { return mHeaderVersion; }
    int CameraType() const { return mCameraType; }
    const Matrix& ColorMatrixOf() const { return mColor; }

private:
    bool Fail(int kind);
    void Publish(double processingVersion);

    int mHeaderVersion = 0;
    int mDataType = 0;
    int mCameraType = 0;
    Matrix mColor;
    Matrix mWhiteBalance;
    Matrix mColorSpace;
};

// The module's descriptor (row "arriraw").
const OmekFormatModule& OmekArriRawFormat();
