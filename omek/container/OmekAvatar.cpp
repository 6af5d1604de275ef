#include "omek/container/OmekAvatar.h"

#include "omek/avid/OmekMxfAmtConfig.h"
#include "omek/client/OmekClientIo.h"
#include "omek/io/OmekSound.h"
#include "platform/os/KnownFolders.h"
#include "platform/os/LocalPipe.h"
#include "platform/os/Process.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"
#include "qemcore/TextCut.h"
#include "qemcore/Trigraph.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#define OMEK_AVATAR_SOURCE "vrel/omek/omek_avatar: "
#define AVATAR_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_AVATAR_SOURCE text)
#define AVATAR_TRACE(text) GlobalOmekLog.Log(OmekLogTrace, __LINE__, OMEK_AVATAR_SOURCE text)

namespace {

constexpr int kChunk = 0x1E00000;  // raw transfers travel in messages of at most 30 MiB

std::mutex gSettingsLock;
std::string gAvatarProgram;
int gAttachTries = 40;
int gAttachIntervalMs = 25;
std::atomic<int> gProcessCount{0};

std::mutex gPortLock;
std::uint16_t gPortCounter = 0;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char stack[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(stack, sizeof stack, format, args);
    va_end(args);
    if (n < 0)
        return std::string();
    if (static_cast<std::size_t>(n) < sizeof stack)
        return std::string(stack, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(&out[0], out.size(), format, args);
    va_end(args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool IsTcpAddress(const std::string& address)
{
    return address.compare(0, 4, "tcp:") == 0;
}

// The server number "OMEKSERVER" as atoi reads it; set = false when unset.
int ServerNumber(bool* set)
{
    const char* value = std::getenv("OMEKSERVER");
    *set = value != nullptr;
    return value ? std::atoi(value) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// OmekIpc::Client

bool OmekIpc::Client::Aloha(const char* command)
{
    if (!Write(command, static_cast<int>(std::strlen(command)))) {
        AVATAR_ERROR("OmekIpc::Client::Aloha - OmekClient::Write() failed");
        return false;
    }
    return Prompt(nullptr);
}

bool OmekIpc::Client::Reopen(const std::string& address)
{
    if (!IsTcpAddress(address) && !qemos::PipeIsPrivate(address)) {
        // A pipe socket that another user made, or that others may use, is
        // no avatar process of ours.
        SetIo(nullptr);
        AVATAR_ERROR("OmekIpc::Client::Reopen - avatar pipe missing or not private");
        return false;
    }
    std::unique_ptr<OmekClientIo> io = OmekClientIo::Factory(address.c_str(), false);
    const bool made = io != nullptr;
    SetIo(std::move(io));
    return made;
}

// ---------------------------------------------------------------------------
// Pool, settings and addresses

const int OmekAvatar::mOmekServerSpecificPort[8] = {12000, 12100, 12200, 12300, 12400, 12500, 12600, 12700};

OmekIpc::Stash& OmekAvatar::ThePool()
{
    static OmekIpc::Stash pool(kPoolSlots, OMEK_AVATAR_SOURCE "QemCore::Stash2<struct OmekIpc::ScantResources_t>",
                               [] { return std::unique_ptr<OmekIpc::ScantResources_t>(new OmekIpc::ScantResources_t); });
    return pool;
}

void OmekAvatar::SetAvatarProgram(const std::string& path)
{
    std::lock_guard<std::mutex> hold(gSettingsLock);
    gAvatarProgram = path;
}

std::string OmekAvatar::GetAvatarProgram()
{
    std::lock_guard<std::mutex> hold(gSettingsLock);
    if (!gAvatarProgram.empty())
        return gAvatarProgram;
    const std::string folder = qemos::ProgramFolder();
    return folder.empty() ? std::string() : folder + "/omekAvatar";
}

void OmekAvatar::SetAttachWait(int tries, int intervalMs)
{
    std::lock_guard<std::mutex> hold(gSettingsLock);
    gAttachTries = tries > 0 ? tries : 1;
    gAttachIntervalMs = intervalMs >= 0 ? intervalMs : 0;
}

void OmekAvatar::SetProcessCount(int count)
{
    gProcessCount = count;
}

std::string OmekAvatar::CreatePipeName(int kind, int number)
{
    if (kind == MxfAmt) {
        bool set = false;
        const int n = ServerNumber(&set);
        int server = n;
        if (!set) {
            AVATAR_ERROR("OmekAvatar::CreatePipeName - Card number environment variable not set: Assuming 1!");
            server = 1;
        } else if (n <= 0) {
            AVATAR_ERROR("OmekAvatar::CreatePipeName - CreatePipeName(): environment variable OMEKSERVER must be "
                         "positive!");
        } else if (n > 32) {
            AVATAR_ERROR("OmekAvatar::CreatePipeName - CreatePipeName(): environment variable OMEKSERVER may not be "
                         "larger than 32!");
        } else {
            GlobalOmekLog.Logf(OmekLogTrace, n,
                               OMEK_AVATAR_SOURCE "CreatePipeName(): Read environment variable OMEKSERVER: %d", n);
        }
        return "tcp:" + GlobalMxfAmtServerIp + ":" + std::to_string(GlobalMxfAmtStartPort + server - 1);
    }
    if (kind == Icc)
        return "//./pipe/omekAvatarIcc";
    if (kind == R3d && number <= 0)
        return "//./pipe/omekAvatar64";
    return "//./pipe/omekAvatar" + std::to_string(number + 1);
}

// ---------------------------------------------------------------------------
// Construction, processes and destruction

OmekAvatar::OmekAvatar(int kind, int number) : OmekIpc::Stash::Token2(ThePool()), mSelf(kind)
{
    const int count = gProcessCount > 0 ? gProcessCount.load() : 1;  // never a modulo by 0
    number = number % count;
    mAddress = CreatePipeName(kind, number);
    mStoredX = mX;
    mStoredY = mY;
    mIsVirtual = true;
    OmekIpc::Client probe;
    if (kind == Dedicated) {
        int tries = 0, interval = 0;
        {
            std::lock_guard<std::mutex> hold(gSettingsLock);
            tries = gAttachTries;
            interval = gAttachIntervalMs;
        }
        for (int spawn = 0; spawn < 6; ++spawn) {
            std::string address;
            if (!SpawnProcess(address)) {
                AVATAR_ERROR("OmekAvatar::OmekAvatar - SpawnProcess() failed");
                continue;
            }
            mAddress = address;
            GlobalOmekLog.Logf(OmekLogTrace, mChild, OMEK_AVATAR_SOURCE "OmekAvatar::OmekAvatar - avatar at '%s'",
                               mAddress.c_str());
            bool connected = false;
            int attempt = 0;
            for (attempt = 1; attempt <= tries; ++attempt) {
                if (probe.Reopen(mAddress) && probe.IsValid()) {
                    connected = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(interval));
            }
            if (connected) {
                GlobalOmekLog.Logf(OmekLogTrace, attempt,
                                   OMEK_AVATAR_SOURCE "OmekAvatar::OmekAvatar - attached to dedicated avatar process "
                                                      "via pipe '%s' after %d attempts/%d ms\n",
                                   mAddress.c_str(), attempt, attempt * interval);
                break;
            }
            GlobalOmekLog.Logf(OmekLogTrace, tries,
                               OMEK_AVATAR_SOURCE "OmekAvatar::OmekAvatar - failed to connect to child process via "
                                                  "pipe '%s' after %d attempts/%d ms\n",
                               mAddress.c_str(), tries, tries * interval);
            TrapProcess();
        }
    } else {
        probe.Reopen(mAddress);
    }
    mClientIsLocal = probe.IsValid() ? probe.IsLocal() : !IsTcpAddress(mAddress);
    mHasAudio = true;
    mHasVideo = true;
    // The probe's connection closes here: all later traffic uses pool slots.
}

OmekAvatar::~OmekAvatar()
{
    {
        std::lock_guard<std::recursive_mutex> op(mOperationLock);
        if (mSelf == Dedicated && mChild > 0) {
            Locker locker(*this);
            OmekIpc::ScantResources_t* r = locker.Get();
            if (!r || !r->mClient.IsValid() || !r->mClient.Aloha("#COMMAND=deleteclip"))
                AVATAR_ERROR("OmekAvatar::~OmekAvatar - !DeleteClip()");
        }
        delete mWriteLock;
        mWriteLock = nullptr;
        if (Relock()) {
            if (OmekIpc::ScantResources_t* r = GetStuff()) {
                r->mClient.Drop();
                r->mShm.Close();
            }
        }
        Release();
    }
    if (mSelf == Dedicated)
        TrapProcess();
}

bool OmekAvatar::SpawnProcess(std::string& address)
{
    address.clear();
    if (mSelf != Dedicated) {
        AVATAR_ERROR("OmekAvatar::SpawnProcess - mSelf != OmekAvatar::Dedicated");
        return false;
    }
    bool set = false;
    int server = ServerNumber(&set);
    if (!set || server == 0)
        server = 1;
    if (server < 1 || server > 8) {
        AVATAR_ERROR("OmekAvatar::SpawnProcess - server < 1 || server > sizeof(OmekAvatar::mOmekServerSpecificPort) "
                     "/ sizeof(OmekAvatar::mOmekServerSpecificPort[ 0 ])");
        return false;
    }
    int port = 0;
    {
        std::lock_guard<std::mutex> hold(gPortLock);
        const int k = gPortCounter;
        gPortCounter = static_cast<std::uint16_t>((k + 1) % 8);
        port = mOmekServerSpecificPort[server - 1] + k;
    }
    GlobalOmekLog.Logf(OmekLogTrace, port, OMEK_AVATAR_SOURCE "OmekAvatar::SpawnProcess - entering (port %d)", port);
    // The program comes from its installed folder, never from the working
    // directory; the port reaches the child in its own environment only.
    const std::string program = GetAvatarProgram();
    bool started = false;
    if (program.empty() || program[0] != '/' || !qemos::IsExecutableFile(program)) {
        AVATAR_ERROR("OmekAvatar::SpawnProcess - avatar program not found");
    } else {
        int pid = -1;
        const int error = qemos::SpawnProcessWithEnv(
            program, {program, "-i", "127.0.0.1", "-p", std::to_string(port)}, {"OMEKAVATAR=" + std::to_string(port)},
            pid);
        if (error != 0) {
            GlobalOmekLog.Logf(OmekLogTrace, error,
                               OMEK_AVATAR_SOURCE "OmekAvatar::SpawnProcess - CreateProcess() failed (%d)", error);
        } else {
            mChild = pid;
            address = Format("tcp:127.0.0.1:%d", port);
            started = true;
        }
    }
    GlobalOmekLog.Logf(OmekLogTrace, started, OMEK_AVATAR_SOURCE "OmekAvatar::SpawnProcess - leaving with result %d",
                       started ? 1 : 0);
    return started;
}

bool OmekAvatar::TrapProcess()
{
    AVATAR_TRACE("OmekAvatar::TrapProcess - entering");
    bool ok = true;
    if (mChild > 0) {
        AVATAR_TRACE("OmekAvatar::TrapProcess - terminating process...");
        const int error = qemos::TerminateProcess(mChild, 2000);
        if (error != 0 && error != ECHILD) {
            GlobalOmekLog.Logf(OmekLogTrace, error,
                               OMEK_AVATAR_SOURCE "OmekAvatar::TrapProcess - WaitForSingleObject() failed (%d)", error);
            if (error == ETIMEDOUT)
                qemos::ReapProcessLater(mChild);
            ok = false;
        }
        AVATAR_TRACE("OmekAvatar::TrapProcess - closing handles...");
        mChild = -1;
    }
    AVATAR_TRACE("OmekAvatar::TrapProcess - leaving...");
    return ok;
}

bool OmekAvatar::UpdateStashToken(bool coherent)
{
    if (coherent) {
        AVATAR_TRACE("OmekAvatar::UpdateStashToken - coherent");
        return true;
    }
    AVATAR_TRACE("OmekAvatar::UpdateStashToken - !coherent");
    if (mStashLogWriteIndication)
        AVATAR_ERROR("OmekAvatar::UpdateStashToken - mStashLogWriteIndication");
    OmekIpc::ScantResources_t* r = GetStuff();
    if (!r) {
        AVATAR_ERROR("OmekAvatar::UpdateStashToken - !p_scant");
        return false;
    }
    if (!r->mClient.Reopen(mAddress)) {
        AVATAR_ERROR("OmekAvatar::UpdateStashToken - OmekIpc::Client::Reopen() failed");
        return false;
    }
    if (r->mShm.GetBuffer<void>() && !r->mShm.Close()) {
        AVATAR_ERROR("OmekAvatar::UpdateStashToken - OmekIpc::Shm::Close() failed");
        return false;
    }
    if (!mReopenCommand.empty() && !r->mClient.Aloha(mReopenCommand.c_str())) {
        AVATAR_ERROR("OmekAvatar::UpdateStashToken - OmekIpc::Client::Aloha() failed");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Slots, shared memory and raw transfers

// The proxy's operation: its lock, a claim of its pool slot and the slot's
// resources (null when no usable slot).
struct OmekAvatar::Held {
    Held(OmekAvatar& proxy, const char* where) : op(proxy.mOperationLock), locker(proxy)
    {
        r = locker.Get();
        if (!r) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_AVATAR_SOURCE "%s - Token2::Locker::Locker() failed",
                               where);
        } else if (!r->mClient.IsValid()) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_AVATAR_SOURCE "%s - !mClient.IsValid()", where);
            r = nullptr;
        }
    }
    std::lock_guard<std::recursive_mutex> op;
    Locker locker;
    OmekIpc::ScantResources_t* r = nullptr;
};

bool OmekAvatar::OpenShm(OmekIpc::ScantResources_t& r, const char* buffer, int size)
{
    if (!buffer) {
        AVATAR_ERROR("OmekAvatar::OpenShm - !pBuffer");
        return false;
    }
    if (buffer == r.mShm.GetBuffer<char>())
        return true;
    const auto start = std::chrono::steady_clock::now();
    if (!r.mShm.Open(size)) {
        AVATAR_ERROR("OmekAvatar::OpenShm - mShm.Open() failed");
        r.mShm.Close();
        if (!r.mClient.Aloha("#COMMAND=shmclose"))
            AVATAR_ERROR("OmekAvatar::OpenShm - mClient.Aloha() failed");
        if (!r.mShm.Open(size)) {
            AVATAR_ERROR("OmekAvatar::OpenShm - mShm.Open() failed - abort.");
            return false;
        }
    }
    const auto spent =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    GlobalOmekLog.Logf(OmekLogTrace, static_cast<std::int64_t>(spent),
                       OMEK_AVATAR_SOURCE "OmekAvatar::OpenShm - mShm.Open() %lld us", static_cast<long long>(spent));
    return true;
}

std::string OmekAvatar::ShmArguments(OmekIpc::ScantResources_t& r) const
{
    if (!mClientIsLocal)
        return "shm=\"\",shmsize=0";
    return Format("shm=\"%s\",shmsize=%d", r.mShm.GetName(), r.mShm.mAllocatedSize);
}

char* OmekAvatar::SharedBlock(int size)
{
    Held h(*this, "OmekAvatar::SharedBlock");
    if (!h.r || !mClientIsLocal)
        return nullptr;
    if (h.r->mShm.GetBuffer<char>() && h.r->mShm.mAllocatedSize >= size)
        return h.r->mShm.GetBuffer<char>();
    h.r->mShm.Close();
    return h.r->mShm.Open(size) ? h.r->mShm.GetBuffer<char>() : nullptr;
}

bool OmekAvatar::SendBufferData(OmekIpc::ScantResources_t& r, int size, const char* data)
{
    if (mClientIsLocal)
        AVATAR_ERROR("OmekAvatar::SendBufferData - mClientIsLocal");
    AVATAR_TRACE("OmekAvatar::SendBufferData - entering");
    int failures = 0;
    for (int done = 0; done < size;) {
        const int piece = std::min(kChunk, size - done);
        AVATAR_TRACE("OmekAvatar::SendBufferData - write data chunk to server.");
        if (!r.mClient.Write(data + done, piece)) {
            AVATAR_ERROR("OmekAvatar::SendBufferData - Write() failed");
            if (++failures > 10) {
                // The avatar process has not got the data: the command
                // cannot succeed.
                AVATAR_ERROR("OmekAvatar::SendBufferData - too many failed writes");
                return false;
            }
            continue;
        }
        AVATAR_TRACE("OmekAvatar::SendBufferData - data chunk written to server successfully.");
        done += piece;
    }
    AVATAR_TRACE("OmekAvatar::SendBufferData - leaving.");
    return true;
}

bool OmekAvatar::ReceiveBufferData(OmekIpc::ScantResources_t& r, int size, char* data)
{
    const std::string command = Format("#COMMAND=suck size=%d", size);
    if (!r.mClient.Write(command.c_str(), static_cast<int>(command.size()))) {
        AVATAR_ERROR("OmekAvatar::ReceiveBufferData - Write() failed");
        return false;
    }
    int empty = 0;
    for (int done = 0; done < size;) {
        int got = 0;
        if (!r.mClient.ReadRaw(data + done, size - done, got)) {
            AVATAR_ERROR("OmekAvatar::ReceiveBufferData - ReadRaw() failed");
            return false;
        }
        if (got <= 0) {
            AVATAR_ERROR("OmekAvatar::ReceiveBufferData - bytes <= 0");
            if (empty >= 200)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(empty / 2 + 1));
            ++empty;
            continue;
        }
        done += got;
    }
    return r.mClient.Prompt(nullptr);
}

// ---------------------------------------------------------------------------
// Replies

void OmekAvatar::ApplyClipProps(const OmekAvatarReply& p)
{
    auto missing = [](const char* key) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_AVATAR_SOURCE "OmekAvatar::GetClipProps - OmekOption(%s) failed",
                           key);
    };
    auto plain = [] { AVATAR_ERROR("OmekAvatar::GetClipProps - OmekOption() failed"); };
    if (p.x.present) mX = p.x.value; else plain();
    if (p.y.present) mY = p.y.value; else plain();
    if (p.storedx.present) mStoredX = p.storedx.value; else plain();
    if (p.storedy.present) mStoredY = p.storedy.value; else plain();
    if (p.aspectx.present) mAspectX = p.aspectx.value; else missing("aspectx");
    if (p.aspecty.present) mAspectY = p.aspecty.value; else missing("aspecty");
    if (p.reelname.present) {
        QemCore::CopyUtf8Field(mReelName, sizeof mReelName, p.reelname.value);
    } else {
        plain();
    }
    if (p.framerate.present) mFrameRate = p.framerate.value; else missing("framerate");
    if (p.pixel.present) mPixel = p.pixel.value; else plain();
    if (p.encoded.present) mVideo.mBypassCodec = p.encoded.value; else missing("encoded");
    mDataSize = 0;
    if (p.datasize.present) mDataSize = static_cast<int>(p.datasize.value); else missing("datasize");
    if (p.timecode.present) mTimeCode = static_cast<int>(p.timecode.value); else plain();
    if (p.userbits.present) mUserBits = static_cast<int>(p.userbits.value); else plain();
    if (p.channels.present) mAudio.mChannels = p.channels.value; else plain();
    if (p.bits.present) mAudio.mBits = p.bits.value; else plain();
    if (p.frequency.present) mAudio.mFrequency = p.frequency.value; else plain();
    if (p.timereference.present) mTimeReference = p.timereference.value; else plain();
    if (!p.timeofdayreference.present) missing("timeofdayreference");
    if (!p.edgecodereference.present) missing("edgecodereference");
    if (p.maxpasses.present) mMaxPasses = p.maxpasses.value; else plain();
    if (p.audiomaxpasses.present) mAudioMaxPasses = p.audiomaxpasses.value; else plain();
    if (p.videototalframes.present) mVideo.mTotalFrames = p.videototalframes.value; else plain();
    if (p.audiototalframes.present) mAudio.mTotalFrames = p.audiototalframes.value; else plain();
    if (!p.videotrackcount.present) plain();
    if (p.audiotrackcount.present) mAudioTrackCount = p.audiotrackcount.value; else plain();
    if (p.framedisksize.present) mFrameDiskSize = p.framedisksize.value; else missing("framedisksize");
    if (p.matrix.present) mMatrix = p.matrix.value; else missing("matrix");
    if (p.range.present) mRange = p.range.value; else missing("range");
    if (p.fields.present) mFields = p.fields.value; else missing("fields");
    if (p.top.present) mFieldDominance = p.top.value; else missing("top");
    if (!OmekIo::ParseColorformatOptions(mColorformatIn, p.options.c_str()))
        AVATAR_ERROR("OmekAvatar::GetClipProps - OmekOption(ColorFormat) failed");
    if (p.type.present) mFormatType = p.type.value; else missing("type");
    if (p.errorbits.present && p.errorbits.value != 0) {
        mErrorBits.bits = static_cast<std::uint32_t>(p.errorbits.value);
        mErrorBits.decided = true;
    }
    if (p.essence.present) mEssenceType = static_cast<Omek::EssenceType>(p.essence.value); else missing("essence");
    if (p.property.present) {
        std::vector<std::string> list;
        if (!OmekPropertyContainer::StringToList(list, p.property.value.c_str()))
            AVATAR_ERROR("OmekAvatar::GetClipProps - DecodeListFromStr() failed");
        else if (!mProperties.SetProperties(list))
            AVATAR_ERROR("OmekAvatar::GetClipProps - DecodePropertiesFromList() failed");
    } else {
        plain();
    }
}

