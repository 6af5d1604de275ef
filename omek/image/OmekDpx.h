// OmekDpx: DPX image files (type "dpx", key "DPX"), one file per frame of an
// image sequence, read and written. The base class opens sequences, names
// and reads the frame files and converts the pixels; this module analyses
// and produces the 2048-byte DPX header and the maker's user data behind it
// (the "QEM Moravent metadata" identification and the per-frame extension
// header), and chooses the pixel type.
//
// It is the example of the contract every still-image module follows:
//   - a clip class derived from OmekIo that overrides GetTypeKey,
//     AnalyzeHeader, CreateHeader, ExportHeader, SupportedPixelTypes and
//     what its format adds (here the capability lines, the device name and
//     the extension header);
//   - the header analysis is a pure function of the header bytes
//     (AnalyzeDpxHeader below): it reads nothing else and changes nothing,
//     so the header probe, the clip's opening and every frame read run the
//     same code, and tests and fuzzers call it directly. AnalyzeHeader puts
//     its facts on the clip and records its verdict (OmekErrorBits through
//     SetErrorMessage); only when the bytes are the clip's own (a file cache
//     is given) is the extension header turned into this machine's byte
//     order in place;
//   - the on-disk structure and the magic numbers stay in a private header
//     (OmekDpxFile.h);
//   - the settings section "[DPX-FILEFORMAT]" with a reset to the defaults;
//   - a descriptor (OmekDpxFormat) and one line in omek/formats.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>
#include <string>

namespace QemCore {
class Blob;
}

// What the analysis of a DPX header found: the facts AnalyzeHeader puts on
// the clip (those of the steps reached before a refusal) and the steps of
// its verdict, in order.
struct OmekDpxHeaderFacts {
    // A verdict step: SetErrorMessage(message, kind) when message is set,
    // else the bits ORed in unless the verdict is decided already.
    struct Verdict {
        const char* message = nullptr;
        int kind = -1;
        std::uint32_t bits = 0;
    };

    bool accepted = false;        // AnalyzeHeader succeeds
    Verdict verdicts[4];
    int verdictCount = 0;

    // Byte order, offset and raster (set once the magic was recognised).
    bool haveRaster = false;
    bool littleEndian = false;
    bool v2 = false;
    std::int64_t dataOffset = 0;
    int x = 0;
    int y = 0;
    // Pixel type, pitch and data size (set once the pixel type is known).
    bool havePixel = false;
    int pixel = 0;
    int bits = 0;                 // bit depth of element 1
    int linePitch = 0;
    int dataSize = 0;
    // Everything else (set when the analysis succeeds).
    int range = 0;                // 0: leave the clip's range as it is
    int fields = 0;               // 0 unknown, 1 progressive, 2 interlaced
    bool frameRateSet = false;
    double frameRate = 0;
    double horizontalRate = -1;
    double verticalRate = -1;
    int aspectX = 0;
    int aspectY = 0;
    int timeCode = -1;
    int userBits = -1;
    char keyCode[17] = {};
    char inputDevice[33] = {};
    bool reelSet = false;
    char reel[32] = {};
    int eolMode = 0;
    // The extension header: its offset from the file start and its size
    // (-1 and 0 when the file carries none).
    int extensionOffset = -1;
    int extensionSize = 0;
};

// Analyses the DPX header of the first filled bytes of a file (fileOffset
// must be 0); pixelOption is the clip option "pixel" when given. Logs each
// refusal in the module's form; reads nothing else and changes nothing.
OmekDpxHeaderFacts AnalyzeDpxHeader(const char* bytes, int filled, std::int64_t fileOffset, const int* pixelOption);

class OmekDpx : public OmekIo {
public:
    OmekDpx();

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetDeviceName() override;
    bool SetDeviceName(const char* name) override;
    const char* GetTypeKey() override { return "DPX"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool IsSupportingQemExtensionHeader() override { return true; }
    bool CreateHeader() override;

    // The end-of-line mode of a header: 1 lines padded to whole words ('$'),
    // 2 data packed without line breaks ('~'), 0 unknown.
    static int QemEolMode(const char* header, int filled);

    // ARRI 12-bit packed Bayer (pixel type 159, two 10-bit 4:2:2 elements)
    // to 16-bit little-endian Bayer, 12 bits in the top of each sample.
    // Input and output may be the same buffer; scratch (optional) serves the
    // copy that then needs.
    static bool DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1(char* out, int allocated, int outPitch,
                                                                const char* in, int filled, int width, int height,
                                                                bool flip, QemCore::Blob* scratch);

    // The key code text of 16 characters of a film edge field, and back.
    static void ReadKeyCode(const unsigned char* edge, const unsigned char* format, char* text);
    static void WriteKeyCode(const char* text, unsigned char* edge);

    // "[DPX-FILEFORMAT]": "model=<name>" and "inputdevicename=reelname".
    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
    static void ResetSettings();
    // "QEM " and the model name ("QEM Moravent" by default).
    static const char* ModelText();
    static bool ReelNameAsDevice();

    char mKeyCode[17] = {};  // film key code text of the last header read, or to write
    int mEolMode = 0;

private:
    // The prepared header: 4096 bytes at a 4096-byte boundary inside the
    // object; the first 2048 hold the DPX header CreateHeader made.
    alignas(4096) char mBuffer[4096];
    char mInputDeviceName[33] = {};
};

// The module's descriptor (row "dpx").
const OmekFormatModule& OmekDpxFormat();
