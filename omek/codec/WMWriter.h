// WMWriter: writes one Windows Media file (WMV video with WMA or PCM audio)
// through the Windows Media format library (platform/sdk/wmf). The clip
// module describes its streams in the input stream list, then Init turns the
// clip options into codec settings, builds a version 9 profile with one
// stream per record, creates the writer and its file sink and matches the
// writer's inputs to the records; every frame or audio block is then one
// sample with a time stamp and, for video, a timecode extension. Multi-pass
// video runs the library's preprocessing pass before the writing pass.
// Finish ends the file; destruction finishes a file not ended.
#pragma once

#include "platform/sdk/wmf/WMFormatSdk.h"

#include <cstdint>
#include <vector>

// One stream of the file, filled by the clip module except where noted.
struct WMWriterInputStream {
    std::int32_t width = 0, height = 0;
    std::int32_t streamWidth = 0, streamHeight = 0;
    std::int32_t bitsPerPixel = 0;
    std::int32_t pixelType = 0;
    std::int32_t firstChannel = 0;  // audio: the clip channel the stream starts with
    std::uint8_t video = 0;
    std::uint8_t multiPass = 0;
    std::uint8_t audioWithVideo = 0;  // time stamps follow the video frame rate
    WMGUID majorType{};
    std::uint16_t streamIndex = 0;  // set by the writer: position in the profile
    std::uint16_t audioBits = 0;
    std::int32_t maxPasses = 0;     // set by the writer
    std::int32_t inputNumber = 0;   // set by the writer
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::int32_t samplesWritten = 0;
    std::int32_t blockAlign = 0;
    std::int32_t bytesPerSecond = 0;
    std::int32_t samplesInPass = 0;
    std::int32_t framesPerPass = 0;
    std::int32_t passCounter = 0;
    std::uint64_t audioSamplesWritten = 0;
    double frameRate = 0;
};

class WMWriter : public WMStatusCallback {
public:
    WMWriter();
    ~WMWriter() override;
    WMWriter(const WMWriter&) = delete;
    WMWriter& operator=(const WMWriter&) = delete;

    // The status callback ignores every status.
    HRESULT OnStatus(int status, HRESULT result, int type, const void* value, void* context) override;

    // 0 on success; 1 for a missing option string, a failed configuration
    // or file name; else the library's code of the step that failed.
    HRESULT Init(const char* fileName, const char* options);
    std::vector<WMWriterInputStream>* GetInputStreamListPointer() { return &mInputs; }

    // One sample for the record's input; 0 on success, else the library's
    // code (E_FAIL before Init).
    HRESULT AppendNewFrame(const std::uint8_t* data, std::uint32_t size, WMWriterInputStream* record);
    HRESULT DoPreprocessing(const std::uint8_t* data, std::uint32_t size, WMWriterInputStream* record);
    // Ends the file (the encoders drained, the trailer written, the file
    // closed): 0 on success or when no writing began, else the library's
    // code. Once: later calls give the first result.
    HRESULT Finish();

    // Timecode word and user bits of the next video sample (-1: none, the
    // writer then stamps the timecode of the frames written).
    int mVideoTimeCode = -1;
    int mVideoUserBits = -1;

    // Settings Init read (for the tests).
    struct Settings {
        bool videoCompressed = true;
        int videoCodecIndex = -1;
        std::uint32_t averageBitRate = 0;
        std::uint32_t keyFrameInterval = 0;  // seconds
        int encodingMode = -1;
        int passesUsed = 1;
        std::uint32_t vbrQuality = 0, vbrPeakBitRate = 0, vbrPeakBuffer = 0;
        std::int32_t videoQuality = -1;
        int uncompressedFormat = 0;
        int aspectX = 0, aspectY = 0;
        bool audioCompressed = true;
        bool audioVbr = false;
        int audioCodecIndex = -1, audioFormatIndex = 0;
        int audioPasses = 1;
        int pcmRate = 48000, pcmChannels = 2, pcmBits = 16;
    };
    const Settings& GetSettings() const { return mSettings; }

    // 100-nanosecond frame duration of a frame rate: 29.97 gives
    // 333666.67, 25 gives 400000.
    static double FrameDuration(double frameRate);

    static const int kInputLimit = 9;

private:
    HRESULT GetCodecConfiguration(const char* options);
    HRESULT CreateStreams();
    HRESULT CreateVideoStream(WMStreamConfig* stream, const WMWriterInputStream& record);
    HRESULT ConfigureInputs();
    HRESULT SetHeaderAttributes(std::uint16_t streamIndex);
    HRESULT AppendFrameFirstTime(const std::uint8_t* data, std::uint32_t size, WMWriterInputStream* record);
    HRESULT AppendFrameUsual(const std::uint8_t* data, std::uint32_t size, WMWriterInputStream* record);
    HRESULT DoPreprocessingFirstTime(const std::uint8_t* data, std::uint32_t size, WMWriterInputStream* record);
    HRESULT DoPreprocessingAsUsual(const std::uint8_t* data, std::uint32_t size, WMWriterInputStream* record);
    // A sample of size bytes from data with the timecode extension (video
    // with a timecode); null on failure with *result set.
    WMBuffer* MakeSample(const std::uint8_t* data, std::uint32_t size, bool video, int timecode, int userBits,
                         HRESULT* result, const char* where);
    std::uint64_t SampleTime(const WMWriterInputStream& record) const;

    Settings mSettings;
    int mAppendState[kInputLimit] = {};
    int mPreprocessState[kInputLimit] = {};
    bool mWriterReady = false;
    bool mWritingBegun = false;
    bool mFinished = false;
    HRESULT mFinishResult = S_OK;
    int mVideoStreamCount = 0;
    int mAudioStreamCount = 0;
    std::vector<WMWriterInputStream> mInputs;

    WMProfileManager* mpProfileManager = nullptr;
    WMProfile* mpProfile = nullptr;
    WMWriterObject* mpWriter = nullptr;  // with its preprocess, advanced and header interfaces
    WMWriterFileSink* mpFileSink = nullptr;
};