bool OmekAvatar::GetClipProps(OmekIpc::Client& client, const std::string& command)
{
    if (!client.Write(command.c_str(), static_cast<int>(command.size()))) {
        AVATAR_ERROR("OmekAvatar::GetClipProps - mClient.Write( cmd ) failed");
        return false;
    }
    std::vector<char> line(16384);
    bool more = true, error = false, seen = false;
    OmekAvatarReply last;
    while (more) {
        int length = 0;
        if (!client.GetResponse(line.data(), static_cast<int>(line.size()), length, more, error)) {
            AVATAR_ERROR("OmekAvatar::GetClipProps - mClient.GetResponse() failed");
            return false;
        }
        OmekAvatarReply reply;
        if (length > 0 && !error && OmekParseAvatarProps(line.data(), 0, reply)) {
            last = reply;
            seen = true;
        }
    }
    if (!seen || error) {
        if (error && seen && last.errorbits.present && last.errorbits.value != 0) {
            mErrorBits.bits = static_cast<std::uint32_t>(last.errorbits.value);
            mErrorBits.decided = true;
        }
        AVATAR_ERROR("OmekAvatar::GetClipProps - no props or error reply");
        return false;
    }
    ApplyClipProps(last);
    if (mHasVideo && mClipCount == -1)
        mClipCount = static_cast<double>(mVideo.mTotalFrames);
    if (mHasAudio && mClipCount == -1)
        mClipCount = static_cast<double>(mAudio.mTotalFrames);
    mLinePitch = GetLinePitch(mPixel, mX);
    mDataOffset = 0;
    if (mDataSize == 0 && mLinePitch > 0 && mY > 0)
        mDataSize = mLinePitch * mY;
    return true;
}

