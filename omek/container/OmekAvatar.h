// OmekAvatar: the clip proxy. It reads and writes no file itself: every clip
// operation becomes a text command to an avatar process, a separate program
// that owns the real clip. Frames and audio travel through a named
// shared-memory block when the avatar process is reached through a local
// pipe, and on the command connection (after the command for writes, on a
// "suck" request for reads) when it is reached over TCP.
//
// Kinds and addresses:
//   0 Default    local pipe "//./pipe/omekAvatar<number + 1>"
//   1 R3d        local pipe "//./pipe/omekAvatar64" (R3D clips)
//   2 Icc        local pipe "//./pipe/omekAvatarIcc"
//   3 MxfAmt     "tcp:<[AMT] server>:<start port + OMEKSERVER - 1>"
//   4 Dedicated  an avatar process started for this proxy from the program
//                folder, reached at "tcp:127.0.0.1:<port>"
//
// Connections and shared-memory blocks are scarce: all proxies of the
// process share one pool of 42 slots (ThePool). A proxy claims a slot for
// each operation; when another proxy took its slot meanwhile it reconnects
// and replays its "open" command first. A writing proxy keeps its slot.
//
// One operation of a proxy runs at a time (an operation lock of the proxy);
// different proxies run in parallel on their own slots.
#pragma once

#include "omek/client/OmekClient.h"
#include "omek/client/OmekIpcShm.h"
#include "omek/container/OmekAvatarReply.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"
#include "qemcore/Stash2.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace OmekIpc {

// The command connection of a pool slot: an engine-protocol client whose
// transport can be replaced.
class Client : public OmekClient {
public:
    // Write, then the reply up to the prompt; false on a failed write or an
    // error reply.
    bool Aloha(const char* command);
    // A new transport for address in place of the old one; true when one
    // was made (connected or not).
    bool Reopen(const std::string& address);
    bool IsValid() const { return OmekClientBase::IsValid(); }
    // Drops the transport (closes the connection).
    void Drop() { SetIo(nullptr); }
};

struct ScantResources_t {
    Client mClient;
    Shm mShm;
};

using Stash = QemCore::Stash2<ScantResources_t>;

}  // namespace OmekIpc

class OmekAvatar : public OmekIoExProp, public OmekIpc::Stash::Token2 {
public:
    enum Kind { Default = 0, R3d = 1, Icc = 2, MxfAmt = 3, Dedicated = 4 };
    static constexpr int kPoolSlots = 42;
    static const int mOmekServerSpecificPort[8];

    explicit OmekAvatar(int kind = Default, int number = 0);
    ~OmekAvatar() override;

    // The pool of connection and shared-memory slots of the process.
    static OmekIpc::Stash& ThePool();
    // The address of an avatar process of that kind and number.
    static std::string CreatePipeName(int kind, int number);
    // The avatar program a dedicated proxy starts: an absolute path; by
    // default "omekAvatar" in this program's folder (never the working
    // directory).
    static void SetAvatarProgram(const std::string& path);
    static std::string GetAvatarProgram();
    // How long a dedicated proxy waits for its avatar process: tries x
    // interval (40 x 25 ms by default).
    static void SetAttachWait(int tries, int intervalMs);
    // The number of avatar processes proxies are spread over (0 is taken as
    // 1: every proxy uses number 0).
    static void SetProcessCount(int count);

    int Kind() const { return mSelf; }
    const std::string& Address() const { return mAddress; }
    bool ClientIsLocal() const { return mClientIsLocal; }
    int ChildProcess() const { return mChild; }
    const std::string& ReopenCommand() const { return mReopenCommand; }

    bool SpawnProcess(std::string& address);
    bool TrapProcess();

