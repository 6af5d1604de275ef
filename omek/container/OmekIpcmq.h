// OmekIpcmq (type "ipcmq", key "IPCMQ"): a clip that is only written. Each
// video frame and each block of audio samples put into it is packed, behind
// a 2209-byte header that describes the picture and the sound, into a
// message of a shared-memory message queue (ipcmq::MessageQueue) that
// another process of the machine reads. One message carries at most one
// frame and one audio block; the option "essence" (1 video, 2 audio, 3 both)
// says what a message carries before it is sent. Destroying the clip sends
// a closing message that begins with "MRET".
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "qemcore/ipcmq/MessageQueue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OmekIpcmq : public OmekIo {
public:
    // Bytes of the message header; the essence follows it.
    static constexpr int kHeaderSize = 2209;
    static constexpr std::uint32_t kMagic = 0x414F4D32;  // "2MOA" little-endian
    static constexpr std::uint32_t kDefaultMessageSize = 41604224;
    static constexpr std::uint32_t kMessages = 8;

    OmekIpcmq();
    ~OmekIpcmq() override;

    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override { return "IPCMQ"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    // The clip cannot be read.
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    // The first filled bytes of buffer are the frame.
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    using OmekIo::PutFrame;
    bool SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                         int size) override;
    // Creates the queue from the options.
    bool CreateHeader() override;

    const std::string& QueueName() const { return mQueueName; }

    // The header of the message being filled.
    struct Header {
        std::uint32_t magic = kMagic;
        std::int32_t used = 0;
        std::int32_t videoFilled = 0;
        std::int32_t videoOffset = 0;
        std::int32_t eye = 0;
        std::int32_t reserved = 0;
        char device[1024] = {};
        char jack[1024] = {};
        std::int32_t pixel = 0;
        std::int32_t matrix = 0;
        std::int32_t fieldMode = 0;
        std::int32_t dominance = 0;
        std::int32_t range = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t aspectX = 0;
        std::int32_t aspectY = 0;
        std::int32_t pitch = 0;
        std::uint8_t bottomUp = 0;
        std::int32_t audioFilled = 0;
        std::int32_t audioOffset = 0;
        double rate = 0;
        std::int32_t channels = 0;
        std::int32_t bits = 0;
        std::int32_t containerBits = 0;

        // Writes the kHeaderSize bytes of the message layout.
        void Serialize(unsigned char* out) const;
    };

private:
    ipcmq::MessagePtr GetFreeMessageForTransfer();
    // Sends mNext with the header in front; false (message dropped) when
    // the queue is full.
    bool Send();
    void FillPictureFacts();
    void DrawTestOverlay(char* picture, int filled);

    std::shared_ptr<ipcmq::MessageQueue> mIpcmq;
    std::shared_ptr<ipcmq::MessageQueue> mGC;
    ipcmq::MessagePtr mNext;
    Header mHeader;
    char mDevice[1024] = {};
    char mJack[1024] = {};
    std::string mQueueName;
    std::int64_t mFramesPut = 0;
    std::vector<int> mOverlaySamples;  // audio of the message, kept for the test overlay
};

// The module's descriptor (row "ipcmq").
const OmekFormatModule& OmekIpcmqFormat();