bool OmekAvatar::GetBufferProps(OmekIpc::Client& client, const std::string& command, OmekAvatarReply& out,
                                void* ext, int extCapacity, int* extFilled)
{
    if (!client.Write(command.c_str(), static_cast<int>(command.size()))) {
        AVATAR_ERROR("OmekAvatar::GetBufferProps - mClient.Write( cmd ) failed");
        return false;
    }
    const bool wantAnc = ext && extCapacity > 0 && extFilled;
    std::vector<char> line(static_cast<std::size_t>(8192 + (wantAnc ? extCapacity * 3 : 0)));
    bool more = true, error = false, seen = false;
    while (more) {
        int length = 0;
        if (!client.GetResponse(line.data(), static_cast<int>(line.size()), length, more, error)) {
            AVATAR_ERROR("OmekAvatar::GetBufferProps - mClient.GetResponse() failed");
            return false;
        }
        OmekAvatarReply reply;
        if (length > 0 && !error && OmekParseAvatarProps(line.data(), wantAnc ? extCapacity : 0, reply)) {
            out = reply;
            seen = true;
        }
    }
    if (!seen || error)
        return false;
    if (out.x.present) mX = out.x.value;
    if (out.y.present) mY = out.y.value;
    if (out.storedx.present) mStoredX = out.storedx.value;
    if (out.storedy.present) mStoredY = out.storedy.value;
    if (out.framerate.present) mFrameRate = out.framerate.value;
    if (out.pixel.present) mPixel = out.pixel.value;
    if (out.datasize.present) mDataSize = static_cast<int>(out.datasize.value);
    if (out.timecode.present) mTimeCode = static_cast<int>(out.timecode.value);
    else AVATAR_ERROR("OmekAvatar::GetBufferProps - GetClipProps - OmekOption(timecode) failed");
    if (out.userbits.present) mUserBits = static_cast<int>(out.userbits.value);
    else AVATAR_ERROR("OmekAvatar::GetBufferProps - GetClipProps - OmekOption(userbits) failed");
    if (out.pitch.present) mLinePitch = out.pitch.value;
    else AVATAR_ERROR("OmekAvatar::GetBufferProps - OmekOption(pitch) failed");
    if (out.bottomup.present) mBottomUp = out.bottomup.value;
    else AVATAR_ERROR("OmekAvatar::GetBufferProps - OmekOption(bottomup) failed");
    if (out.property.present) {
        std::vector<std::string> list;
        if (!OmekPropertyContainer::StringToList(list, out.property.value.c_str()))
            AVATAR_ERROR("OmekAvatar::GetBufferProps - StringToList() failed");
        else if (!mProperties.SetProperties(list))
            AVATAR_ERROR("OmekAvatar::GetBufferProps - SetProperties() failed");
    }
    if (wantAnc) {
        *extFilled = 0;
        if (!out.anc.empty()) {
            std::memcpy(ext, out.anc.data(), out.anc.size());
            *extFilled = static_cast<int>(out.anc.size());
        } else if (out.ancFilled.present && out.ancFilled.value > 0) {
            AVATAR_ERROR("OmekAvatar::GetBufferProps - OmekOptionHex(anc) failed");
        }
    }
    return true;
}