    // Clip operations.
    int GetX() override { return mStoredX; }
    int GetY() override { return mStoredY; }
    int GetMaxPasses() override { return mMaxPasses; }
    int GetAudioMaxPasses() override { return mAudioMaxPasses; }
    void SetExtensionHeader(const void* data, int size) override;
    bool CreateSequence(const char* name, const char* options) override;
    bool CreateSequence(const char* name, int start, int count, int x, int y, const char* options) override;
    bool OpenSequenceEx(const char* name, double start, double count, const char* options, bool quick) override;
    int FrameDiskSize() override { return static_cast<int>(mFrameDiskSize); }
    bool CheckFreeDiskSpaceSpecific(const char* options, char* out, int allocated, int* filled) override;
    bool GatherLogsSpecific(const char* fileName, OmekGatherLogsProgress progress, void* context) override;
    // Internal images (16-bit RGBA, 8 bytes per pixel) of the proxy's own
    // clip: name and options must be null.
    bool LoadImage(const char* name, const char* options, int frame, char* extBuffer, int extAllocated,
                   int* extFilled, char* pRgba, int allocated, int* x, int* y, QemCore::Blob& temp) override;
    bool SaveImage(const char* name, const char* options, int frame, const char* extBuffer, int extLength,
                   const char* pRgba, int allocated, int width, int height, QemCore::Blob& temp) override;
    const char* GetTypeKey() override { return mSelf == R3d ? "R3D" : "???"; }
    const char* GetFormatDescription(bool wanted) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    using OmekIo::PutFrame;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    bool EndWriting() override;
    bool SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                         int size) override;
    // Sends one audio edit unit (edit unit number first; second is not
    // read) with its layout to the avatar's clip.
    bool PutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int first, int second) override;
    bool SetExtensionHeaderBuffer(void* buffer, int allocated, int* filled) override;
    bool GetQemExtensionHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override { return true; }
    bool CookImage(char* image, int size, int width, int height, QemCore::Blob& scratch) override;
    bool ScanClipSpecific(const char* parameters, char* out, int allocated, int* filled) override;

    // Re-opens the slot's connection when the slot was taken over (replaying
    // the open command).
    bool UpdateStashToken(bool coherent) override;

    // The shared block of the slot the proxy holds, for callers that read
    // straight into it (valid while no other operation of the proxy runs).
    char* SharedBlock(int size);

private:
    struct Held;
    bool OpenShm(OmekIpc::ScantResources_t& r, const char* buffer, int size);
    bool SendBufferData(OmekIpc::ScantResources_t& r, int size, const char* data);
    bool ReceiveBufferData(OmekIpc::ScantResources_t& r, int size, char* data);
    bool GetClipProps(OmekIpc::Client& client, const std::string& command);
    bool GetBufferProps(OmekIpc::Client& client, const std::string& command, OmekAvatarReply& reply,
                        void* ext, int extCapacity, int* extFilled);
    void ApplyClipProps(const OmekAvatarReply& reply);
    bool ReadText(OmekIpc::Client& client, const std::string& command, char* out, int allocated, int* filled,
                  bool terminate);
    // The name without its ":Avatar<digit>:" prefix, trigraph-escaped.
    bool EscapedName(const char* name, std::string& out);
    bool OptionsMaySend(const char* options);
    std::string ShmArguments(OmekIpc::ScantResources_t& r) const;

    int mSelf;
    std::string mAddress;
    std::string mReopenCommand;
    int mChild = -1;
    std::recursive_mutex mOperationLock;
    std::recursive_mutex mProxyLock;
    OmekIpc::Stash::Token2::Locker* mWriteLock = nullptr;
    bool mStashLogWriteIndication = false;
    bool mClientIsLocal = true;
    bool mWriting = false;
    int mDecodeMode = 1;
    const void* mExtension = nullptr;
    int mExtensionSize = 0;
    void* mExtBuffer = nullptr;
    int mExtCapacity = 0;
    int* mExtFilled = nullptr;
    int mOutputAudioChannel = -1;
    int mStoredX = -1;
    int mStoredY = -1;
    std::int64_t mFrameDiskSize = 0;
    int mMaxPasses = -1;
    int mAudioMaxPasses = -1;
    std::string mFormatType;
};

// The module's descriptor (row "avatar").
const OmekFormatModule& OmekAvatarFormat();
