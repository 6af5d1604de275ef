// OmekR3D: the RED R3D camera clip reader (rows "r3d"/"red1", type key
// "R3D"). Every access to the clip goes through the R3D decoder kit
// (platform/sdk/r3d); the module never reads the file itself. It delivers
// the compressed REDCODE frame (pixel type 130, which the image import
// decodes through OmekR3DCodec::ImportRedcode) or a frame the kit decodes
// as 16-bit RGB (pixel type 25) at the decode mode's resolution, the clip's
// audio, and the camera metadata as properties.
//
// Open kit clips are expensive, so the module does not own one: a
// process-wide pool of 200 kit clips is shared by every OmekR3D through
// tokens. A clip whose slot was taken over by another reopens its file on
// its next access. A process-wide decode lock serialises every kit call; it
// is taken before the pool's lock.
//
// Its settings section "[R3D-FILEFORMAT]" of the media library's
// configuration files: "indexcheck", "opentimeout", "cleardecodeconfig",
// "mlpixellimit" and decode-configuration entries.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"
#include "platform/sdk/r3d/R3DSDK.h"
#include "qemcore/Blob.h"
#include "qemcore/Stash2.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class OmekR3D : public OmekIoExProp {
public:
    using Pool = QemCore::Stash2<R3DSDK::Clip>;

    OmekR3D();
    ~OmekR3D() override;

    int GetX() override { return mStoredX; }
    int GetY() override { return mStoredY; }
    const char* GetTypeKey() override { return "R3D"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool IsRealtimeCapable() override { return false; }
    // The kit clip's facts for the frame mOpenFrameId + mClipStart; the
    // header arguments are not used.
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    using OmekIo::PutFrame;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    bool SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                         int size) override;
    bool CreateHeader() override;

    // 1 full, 2 half premium, 3 half good, 4 quarter, 5 eighth resolution;
    // any other value counts as 1.
    void SetDecodeMode(int mode) { mDecodeMode = mode; }
    int GetDecodeMode() const { return mDecodeMode; }

    bool R3dOpen(bool* opened, R3DSDK::Clip* clip);
    bool R3dUpdateMetaData(R3DSDK::Clip* clip);
    bool UpdateStashToken(bool relocked);

    // The digits of text from its end, into 4-bit groups from the least
    // significant up ("01:00:00:00" gives 0x01000000); null gives 0.
    static std::uint32_t TimecodeTextToBcd(const char* text);
    static double BcdTimecodeToSeconds(std::uint32_t bcd, double rate);
    // The index check: the file's last 128 KiB hold an "REOx" block. The
    // span-set form also checks the numbered siblings of a "_001.R3D" name.
    static bool ProactiveSanityCheck(std::string& reason, const char* path, QemCore::Blob& blob);
    static bool ProactiveSanityCheck(std::string& reason, const char* path);
    // The check as the content system's preview loading applies it: files
    // ending in ".R3D" when "indexcheck" is on; refused() when a reason was
    // found.
    class IndexCheck {
    public:
        explicit IndexCheck(const char* path);
        bool refused() const { return !mReason.empty(); }
        const std::string& reason() const { return mReason; }

    private:
        std::string mReason;
    };

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
    static void ResetSettings();
    // The decode-configuration entries the configuration files gave, each
    // the groups of digits of its line from the end, sorted by the first.
    static std::vector<std::vector<long long>> DecodeConfig();
    // The process is the clip-proxy program (then the registry makes
    // OmekR3D clips, otherwise clip proxies).
    static void SetClipProxyProgram(bool on);
    static bool IsClipProxyProgram();
    // The process-wide pool of kit clips and the decode lock.
    static Pool& ThePool();
    static std::recursive_mutex& DecodeLock();

    int mVideoTrackCount = 0;
    std::int64_t mAbsoluteTimeReference = -1;  // audio samples
    std::int64_t mEdgeTimeReference = -1;

private:
    class Token : public Pool::Token2 {
    public:
        explicit Token(OmekR3D& owner) : Pool::Token2(ThePool()), mOwner(owner) {}
        bool UpdateStashToken(bool relocked) override { return mOwner.UpdateStashToken(relocked); }

    private:
        OmekR3D& mOwner;
    };

    bool SelectSettings(R3DSDK::Clip* clip, R3DSDK::ImageProcessingSettings& settings,
                        R3DSDK::ImageProcessingSettings** selected);

    Token mToken;
    int mDecodeMode = 1;
    bool mSdkDecoding = false;
    int mStoredX = -1;
    int mStoredY = -1;
    QemCore::Blob mAudioBuffer;
};

// The module's descriptor (row "r3d").
const OmekFormatModule& OmekR3DFormat();