bool OmekAvatar::ReadText(OmekIpc::Client& client, const std::string& command, char* out, int allocated,
                          int* filled, bool terminate)
{
    if (!client.Write(command.c_str(), static_cast<int>(command.size()))) {
        AVATAR_ERROR("OmekAvatar::ReadText - mClient.Write() failed");
        return false;
    }
    std::vector<char> chunk(4096);
    bool more = true, error = false;
    int total = 0;
    while (more) {
        int length = 0;
        if (!client.GetResponse(chunk.data(), static_cast<int>(chunk.size()), length, more, error)) {
            AVATAR_ERROR("OmekAvatar::ReadText - mClient.GetResponse() failed");
            return false;
        }
        if (error || length <= 0 || !out)
            continue;
        const int room = allocated - 1 - total;
        const int n = std::max(0, std::min(length, room));
        std::memcpy(out + total, chunk.data(), static_cast<std::size_t>(n));
        total += n;
    }
    if (out && terminate && allocated > 0)
        out[total] = '\0';
    if (filled)
        *filled = total;
    return !error;
}

bool OmekAvatar::EscapedName(const char* name, std::string& out)
{
    if (std::strncmp(name, ":Avatar", 7) == 0 && name[7] >= '0' && name[7] <= '9' && name[8] == ':')
        name += 9;
    if (!QemCore::ToTrigraph(out, name, std::strlen(name))) {
        AVATAR_ERROR("OmekAvatar::EscapedName - QemCore::ToTrigraph() failed");
        return false;
    }
    return true;
}

