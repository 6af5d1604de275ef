// OmekMxf: digital-cinema track files (type "mxf", key "MXF"): one essence
// track per file, read and written through our asdcplib layer. A picture
// clip delivers and takes each JPEG 2000 frame as its codestream (a
// stereoscopic track alternates left and right eye); an audio clip (option
// "audio" making it audio-only) delivers and takes 32-bit interleaved
// samples of a 24-bit PCM track. The option "key" (32 hexadecimal digits)
// encrypts what is written, with HMAC integrity values, and decrypts what
// is read; "keyid" and "assetid" set those identifiers. A track file is
// complete when its writing ends (EndWriting, or the destruction of a clip
// whose writing was not ended). All file access goes through the
// track-file readers and writers, so the base class opens no file. A file
// it refuses goes through the MXF readers of the FreeMxf module when it
// has no audio tracks, else through the audio retry and then the FreeMxf
// reader (the descriptor's otherReaders and audioRetryType).
// Its settings section "[MXF-FILEFORMAT]" of the media library's
// configuration files (OmekIo::Config): the line "model=<name>" sets the
// product name written into track files and by which this product's own
// OP1a files are recognised on reading (default "Moravent").
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"

#include <memory>
#include <string>

class MxfImp;

class OmekMxf : public OmekIoExProp {
public:
    OmekMxf();
    ~OmekMxf() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
    // The configured product name ("model=").
    static std::string ProductName();
    static void SetProductName(const std::string& name);

    const char* GetTypeKey() override { return "MXF"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool SupportedAudioFrequencies(const int** list, int* count) override;
    int FrameDiskSize() override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    bool CreateHeader() override;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    // Samples go to the clip's save position, which each call advances.
    bool SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                         int size) override;
    // Finishes the track file being written (its last sound edit unit,
    // index, footer and final header on the disk); false, with the clip's
    // error message saying why, when a write of the file failed, now or
    // before. Without a file being written: the base's answer.
    bool EndWriting() override;

    // Timed text: the document, its ancillary resources by id (32 hexadecimal
    // digits, dashes and "urn:uuid:" allowed) and PNG images as 32-bit BMP.
    bool GetTimedTextResource(std::string& document) override;
    bool GetAncillaryResource(void* out, unsigned* filled, int allocated, const char* id) override;
    bool GetSubtitleResource(void* out, unsigned* filled, int allocated, const char* id);
    // Opens the timed-text file at path (frame 0 alone, with options) and
    // reads its resource id into buffer (capacity bytes), setting size; the
    // clip is closed again. Effects read their subtitle byte files so.
    static bool ReadSubtitleResource(const char* path, const char* options, const char* id, char* buffer, int& size,
                                     int capacity);
    bool GetSubtitleImageAsBmp32(void* out, unsigned* filled, int allocated, const char* id) override;
    // Writing (option "subtitle"): the document, once.
    bool PutSubtitleString(const char* document) override;
    // Dolby Atmos frames, stored and delivered as they are (option "atmos"
    // when writing; reading opens an Atmos track with "audio=1").
    bool PutAtmosFrame(const void* buffer, int allocated, int filled) override;
    bool GetAtmosFrame(void* buffer, int allocated, int* filled) override;

    // Light decoding: an audio-only clip.
    bool IsLightDecode() const { return mHasAudio && !mHasVideo; }
    bool IsEncrypted() const;
    const unsigned char* GetKeyId() const;
    const unsigned char* GetAssetId() const;

    // Facts of the opened track.
    bool mHasSubtitle = false;
    bool mHasAtmos = false;      // option "atmos" or found on open
    bool mAtmosTrack = false;    // the opened file is an Atmos track
    bool mForceOp1a = false;     // option "force_op1a"
    int mVideoTrackCount = 0;
    int mTimedTextTrackCount = 0;
    bool mFrameEncoded = false;  // the last frame delivered is compressed essence
    std::int64_t mEncryptedSourceLength = -1;
    std::int64_t mPlaintextOffset = -1;
    int mColorRange = 0;  // 1 full, 2 legal; 0 unknown
    std::int64_t mSaveFrame = 0;  // sample position of the next SaveAudioFrames block

private:
    friend class MxfImp;
    bool Refuse(const char* method, const char* text, const char* message, int bits);
    // A write of the track file failed in method: logged, and the layer's
    // failure becomes the clip's error message. Always false.
    bool RefuseWrite(const char* method, const char* text);

    bool mWritingEnded = false;  // EndWriting finished the track file being written
    bool mEndFailed = false;     // the end of writing failed: later ends fail too

    std::unique_ptr<MxfImp> mpImp;
};

// The module's descriptor (row "mxf").
const OmekFormatModule& OmekMxfFormat();