bool OmekAvatar::OptionsMaySend(const char* options)
{
    // A key in the options (a decryption key, a password) never crosses the
    // network in clear.
    if (mSelf == MxfAmt && options && std::strstr(options, "key=")) {
        AVATAR_ERROR("OmekAvatar::OptionsMaySend - options with a key are not sent to a remote avatar in clear");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Opening and creating

bool OmekAvatar::OpenSequenceEx(const char* name, double start, double count, const char* options, bool quick)
{
    if (!name) {
        AVATAR_ERROR("OmekAvatar::OpenSequenceEx - !pFileTemplate");
        return false;
    }
    delete[] mpFileTemplate;
    mpFileTemplate = new char[std::strlen(name) + 1];
    std::strcpy(mpFileTemplate, name);
    mClipStart = start;
    mClipCount = count;
    delete[] mOptions;
    mOptions = nullptr;
    if (options) {
        mOptions = new char[std::strlen(options) + 1];
        std::strcpy(mOptions, options);
    }
    if (!EvaluateOptions(quick)) {
        AVATAR_ERROR("OmekAvatar::OpenSequenceEx - EvaluateOptions() failed");
        return false;
    }
    if (!OptionsMaySend(options))
        return false;
    std::string escaped;
    if (!EscapedName(name, escaped))
        return false;
    std::string command = "#COMMAND=open name=\"" + escaped + "\"";
    if (std::strcmp(GetTypeKey(), "???") != 0)
        command += Format(",type=%s,start=%.6f,count=%.6f", GetTypeKey(), start, count);
    else
        command += Format(",start=%.6f,count=%.6f", start, count);
    if (options && *options)
        command += std::string(",") + options;
    if (command.size() >= 16384) {
        AVATAR_ERROR("OmekAvatar::OpenSequenceEx - command too long");
        return false;
    }
    Held h(*this, "OmekAvatar::OpenSequenceEx");
    mReopenCommand = command;
    if (!h.r)
        return false;
    const bool ok = GetClipProps(h.r->mClient, command);
    if (!ok)
        AVATAR_ERROR("OmekAvatar::OpenSequenceEx - GetClipProps() failed");
    mIsValid = ok;
    mIsOpen = ok;
    return ok;
}

bool OmekAvatar::CreateSequence(const char* name, const char* options)
{
    if (!name) {
        AVATAR_ERROR("OmekAvatar::CreateSequence - !pFileTemplate");
        return false;
    }
    delete[] mpFileTemplate;
    mpFileTemplate = new char[std::strlen(name) + 1];
    std::strcpy(mpFileTemplate, name);
    delete[] mOptions;
    mOptions = nullptr;
    if (options) {
        mOptions = new char[std::strlen(options) + 1];
        std::strcpy(mOptions, options);
    }
    std::lock_guard<std::recursive_mutex> op(mOperationLock);
    if (!mWriteLock) {
        mWriteLock = new Locker(*this);
        if (!mWriteLock->Get()) {
            AVATAR_ERROR("OmekAvatar::CreateSequence - Token2::Locker::Locker() failed");
            delete mWriteLock;
            mWriteLock = nullptr;
            return false;
        }
        AVATAR_TRACE("OmekAvatar::CreateSequence - created write lock");
    }
    if (!OptionsMaySend(options))
        return false;
    std::string escaped;
    if (!EscapedName(name, escaped))
        return false;
    std::string command = "#COMMAND=create name=\"" + escaped + "\"";
    if (options && *options)
        command += std::string(",") + options;
    if (command.size() >= 16384) {
        AVATAR_ERROR("OmekAvatar::CreateSequence - command too long");
        return false;
    }
    mIsRecordable = true;
    if (!EvaluateOptions(false))
        AVATAR_ERROR("OmekAvatar::CreateSequence - EvaluateOptions() failed");
    Held h(*this, "OmekAvatar::CreateSequence");
    if (!h.r)
        return false;
    const bool ok = GetClipProps(h.r->mClient, command);
    if (!ok)
        AVATAR_ERROR("OmekAvatar::CreateSequence - GetClipProps() failed");
    mIsValid = ok;
    mIsOpen = ok;
    return ok;
}

bool OmekAvatar::CreateSequence(const char* name, int start, int count, int x, int y, const char* options)
{
    if (start < 0 || count == 0 || count < -1 || x <= 0 || y <= 0) {
        AVATAR_ERROR("OmekAvatar::CreateSequence - illegal parameters");
        return false;
    }
    std::string all = Format("offset=%d,count=%d,x=%d,y=%d", start, count, x, y);
    if (options && *options)
        all += std::string(",") + options;
    const bool ok = CreateSequence(name, all.c_str());
    if (!ok)
        AVATAR_ERROR("OmekAvatar::CreateSequence - CreateSequence failed");
    return ok;
}

bool OmekAvatar::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (header || fileOffset != 0 || filled != 0) {
        AVATAR_ERROR("OmekAvatar::AnalyzeHeader - unsupported parameter(s)");
        return false;
    }
    Held h(*this, "OmekAvatar::AnalyzeHeader");
    if (!h.r)
        return false;
    const std::string command =
        Format("#COMMAND=analyze frame=%d,decodemode=%d", mOpenFrameId < 0 ? 0 : mOpenFrameId, mDecodeMode);
    if (!GetClipProps(h.r->mClient, command)) {
        AVATAR_ERROR("OmekAvatar::AnalyzeHeader - GetClipProps() failed");
        return false;
    }
    return true;
}

bool OmekAvatar::ExportHeader(char* out, int allocated, int* filled)
{
    if (filled)
        *filled = 0;
    if (!out || allocated < 0) {
        AVATAR_ERROR("OmekAvatar::ExportHeader - invalid parameter(s)");
        return false;
    }
    return true;
}

const char* OmekAvatar::GetFormatDescription(bool wanted)
{
    if (wanted && mFormatType.empty())
        return GetTypeKey();
    return mFormatType.c_str();
}

void OmekAvatar::SetExtensionHeader(const void* data, int size)
{
    mExtension = data;
    mExtensionSize = size;
}

bool OmekAvatar::SetExtensionHeaderBuffer(void* buffer, int allocated, int* filled)
{
    mExtBuffer = buffer;
    mExtCapacity = allocated;
    mExtFilled = filled;
    return true;
}

// ---------------------------------------------------------------------------
// Reading

bool OmekAvatar::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                          int* dataSize)
{
    int ignored[4] = {};
    int& hOffset = headerOffset ? *headerOffset : ignored[0];
    int& hSize = headerSize ? *headerSize : ignored[1];
    int& dOffset = dataOffset ? *dataOffset : ignored[2];
    int& dSize = dataSize ? *dataSize : ignored[3];
    hOffset = hSize = dOffset = dSize = 0;
    if (!buffer || allocated < 0) {
        AVATAR_ERROR("OmekAvatar::GetFrame - invalid parameter(s)");
        return false;
    }
    Held h(*this, "OmekAvatar::GetFrame");
    if (!h.r)
        return false;
    OmekIpc::ScantResources_t& r = *h.r;
    const bool isBlock = mClientIsLocal && buffer == r.mShm.GetBuffer<char>();
    if (mClientIsLocal && !isBlock && !OpenShm(r, buffer, allocated)) {
        AVATAR_ERROR("OmekAvatar::GetFrame - ShmBegin() failed");
        return false;
    }
    const int frame = mOpenFrameId < 0 ? 0 : mOpenFrameId;
    std::string command = Format("#COMMAND=load convert=0,decodemode=%d,cooked=%d,frame=%d,eye=%d,track=%d,%s",
                                 mDecodeMode, GetCooked(), frame, mEye, mTrack, ShmArguments(r).c_str());
    const bool wantAnc = mExtBuffer && mExtCapacity > 0 && mExtFilled;
    if (wantAnc)
        command += Format(",anc_size=%d", mExtCapacity);
    OmekAvatarReply reply;
    if (!GetBufferProps(r.mClient, command, reply, wantAnc ? mExtBuffer : nullptr, mExtCapacity, mExtFilled)) {
        AVATAR_ERROR("OmekAvatar::GetFrame - GetBufferProps() failed");
        return false;
    }
    const int offset = reply.offset.present ? reply.offset.value : 0;
    const int filled = reply.filled.present ? reply.filled.value : 0;
    const int n = std::min(filled, allocated);
    if (mClientIsLocal) {
        // What the avatar process says it placed must lie inside the block.
        if (offset < 0 || filled < 0 ||
            static_cast<std::int64_t>(offset) + n > static_cast<std::int64_t>(r.mShm.mAllocatedSize)) {
            AVATAR_ERROR("OmekAvatar::GetFrame - offset + filled beyond the shared block");
            AVATAR_ERROR("OmekAvatar::GetFrame - LoadFrame() failed");
            return false;
        }
        if (isBlock) {
            dOffset = offset;
            dSize = n;
            return true;
        }
        const char* block = r.mShm.GetBuffer<char>() + offset;
        if (mPixel == 112) {
            const int pitch = GetLinePitch(112, mX);
            const std::int64_t bytes = static_cast<std::int64_t>(pitch) * mY;
            int out = 0;
            if (pitch > 0 && bytes <= allocated &&
                OmekIo::Rgb16Planar_To_Rgb16(buffer, allocated, pitch, block, n, pitch, mX, mY, mBottomUp)) {
                mDataSize = static_cast<int>(bytes);
                mPixel = 25;
                mLinePitch = pitch;
                out = static_cast<int>(std::min<std::int64_t>(allocated, bytes));
            } else {
                AVATAR_ERROR("OmekAvatar::GetFrame - OmekIo::Rgb16Planar_To_Rgb16() failed");
            }
            dSize = out;
            return out > 0;
        }
        std::memcpy(buffer, block, static_cast<std::size_t>(n));
        dSize = n;
        return true;
    }
    if (n < 0 || !ReceiveBufferData(r, n, buffer)) {
        AVATAR_ERROR("OmekAvatar::GetFrame - LoadFrame - ReceiveBufferData() failed");
        AVATAR_ERROR("OmekAvatar::GetFrame - LoadFrame() failed");
        return false;
    }
    dSize = n;
    return true;
}

bool OmekAvatar::GetQemExtensionHeader(char* out, int allocated, int* filled)
{
    if (filled)
        *filled = 0;
    if (!out || allocated <= 0 || !filled) {
        AVATAR_ERROR("OmekAvatar::GetQemExtensionHeader - invalid parameter(s)");
        return false;
    }
    Held h(*this, "OmekAvatar::GetQemExtensionHeader");
    if (!h.r)
        return false;
    OmekAvatarReply reply;
    const std::string command = Format("#COMMAND=getextension frame=%d", mOpenFrameId < 0 ? 0 : mOpenFrameId);
    if (!GetBufferProps(h.r->mClient, command, reply, out, allocated, filled)) {
        AVATAR_ERROR("OmekAvatar::GetQemExtensionHeader - GetBufferProps() failed");
        return false;
    }
    return true;
}

bool OmekAvatar::LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                                 int* filled)
{
    int ignored[2] = {};
    int& outOffset = offset ? *offset : ignored[0];
    int& outFilled = filled ? *filled : ignored[1];
    outOffset = outFilled = 0;
    if (!pBuffer) {
        AVATAR_ERROR("OmekAvatar::LoadAudioFrames - !pBuffer");
        return false;
    }
    if (mAudio.mChannels <= 0 || mAudio.mBits <= 0) {
        AVATAR_ERROR("OmekAvatar::LoadAudioFrames - mAudio.mChannels <= 0 || mAudio.mBits <= 0");
        return false;
    }
    if (static_cast<std::int64_t>(allocated) < static_cast<std::int64_t>(samples) * mAudio.mChannels * 4) {
        AVATAR_ERROR("OmekAvatar::LoadAudioFrames - buffer too small");
        return false;
    }
    if (samples <= 0) {
        AVATAR_ERROR("OmekAvatar::LoadAudioFrames - no samples requested");
        return false;
    }
    Held h(*this, "OmekAvatar::LoadAudioFrames");
    if (!h.r)
        return false;
    OmekIpc::ScantResources_t& r = *h.r;
    const bool isBlock = mClientIsLocal && pBuffer == r.mShm.GetBuffer<char>();
    if (mClientIsLocal && !isBlock && !OpenShm(r, pBuffer, allocated)) {
        AVATAR_ERROR("OmekAvatar::LoadAudioFrames - ShmBegin() failed");
        return false;
    }
    const std::string command = Format("#COMMAND=loadaudio start=%lld,samples=%d,%s",
                                       static_cast<long long>(firstSample), samples, ShmArguments(r).c_str());
    OmekAvatarReply reply;
    if (!GetBufferProps(r.mClient, command, reply, nullptr, 0, nullptr)) {
        AVATAR_ERROR("OmekAvatar::LoadAudioFrames - GetBufferProps() failed");
        return false;
    }
    const int at = reply.offset.present ? reply.offset.value : 0;
    const int got = reply.filled.present ? reply.filled.value : 0;
    if (at < 0 || got < 0 || got > allocated ||
        (mClientIsLocal && static_cast<std::int64_t>(at) + got > r.mShm.mAllocatedSize)) {
        AVATAR_ERROR("OmekAvatar::LoadAudioFrames - invalid parameter(s)");
        return false;
    }
    if (mClientIsLocal) {
        if (isBlock) {
            outOffset = at;
        } else {
            if (!r.mShm.GetBuffer<char>()) {
                AVATAR_ERROR("OmekAvatar::LoadAudioFrames - mShm.GetBuffer() failed");
                return false;
            }
            std::memcpy(pBuffer, r.mShm.GetBuffer<char>() + at, static_cast<std::size_t>(got));
        }
        outFilled = got;
        return true;
    }
    if (!ReceiveBufferData(r, got, pBuffer)) {
        AVATAR_ERROR("OmekAvatar::LoadAudioFrames - ReceiveBufferData() failed");
        return false;
    }
    outFilled = got;
    return true;
}

bool OmekAvatar::LoadImage(const char* name, const char* options, int frame, char* extBuffer, int extAllocated,
                           int* extFilled, char* pRgba, int allocated, int* x, int* y, QemCore::Blob&)
{
    if (name || options) {
        AVATAR_ERROR("OmekAvatar::LoadImage - pName || pOption");
        return false;
    }
    if (extBuffer && extAllocated > 0)
        AVATAR_ERROR("OmekAvatar::LoadImage - pExtension && extensionAllocated > 0");
    if (extFilled)
        *extFilled = 0;
    if (!pRgba || allocated < 0) {
        AVATAR_ERROR("OmekAvatar::LoadImage - invalid parameter(s)");
        return false;
    }
    Held h(*this, "OmekAvatar::LoadImage");
    if (!h.r)
        return false;
    OmekIpc::ScantResources_t& r = *h.r;
    const bool isBlock = mClientIsLocal && pRgba == r.mShm.GetBuffer<char>();
    if (mClientIsLocal && !isBlock) {
        AVATAR_TRACE("OmekAvatar::LoadImage - mShm.GetBuffer<unsigned short>() != pRgba");
        if (!OpenShm(r, pRgba, allocated)) {
            AVATAR_ERROR("OmekAvatar::LoadImage - OmekAvatar::OpenShm() failed");
            return false;
        }
    }
    const std::string command = Format("#COMMAND=load convert=1,cooked=%d,debayer=%d,frame=%d,track=%d,%s",
                                       GetCooked(), mDebayer, frame, mTrack, ShmArguments(r).c_str());
    const bool ok = GetClipProps(r.mClient, command);
    if (x)
        *x = mX;
    if (y)
        *y = mY;
    if (!ok) {
        AVATAR_ERROR("OmekAvatar::LoadImage - GetClipProps() failed");
        return false;
    }
    const std::int64_t bytes = static_cast<std::int64_t>(mX) * mY * 8;
    if (mX <= 0 || mY <= 0 || allocated < bytes ||
        (mClientIsLocal && bytes > static_cast<std::int64_t>(r.mShm.mAllocatedSize))) {
        AVATAR_ERROR("OmekAvatar::LoadImage - invalid parameter(s)");
        return false;
    }
    if (mClientIsLocal) {
        if (!isBlock) {
            if (!r.mShm.GetBuffer<void>()) {
                AVATAR_ERROR("OmekAvatar::LoadImage - !mShm.GetBuffer<void>()");
                return false;
            }
            std::memcpy(pRgba, r.mShm.GetBuffer<char>(), static_cast<std::size_t>(bytes));
        }
        return true;
    }
    if (!ReceiveBufferData(r, static_cast<int>(bytes), pRgba)) {
        AVATAR_ERROR("OmekAvatar::LoadImage - TransferBufferData() failed");
        return false;
    }
    return true;
}

bool OmekAvatar::SaveImage(const char* name, const char* options, int frame, const char* extBuffer, int extLength,
                           const char* pRgba, int allocated, int width, int height, QemCore::Blob&)
{
    const qemos::FailureScope scope = LedgerScope();
    if (name || options) {
        AVATAR_ERROR("OmekAvatar::SaveImage - pName || pOption");
        return false;
    }
    if (extBuffer && extLength > 0)
        AVATAR_ERROR("OmekAvatar::SaveImage - pExtension && extensionFilled > 0");
    const std::int64_t bytes = static_cast<std::int64_t>(width) * height * 8;
    if (!pRgba || allocated < 0 || width <= 0 || height <= 0 || allocated < bytes || bytes > INT32_MAX) {
        AVATAR_ERROR("OmekAvatar::SaveImage - invalid parameter(s)");
        return false;
    }
    Held h(*this, "OmekAvatar::SaveImage");
    if (!h.r)
        return false;
    OmekIpc::ScantResources_t& r = *h.r;
    mStashLogWriteIndication = true;
    if (mClientIsLocal && pRgba != r.mShm.GetBuffer<char>()) {
        AVATAR_TRACE("OmekAvatar::SaveImage - mShm.GetBuffer<unsigned short>() != pRgba");
        if (!OpenShm(r, pRgba, static_cast<int>(bytes))) {
            AVATAR_ERROR("OmekAvatar::SaveImage - OmekAvatar::OpenShm() failed");
            return false;
        }
        std::memcpy(r.mShm.GetBuffer<char>(), pRgba, static_cast<std::size_t>(bytes));
    }
    int timeCode = -1, userBits = -1;
    if (!GetTimeCode(&timeCode, &userBits)) {
        AVATAR_TRACE("OmekAvatar::SaveImage - GetTimeCode() failed");
        timeCode = userBits = -1;
    }
    const std::string command =
        Format("#COMMAND=save convert=1,frame=%d,x=%d,y=%d,%s,tc=%d,ub=%d,filled=%d", frame, width, height,
               ShmArguments(r).c_str(), timeCode, userBits, static_cast<int>(bytes));
    mWriting = true;
    if (!r.mClient.Write(command.c_str(), static_cast<int>(command.size()))) {
        AVATAR_ERROR("OmekAvatar::SaveImage - mClient.Write( cmd ) failed");
        return false;
    }
    if (!mClientIsLocal && !SendBufferData(r, static_cast<int>(bytes), pRgba)) {
        AVATAR_ERROR("OmekAvatar::SaveImage() - TransferBufferData() failed\n");
        return false;
    }
    return r.mClient.Prompt(nullptr);
}

// ---------------------------------------------------------------------------
// Writing

bool OmekAvatar::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    AVATAR_TRACE("OmekAvatar::PutFrame - entering");
    if (!buffer || allocated < 0 || offset < 0 || filled < 0 ||
        static_cast<std::int64_t>(offset) + filled > allocated) {
        AVATAR_ERROR("OmekAvatar::PutFrame - invalid parameter(s)");
        return false;
    }
    Held h(*this, "OmekAvatar::PutFrame");
    if (!h.r)
        return false;
    OmekIpc::ScantResources_t& r = *h.r;
    mStashLogWriteIndication = true;
    int sentOffset = offset;
    if (mClientIsLocal) {
        if (buffer != r.mShm.GetBuffer<char>()) {
            if (!OpenShm(r, buffer, std::max(filled, 1))) {
                AVATAR_ERROR("OmekAvatar::PutFrame - OmekAvatar::OpenShm() failed");
                return false;
            }
            std::memcpy(r.mShm.GetBuffer<char>(), buffer + offset, static_cast<std::size_t>(filled));
            sentOffset = 0;
        }
    } else {
        sentOffset = 0;
    }
    int timeCode = -1, userBits = -1;
    GetTimeCode(&timeCode, &userBits);
    std::string command = Format(
        "#COMMAND=save convert=0,frame=%d,x=%d,y=%d,tc=%d,ub=%d,%s,offset=%d,filled=%d,bypass_codec=%d",
        mOpenFrameId < 0 ? 0 : mOpenFrameId, mX, mY, timeCode, userBits, ShmArguments(r).c_str(), sentOffset, filled,
        mVideo.mBypassCodec ? 1 : 0);
    if (mExtension && mExtensionSize > 0) {
        command += Format(",anc_size=%d", mExtensionSize);
        if (static_cast<std::int64_t>(mExtensionSize) * 3 + static_cast<std::int64_t>(command.size()) + 7 <= 8191)
            command += ",anc=" + OmekAvatarHexList(static_cast<const unsigned char*>(mExtension), mExtensionSize);
    }
    mWriting = true;
    AVATAR_TRACE("OmekAvatar::PutFrame - write command to server");
    if (!r.mClient.Write(command.c_str(), static_cast<int>(command.size()))) {
        AVATAR_ERROR("OmekAvatar::PutFrame - mClient.Write( cmd ) failed");
        return false;
    }
    AVATAR_TRACE("OmekAvatar::PutFrame - successfully write command to server");
    if (!mClientIsLocal && filled > 0 && !SendBufferData(r, filled, buffer + offset)) {
        AVATAR_ERROR("OmekAvatar::PutFrame - SendBufferData() failed");
        return false;
    }
    const bool ok = r.mClient.Prompt(nullptr);
    AVATAR_TRACE("OmekAvatar::PutFrame - leaving");
    return ok;
}

bool OmekAvatar::SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                                 int size)
{
    const qemos::FailureScope scope = LedgerScope();
    AVATAR_TRACE("OmekAvatar::SaveAudioFrame - entering");
    if (!samples) {
        if (position == -1 && frames == 0 && channels == 0 && layout == -1 && size == 0)
            return true;  // a flush: nothing to send
        AVATAR_ERROR("OmekAvatar::SaveAudioFrames - malformed flush request");
        return false;
    }
    const std::int64_t bytes = static_cast<std::int64_t>(frames) * channels * 4;
    if (frames <= 0 || channels <= 0 || size < bytes || bytes > INT32_MAX) {
        AVATAR_ERROR("OmekAvatar::SaveAudioFrames - invalid parameter(s)");
        return false;
    }
    if (layout == 0 && mOutputAudioChannel == -1) {
        // No channel would receive the samples: they would be lost.
        AVATAR_ERROR("OmekAvatar::SaveAudioFrames - !preset");
        return false;
    }
    std::unique_lock<std::recursive_mutex> proxyLock(mProxyLock, std::defer_lock);
    if (IsMxfCompressedPixelType(mPixel)) {
        AVATAR_TRACE("OmekAvatar::SaveAudioFrames - waiting for lock");
        proxyLock.lock();
        AVATAR_TRACE("OmekAvatar::SaveAudioFrames - got lock");
    }
    Held h(*this, "OmekAvatar::SaveAudioFrames");
    if (!h.r)
        return false;
    OmekIpc::ScantResources_t& r = *h.r;
    mStashLogWriteIndication = true;
    const char* data = reinterpret_cast<const char*>(samples);
    if (mClientIsLocal && data != r.mShm.GetBuffer<char>()) {
        if (!OpenShm(r, data, static_cast<int>(bytes))) {
            AVATAR_ERROR("OmekAvatar::SaveAudioFrames - OmekAvatar::OpenShm() failed");
            return false;
        }
        std::memcpy(r.mShm.GetBuffer<char>(), data, static_cast<std::size_t>(bytes));
    }
    int timeCode = -1, userBits = -1;
    GetTimeCode(&timeCode, &userBits);
    const std::string command = Format(
        "#COMMAND=saveaudio start=%lld,samples=%d,channels=%d,preset=%04X,%s,sourcetc=%08X,userbits=%d,"
        "output_audio_channel=%d",
        static_cast<long long>(position), frames, channels, static_cast<unsigned>(layout) & 0xFFFF,
        ShmArguments(r).c_str(), static_cast<unsigned>(timeCode), userBits, mOutputAudioChannel);
    mWriting = true;
    if (!r.mClient.Write(command.c_str(), static_cast<int>(command.size()))) {
        AVATAR_ERROR("OmekAvatar::SaveAudioFrames - mClient.Write( cmd ) failed");
        return false;
    }
    if (!mClientIsLocal && !SendBufferData(r, static_cast<int>(bytes), data)) {
        AVATAR_ERROR("OmekAvatar::SaveAudioFrames - SendBufferData() failed");
        return false;
    }
    const bool ok = r.mClient.Prompt(nullptr);
    AVATAR_TRACE("OmekAvatar::SaveAudioFrame - leaving");
    return ok;
}

bool OmekAvatar::PutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int first, int)
{
    const qemos::FailureScope scope = LedgerScope();
    const std::int64_t editUnit = first;
    const std::int64_t end = static_cast<std::int64_t>(in.mDataOffset) + in.mDataSize;
    if (!in.mpBuffer || in.mAllocated <= 0 || in.mAllocated < end || in.mDataOffset < 0 || in.mDataSize < 0 ||
        format.mChannels <= 0 || format.mBits <= 0 || (format.mAes3 && (format.mPlanar || format.mChannels > 8)) ||
        editUnit < 0) {
        AVATAR_ERROR("OmekAvatar::PutAudioEditUnit - invalid parameters");
        return false;
    }
    Held h(*this, "OmekAvatar::PutAudioEditUnit");
    if (!h.r)
        return false;
    OmekIpc::ScantResources_t& r = *h.r;
    mStashLogWriteIndication = true;
    const char* data = in.mpBuffer;
    if (mClientIsLocal && data != r.mShm.GetBuffer<char>()) {
        if (!OpenShm(r, data, in.mAllocated)) {
            AVATAR_ERROR("OmekAvatar::PutAudioEditUnit - OmekAvatar::OpenShm() failed");
            return false;
        }
        std::memcpy(r.mShm.GetBuffer<char>(), data, static_cast<std::size_t>(in.mAllocated));
    }
    int timeCode = -1, userBits = -1;
    GetTimeCode(&timeCode, &userBits);
    const std::string where = mClientIsLocal ? ShmArguments(r) : Format("capacity=%d", in.mAllocated);
    const std::string command = Format(
        "#COMMAND=putaudio header_offset=%d,header_filled=%d,data_offset=%d,data_filled=%d,frequency=%f,channels=%d,"
        "bits=%d,sample_frames=%d,container_bits=%d,aes=%d,planar=%d,bigendian=%d,eu=%lld,%s,sourcetc=%08X,"
        "userbits=%d",
        in.mHeaderOffset, in.mHeaderSize, in.mDataOffset, in.mDataSize, format.mFrequency, format.mChannels,
        format.mBits, format.mSamples, format.mContainerBits, format.mAes3 ? 1 : 0, format.mPlanar ? 1 : 0,
        format.mBigEndian ? 1 : 0, static_cast<long long>(editUnit), where.c_str(), static_cast<unsigned>(timeCode),
        userBits);
    mWriting = true;
    AVATAR_TRACE("OmekAvatar::PutAudioEditUnit - write command to server");
    if (!r.mClient.Write(command.c_str(), static_cast<int>(command.size()))) {
        AVATAR_ERROR("OmekAvatar::PutAudioEditUnit - mClient.Write( cmd ) failed");
        return false;
    }
    AVATAR_TRACE("OmekAvatar::PutAudioEditUnit - successfully write command to server");
    if (!mClientIsLocal && !SendBufferData(r, in.mAllocated, data)) {
        AVATAR_ERROR("OmekAvatar::PutAudioEditUnit - SendBufferData() failed");
        return false;
    }
    const bool ok = r.mClient.Prompt(nullptr);
    AVATAR_TRACE("OmekAvatar::PutAudioEditUnit - leaving");
    return ok;
}

bool OmekAvatar::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    AVATAR_TRACE("OmekAvatar::EndWriting - entering");
    std::unique_lock<std::recursive_mutex> proxyLock(mProxyLock, std::defer_lock);
    if (IsMxfCompressedPixelType(mPixel)) {
        AVATAR_TRACE("OmekAvatar::EndWriting - waiting for lock");
        proxyLock.lock();
        AVATAR_TRACE("OmekAvatar::EndWriting - got lock");
    }
    std::lock_guard<std::recursive_mutex> op(mOperationLock);
    if (!mWriting)
        return true;
    mWriting = false;
    Held h(*this, "OmekAvatar::EndWriting");
    if (!h.r)
        return false;
    const bool ok = h.r->mClient.Aloha("#COMMAND=endwriting");
    if (!ok)
        AVATAR_ERROR("OmekAvatar::EndWriting - Aloha() failed");
    AVATAR_TRACE("OmekAvatar::EndWriting - leaving");
    return ok;
}

// ---------------------------------------------------------------------------
// Texts, logs and images processed by the avatar process

bool OmekAvatar::CheckFreeDiskSpaceSpecific(const char* options, char* out, int allocated, int* filled)
{
    if (filled)
        *filled = 0;
    const char* parameters = options ? options : "";
    if (std::strlen(parameters) > 4096 - 128) {
        AVATAR_ERROR("OmekAvatar::CheckFreeDiskSpaceSpecific - strlen( pParameters ) > sizeof( command ) - 128");
        return false;
    }
    Held h(*this, "OmekAvatar::CheckFreeDiskSpaceSpecific");
    if (!h.r)
        return false;
    return ReadText(h.r->mClient, std::string("#COMMAND=check ") + parameters, out, allocated, filled, false);
}

bool OmekAvatar::ScanClipSpecific(const char* parameters, char* out, int allocated, int* filled)
{
    if (filled)
        *filled = 0;
    const char* text = parameters ? parameters : "";
    if (std::strlen(text) > 4096 - 128) {
        AVATAR_ERROR("OmekAvatar::ScanClipSpecific - strlen( pParameters ) > sizeof( command ) - 128");
        return false;
    }
    Held h(*this, "OmekAvatar::ScanClipSpecific");
    if (!h.r)
        return false;
    return ReadText(h.r->mClient, std::string("#COMMAND=scanclip ") + text, out, allocated, filled, true);
}

bool OmekAvatar::GatherLogsSpecific(const char* fileName, OmekGatherLogsProgress progress, void* context)
{
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_AVATAR_SOURCE "Dump OmekAvatar::GatherLogsSpecific parameters: \n pFilename: %s\n",
                       fileName ? fileName : "");
    Held h(*this, "OmekAvatar::GatherLogsSpecific");
    if (!h.r)
        return false;
    return h.r->mClient.GatherLogs(fileName, reinterpret_cast<OmekGatherLogsCallback>(progress), context);
}

bool OmekAvatar::CookImage(char* image, int size, int width, int height, QemCore::Blob&)
{
    if (!image || size <= 0 || width <= 0 || height <= 0) {
        AVATAR_ERROR("OmekAvatar::CookImage - invalid parameter(s)");
        return false;
    }
    if (!mClientIsLocal) {
        // The image cannot reach the avatar process: nothing was cooked.
        AVATAR_ERROR("OmekAvatar::CookImage - !mClientIsLocal");
        return false;
    }
    Held h(*this, "OmekAvatar::CookImage");
    if (!h.r)
        return false;
    OmekIpc::ScantResources_t& r = *h.r;
    const bool isBlock = image == r.mShm.GetBuffer<char>();
    if (!isBlock) {
        if (!OpenShm(r, image, size)) {
            AVATAR_ERROR("OmekAvatar::CookImage - ShmBegin() failed");
            return false;
        }
        std::memcpy(r.mShm.GetBuffer<char>(), image, static_cast<std::size_t>(size));
    }
    const std::string command = Format("#COMMAND=cook x=%d,y=%d,filled=%d,%s", width, height, size,
                                       ShmArguments(r).c_str());
    if (!r.mClient.Aloha(command.c_str())) {
        AVATAR_ERROR("OmekAvatar::CookImage - mClient.Aloha() failed");
        return false;
    }
    if (!isBlock)
        std::memcpy(image, r.mShm.GetBuffer<char>(), static_cast<std::size_t>(size));
    return true;
}

// ---------------------------------------------------------------------------

namespace {

OmekIo* CreateAvatar(const OmekCreateContext& context)
{
    return new (std::nothrow) OmekAvatar(context.proxyType, context.proxyIndex);
}

}  // namespace

const OmekFormatModule& OmekAvatarFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "avatar";
        m.typeKey = "???";
        m.create = &CreateAvatar;
        return m;
    }();
    return module;
}
