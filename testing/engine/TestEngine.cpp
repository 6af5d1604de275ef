#include "testing/engine/TestEngine.h"

#include "platform/os/LocalPipe.h"
#include "testing/engine/StreamPackets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qemtest {

namespace {

const char kReady[] = "@READY@";
const size_t kMaxRequest = 1 << 20;

}  // namespace

// ---------------------------------------------------------------------------
EngineSession::EngineSession(TestEngine& engine, int fd, bool pipe, int index)
    : mEngine(engine), mFd(fd), mPipe(pipe), mIndex(index)
{
}

EngineSession::~EngineSession()
{
    Close();
    if (mReader.joinable())
        mReader.join();
    StopStream();
    UnmapShared();
    ::close(mFd);
}

bool EngineSession::MapShared(const std::string& name, int size)
{
    UnmapShared();
    const char* failedCall = "";
    if (qemos::OpenSharedMemory(qemos::SharedMemoryObjectName(name), static_cast<std::uint64_t>(size), true,
                                mSharedObject, failedCall) != qemos::ShmStatus::Ok)
        return false;
    void* view = qemos::MapSharedMemory(mSharedObject.fd, static_cast<std::size_t>(size));
    if (!view) {
        qemos::CloseSharedMemory(mSharedObject);
        return false;
    }
    mShared = static_cast<char*>(view);
    mSharedSize = size;
    return true;
}

void EngineSession::UnmapShared()
{
    if (mShared)
        qemos::UnmapMemory(mShared, static_cast<std::size_t>(mSharedSize));
    if (mSharedObject.fd >= 0)
        qemos::CloseSharedMemory(mSharedObject);
    mSharedObject = qemos::SharedMemoryObject();
    mShared = nullptr;
    mSharedSize = 0;
}

bool EngineSession::SendBytes(const char* data, size_t length)
{
    if (mClosed)
        return false;
    if (mPipe) {
        const ssize_t n = ::send(mFd, data, length, MSG_NOSIGNAL);
        return n == static_cast<ssize_t>(length);
    }
    while (length > 0) {
        const ssize_t n = ::send(mFd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool EngineSession::Send(const std::string& message)
{
    std::lock_guard<std::mutex> guard(mSendLock);
    if (mPipe)
        return SendBytes(message.data(), message.size());
    const std::uint32_t length = htonl(static_cast<std::uint32_t>(message.size()));
    std::string framed(reinterpret_cast<const char*>(&length), 4);
    framed += message;
    return SendBytes(framed.data(), framed.size());
}

bool EngineSession::SendRaw(const std::string& bytes)
{
    std::lock_guard<std::mutex> guard(mSendLock);
    return SendBytes(bytes.data(), bytes.size());
}

bool EngineSession::WaitWhileStalled()
{
    return mEngine.BeforeReplyMessage(*this);
}

void EngineSession::NextStyle()
{
    TestEngine::ReplyStyle style;
    {
        std::lock_guard<std::mutex> guard(mEngine.mLock);
        style = mEngine.mReplyStyle;
    }
    if (style == TestEngine::ReplyStyle::Rotate) {
        static const TestEngine::ReplyStyle kTurns[] = {
            TestEngine::ReplyStyle::Bare, TestEngine::ReplyStyle::LineEnd, TestEngine::ReplyStyle::Joined,
            TestEngine::ReplyStyle::JoinedLineEnd};
        style = kTurns[mReplyCount % 4];
    }
    ++mReplyCount;
    mLineEnd = style == TestEngine::ReplyStyle::LineEnd || style == TestEngine::ReplyStyle::JoinedLineEnd;
    mJoined = style == TestEngine::ReplyStyle::Joined || style == TestEngine::ReplyStyle::JoinedLineEnd;
}

bool EngineSession::Reply(const std::vector<std::string>& lines)
{
    NextStyle();
    const std::string end = mLineEnd ? "\r\n" : "";
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        if (!WaitWhileStalled())
            return false;
        if (last && mJoined)
            return Send(lines[i] + kReady + end);
        if (!Send(lines[i] + end))
            return false;
    }
    return WaitWhileStalled() && Send(kReady + end);
}

bool EngineSession::Fail(const std::string& text)
{
    return Reply({"@ERROR@" + text});
}

bool EngineSession::SendLine(const std::string& line)
{
    NextStyle();
    return WaitWhileStalled() && Send(line + (mLineEnd ? "\r\n" : ""));
}

bool EngineSession::SendPrompt()
{
    return WaitWhileStalled() && Send(std::string(kReady) + (mLineEnd ? "\r\n" : ""));
}

void EngineSession::Close()
{
    if (!mClosed.exchange(true))
        ::shutdown(mFd, SHUT_RDWR);
    mEngine.mStallChanged.notify_all();
}

void EngineSession::StartStream()
{
    StopStream();
    mStreaming = true;
    mStreamer = std::thread([this] { StreamLoop(); });
}

void EngineSession::StopStream()
{
    mStreaming = false;
    if (mStreamer.joinable() && mStreamer.get_id() != std::this_thread::get_id())
        mStreamer.join();
}

void EngineSession::StreamLoop()
{
    if (ScriptedStreamLoop())
        return;
    std::vector<std::string> packets;
    TestEngine::StreamEnd end;
    std::chrono::nanoseconds interval;
    bool controlPackets;
    int timecodeFps;
    std::uint64_t replaced;
    bool live;
    std::chrono::steady_clock::time_point epoch;
    {
        std::lock_guard<std::mutex> guard(mEngine.mLock);
        packets = mEngine.mPackets;
        replaced = mEngine.mPacketsReplaced;
        end = mEngine.mStreamEnd;
        interval = mEngine.mInterval;
        controlPackets = mEngine.mControlPackets;
        timecodeFps = mEngine.mRunningTimecodeFps;
        live = mEngine.mLiveStream && interval.count() > 0 && !packets.empty();
        if (live && !mEngine.mLiveEpochSet) {
            mEngine.mLiveEpoch = std::chrono::steady_clock::now();
            mEngine.mLiveEpochSet = true;
        }
        epoch = mEngine.mLiveEpoch;
    }
    size_t next = 0;
    std::int64_t sentPictures = 0;
    std::string running;
    ++mEngine.mStreamsOpened;
    std::vector<std::int64_t> shownAt = PlacesOnScreen(packets);
    // Packets go out on a fixed schedule (one per interval from the first),
    // so that the rate holds whatever a send takes.
    auto due = std::chrono::steady_clock::now();
    // A live stream: the preview's place (the channel's on the engine's
    // clock, less the preview's lag and this stream's stalls) and where the
    // stream begins: at the key frame at or before it, the pictures from
    // there to the place at once, then one per interval as the place moves.
    std::chrono::nanoseconds stalled{0};
    bool stalling = false;
    auto stalledAt = due;
    std::uint64_t catchUps = 0;
    const auto place = [&](std::chrono::steady_clock::time_point now) {
        std::lock_guard<std::mutex> guard(mEngine.mLock);
        catchUps = mEngine.mLiveCatchUps;
        return (now - epoch - mEngine.LiveLag(now) - stalled) / interval;
    };
    // When the place reaches picture n at the pace now (max: paused).
    const auto turnOf = [&](std::int64_t n) {
        std::lock_guard<std::mutex> guard(mEngine.mLock);
        const double pace = mEngine.mLivePace;
        if (pace <= 0.0)
            return std::chrono::steady_clock::time_point::max();
        const auto since = mEngine.mLivePaceSince;
        const auto at = since - epoch - mEngine.mLiveLag - stalled;
        return since + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double, std::nano>(static_cast<double>((n * interval - at).count()) / pace));
    };
    const auto begin = [&](std::int64_t at) {
        std::int64_t start = at;
        const auto isKey = [&](std::int64_t absolute) {
            return packets[static_cast<size_t>(absolute % static_cast<std::int64_t>(packets.size()))].find(
                       std::string("\0\0\1\xB3", 4)) != std::string::npos;
        };
        while (start > 0 && at - start < static_cast<std::int64_t>(packets.size()) && !isKey(start))
            --start;
        sentPictures = start;
        next = static_cast<size_t>(start % static_cast<std::int64_t>(packets.size()));
    };
    if (live)
        begin(place(std::chrono::steady_clock::now()));
    while (mStreaming && !mClosed && !mEngine.mStopping) {
        const auto fault = static_cast<TestEngine::StreamFault>(mEngine.mStreamFault.load());
        if (fault == TestEngine::StreamFault::Drop) {
            Close();
            return;
        }
        if (fault == TestEngine::StreamFault::Stall) {
            // A stalled stream goes on where it stopped.
            if (!stalling) {
                stalling = true;
                stalledAt = std::chrono::steady_clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            due = std::chrono::steady_clock::now();
            continue;
        }
        if (stalling) {
            stalling = false;
            stalled += std::chrono::steady_clock::now() - stalledAt;
        }
        if (live) {
            // The picture's turn on the preview's place (a caught-up
            // preview goes on from the channel's).
            const std::uint64_t seen = catchUps;
            const std::int64_t now = place(std::chrono::steady_clock::now());
            if (catchUps != seen) {
                stalled = std::chrono::nanoseconds(0);
                begin(place(std::chrono::steady_clock::now()));
            } else if (now < sentPictures) {
                // Until its turn (looked at again within 20 ms: the pace
                // may change).
                const auto wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
                std::this_thread::sleep_until(std::min(turnOf(sentPictures), wake));
                continue;
            }
        }
        if (fault == TestEngine::StreamFault::Garbage) {
            // A packet of a type the protocol does not have (9), 48 bytes
            // long with a 16-byte header, then bytes of no packet at all.
            std::string garbage(48, '\xA5');
            const unsigned char head[16] = {0x01, 0x00, 0x00, 0x09, 0, 0, 0, 48, 0, 0, 0, 16, 0xA5, 0xA5, 0xA5, 0xA5};
            garbage.replace(0, 16, reinterpret_cast<const char*>(head), 16);
            if (!SendRaw(garbage))
                return;
            due += interval.count() > 0 ? interval : std::chrono::milliseconds(5);
            std::this_thread::sleep_until(due);
            continue;
        }
        if (next == packets.size() && live) {
            next = 0;
        } else if (next == packets.size()) {
            if (end == TestEngine::StreamEnd::Close) {
                Close();
                return;
            }
            if (end == TestEngine::StreamEnd::Stall || packets.empty())
                return;
            next = 0;
            std::lock_guard<std::mutex> guard(mEngine.mLock);
            if (mEngine.mPacketsReplaced != replaced) {
                packets = mEngine.mPackets;
                replaced = mEngine.mPacketsReplaced;
                if (packets.empty())
                    return;
                shownAt = PlacesOnScreen(packets);
            }
        }
        const std::string* picked = &packets[next++];
        if (timecodeFps > 0 && picked->size() >= 64) {
            // The timecode word (byte 56, the engine's own order) runs on
            // from packet to packet, also across the loop.
            running = *picked;
            const std::int64_t shown = sentPictures - static_cast<std::int64_t>(next - 1) + shownAt[next - 1];
            const std::uint32_t word = PreviewTimecode(static_cast<int>(shown), timecodeFps);
            for (int i = 0; i < 4; ++i)
                running[56 + static_cast<size_t>(i)] = static_cast<char>((word >> (8 * i)) & 0xFF);
            picked = &running;
        }
        ++sentPictures;
        const std::string& packet = *picked;
        std::string control;
        if (controlPackets)
            control = ControlPacket();
        bool sent;
        if (mPipe && packet.size() >= 16) {
            // A pipe delivers whole messages: send the pieces the client
            // reads (fixed header, rest of the header, payload).
            std::uint32_t headerSize;
            std::memcpy(&headerSize, packet.data() + 8, 4);
            headerSize = ntohl(headerSize);
            const size_t header = std::min<size_t>(std::max<std::uint32_t>(headerSize, 16), packet.size());
            sent = SendRaw(packet.substr(0, 16));
            if (sent && header > 16)
                sent = SendRaw(packet.substr(16, header - 16));
            if (sent && packet.size() > header)
                sent = SendRaw(packet.substr(header));
        } else {
            sent = SendRaw(packet);
        }
        if (!sent)
            return;
        ++mEngine.mPacketsSent;
        // The engine says between its pictures that it is alive.
        if (!control.empty() && !SendRaw(control))
            return;
        if (live) {
            // On the preview's place: what a stream owes goes at once.
            continue;
        } else if (interval.count() > 0) {
            // A stream that fell behind (a loaded machine) goes on from now
            // rather than sending what it missed at once.
            due = std::max(due + interval, std::chrono::steady_clock::now() - interval);
            std::this_thread::sleep_until(due);
        }
    }
}

bool EngineSession::ReadRequest(std::string& request)
{
    if (mPipe) {
        std::string buffer(65536, '\0');
        const ssize_t n = ::recv(mFd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return false;
        request.assign(buffer.data(), static_cast<size_t>(n));
        return true;
    }
    auto readAll = [this](char* data, size_t length) {
        while (length > 0) {
            const ssize_t n = ::recv(mFd, data, length, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            length -= static_cast<size_t>(n);
        }
        return true;
    };
    std::uint32_t length;
    if (!readAll(reinterpret_cast<char*>(&length), 4))
        return false;
    length = ntohl(length);
    if (length > kMaxRequest)
        return false;
    request.assign(length, '\0');
    return readAll(request.data(), length);
}

void EngineSession::Run()
{
    std::string request;
    while (!mClosed && !mEngine.mStopping && ReadRequest(request)) {
        mEngine.TakeLate();
        mEngine.Dispatch(*this, request);
    }
    // The client went (or the engine ended the connection): seen as late
    // as a request is taken.
    if (!mClosed)
        mEngine.TakeLate();
    mEngine.SessionLeft(*this);
    Close();
}

// ---------------------------------------------------------------------------
TestEngine::TestEngine()
{
    InstallBuiltins();
}

TestEngine::~TestEngine()
{
    Stop();
}

bool TestEngine::StartTcp()
{
    return StartTcp(0);
}

bool TestEngine::StartTcp(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // An engine stopped and started again takes its port back while the
    // connections it closed linger.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (mAcceptors.empty())
        mStopping = false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return false;
    }
    mPort = ntohs(address.sin_port);
    mTcpFd = fd;
    mAcceptors.emplace_back([this, fd] { AcceptLoop(fd, false); });
    return true;
}

bool TestEngine::StartPipe(const std::string& name)
{
    mPipeName = name;
    mPipePath = qemos::PipePathForName("//./pipe/" + name);
    sockaddr_un address{};
    if (mPipePath.empty() || mPipePath.size() >= sizeof address.sun_path)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, mPipePath.c_str(), mPipePath.size() + 1);
    ::unlink(mPipePath.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    mPipeFd = fd;
    mAcceptors.emplace_back([this, fd] { AcceptLoop(fd, true); });
    return true;
}

void TestEngine::AcceptLoop(int listenFd, bool pipe)
{
    while (!mStopping) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (!pipe) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        std::lock_guard<std::mutex> guard(mLock);
        auto session = std::make_shared<EngineSession>(*this, fd, pipe, static_cast<int>(mSessions.size()));
        if (mStopping) {
            session->Close();
            continue;
        }
        mSessions.push_back(session);
        session->mReader = std::thread([raw = session.get()] { raw->Run(); });
    }
}

void TestEngine::Stop()
{
    mStopping = true;
    mStallChanged.notify_all();
    for (int fd : {mTcpFd, mPipeFd})
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    for (auto& t : mAcceptors)
        if (t.joinable())
            t.join();
    mAcceptors.clear();
    for (int* fd : {&mTcpFd, &mPipeFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    std::vector<std::shared_ptr<EngineSession>> sessions;
    {
        std::lock_guard<std::mutex> guard(mLock);
        sessions.swap(mSessions);
    }
    for (auto& session : sessions)
        session->Close();
    sessions.clear();  // joins their threads
    if (!mPipePath.empty()) {
        ::unlink(mPipePath.c_str());
        mPipePath.clear();
    }
}

std::string TestEngine::TcpAddress() const
{
    return "tcp:127.0.0.1:" + std::to_string(mPort);
}

std::string TestEngine::PipeAddress() const
{
    return "pipe://./pipe/" + mPipeName;
}

void TestEngine::SetCommand(const std::string& request, Handler handler)
{
    std::lock_guard<std::mutex> guard(mLock);
    mCommands[request] = std::move(handler);
}

void TestEngine::SetReply(const std::string& request, std::vector<std::string> lines)
{
    SetCommand(request, [lines](EngineSession& session, const std::string&) { session.Reply(lines); });
}

void TestEngine::SetError(const std::string& request, std::string text)
{
    SetCommand(request, [text](EngineSession& session, const std::string&) { session.Fail(text); });
}

void TestEngine::SetCommandWord(const std::string& word, Handler handler)
{
    std::lock_guard<std::mutex> guard(mLock);
    mWords[word] = std::move(handler);
}

std::vector<std::string> TestEngine::UnmatchedRequests()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mUnmatched;
}

void TestEngine::SetReplyStyle(ReplyStyle style)
{
    std::lock_guard<std::mutex> guard(mLock);
    mReplyStyle = style;
}

void TestEngine::AddBuiltin(const std::string& pattern, Builtin handler)
{
    const size_t special = pattern.find_first_of("\\^$.|?*+()[]{}");
    std::string literal = pattern.substr(0, special);
    // A literal followed by a repetition does not belong to it whole.
    if (special != std::string::npos && !literal.empty() && std::strchr("?*{", pattern[special]))
        literal.pop_back();
    mBuiltins.push_back({literal, std::regex(pattern), std::move(handler)});
}

void TestEngine::AddPrefixBuiltin(const std::string& prefix, Handler handler)
{
    mPrefixBuiltins.emplace_back(prefix, std::move(handler));
}

std::vector<std::string> TestEngine::LoadLines(const std::vector<std::string>& field)
{
    std::lock_guard<std::mutex> guard(mLock);
    return field;
}

void TestEngine::StoreLines(std::vector<std::string>& field, std::vector<std::string> lines)
{
    std::lock_guard<std::mutex> guard(mLock);
    field = std::move(lines);
}

void TestEngine::SetTimeline(std::vector<std::string> lines) { StoreLines(mTimeline, std::move(lines)); }
void TestEngine::SetRasterList(std::vector<std::string> lines) { StoreLines(mRasters, std::move(lines)); }
void TestEngine::SetDropList(std::vector<std::string> lines) { StoreLines(mDrops, std::move(lines)); }
void TestEngine::SetFileFormatList(std::vector<std::string> lines) { StoreLines(mFormats, std::move(lines)); }

void TestEngine::SetVtrStatus(std::vector<std::string> timecodeLines, std::vector<std::string> statusLines)
{
    StoreLines(mVtrTimecode, std::move(timecodeLines));
    StoreLines(mVtrStatus, std::move(statusLines));
}

void TestEngine::SetLogArchive(std::string bytes) { Store(mLogArchive, std::move(bytes)); }

int TestEngine::FileCloses()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mFileCloses;
}

std::string TestEngine::LastOption() { return Load(mLastOption); }
std::string TestEngine::LastTransWrap() { return Load(mLastTransWrap); }

void TestEngine::StallConnection(int index, bool stall)
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (stall)
            mStalledConnections.insert(index);
        else
            mStalledConnections.erase(index);
    }
    mStallChanged.notify_all();
}

void TestEngine::SetStreamFault(StreamFault fault)
{
    mStreamFault = static_cast<int>(fault);
}

void TestEngine::SetStreamControlPackets(bool on)
{
    std::lock_guard<std::mutex> guard(mLock);
    mControlPackets = on;
}

void TestEngine::SetLiveStream(bool live)
{
    std::lock_guard<std::mutex> guard(mLock);
    mLiveStream = live;
}

std::chrono::steady_clock::time_point TestEngine::LiveEpoch()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mLiveEpoch;
}

std::chrono::nanoseconds TestEngine::LiveLag(std::chrono::steady_clock::time_point now) const
{
    if (mLivePace == 1.0)
        return mLiveLag;
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now - mLivePaceSince);
    return mLiveLag + std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(since.count()) *
                                                                         (1.0 - mLivePace)));
}

void TestEngine::SetLivePace(double pace)
{
    std::lock_guard<std::mutex> guard(mLock);
    const auto now = std::chrono::steady_clock::now();
    mLiveLag = LiveLag(now);
    mLivePaceSince = now;
    mLivePace = std::max(0.0, pace);
}

void TestEngine::CatchUpLive()
{
    std::lock_guard<std::mutex> guard(mLock);
    mLiveLag = std::chrono::nanoseconds(0);
    mLivePaceSince = std::chrono::steady_clock::now();
    ++mLiveCatchUps;
}

std::vector<std::string> TestEngine::LiveTimeline(std::vector<std::string> lines)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (!mLiveStream || !mLiveEpochSet || mRunningTimecodeFps <= 0 || mInterval.count() <= 0)
        return lines;
    const std::int64_t place = (std::chrono::steady_clock::now() - mLiveEpoch) / mInterval;
    const std::string key = "timecodeframe=";
    for (std::string& line : lines) {
        if (line.rfind("position ", 0) != 0)
            continue;
        const size_t at = line.find(key);
        if (at == std::string::npos)
            continue;
        const size_t from = at + key.size();
        const size_t to = line.find(',', from);
        line.replace(from, (to == std::string::npos ? line.size() : to) - from,
                     std::to_string(std::int64_t{36000} * mRunningTimecodeFps + place));
    }
    return lines;
}

void TestEngine::SetRunningTimecode(int fps)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRunningTimecodeFps = fps;
}

void TestEngine::SetChannelState(std::vector<std::string> chunks)
{
    std::lock_guard<std::mutex> guard(mLock);
    mChannelState = std::move(chunks);
}

std::string TestEngine::ClientChannelState()
{
    return Load(mClientChannelState);
}

void TestEngine::SetWhoisAnswer(std::string line)
{
    Store(mWhoisAnswer, std::move(line));
}

std::string TestEngine::IdentArguments()
{
    return Load(mIdentArguments);
}

void TestEngine::Store(std::string& field, std::string value)
{
    std::lock_guard<std::mutex> guard(mLock);
    field = std::move(value);
}

std::string TestEngine::Load(const std::string& field)
{
    std::lock_guard<std::mutex> guard(mLock);
    return field;
}

void TestEngine::SetStreamAnswer(std::string line)
{
    Store(mStreamAnswer, std::move(line));
}

void TestEngine::SetReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> guard(mLock);
    mReplyDelay = delay;
}

void TestEngine::SetReplyJitter(std::chrono::milliseconds max, int every, std::uint32_t seed)
{
    std::lock_guard<std::mutex> guard(mLock);
    mReplyJitter = max;
    mReplyJitterEvery = std::max(every, 1);
    mJitterRandom.seed(seed);
}

void TestEngine::SetRequestDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRequestDelay = delay;
}

void TestEngine::TrackChannelHolder(bool on)
{
    std::lock_guard<std::mutex> guard(mLock);
    mTrackHolder = on;
}

void TestEngine::TakeLate()
{
    std::unique_lock<std::mutex> lock(mLock);
    const std::chrono::milliseconds delay = mRequestDelay;
    if (delay.count() > 0)
        mStallChanged.wait_for(lock, delay, [&] { return mStopping.load(); });
}

void TestEngine::SetLeaveDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> guard(mLock);
    mLeaveDelay = delay;
}

void TestEngine::SessionLeft(EngineSession& session)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (session.mLeft)
        return;
    session.mLeft = true;
    session.mFreedAt = std::chrono::steady_clock::now() + mLeaveDelay;
}

EngineSession* TestEngine::Holder() const
{
    const auto now = std::chrono::steady_clock::now();
    for (const auto& session : mSessions)
        if (session->mIdentified && !(session->mLeft && now >= session->mFreedAt))
            return session.get();
    return nullptr;
}

int TestEngine::HolderConnection()
{
    std::lock_guard<std::mutex> guard(mLock);
    const EngineSession* holder = Holder();
    return holder ? holder->mIndex : -1;
}

std::string TestEngine::HolderWhoisAnswer()
{
    std::lock_guard<std::mutex> guard(mLock);
    if (const EngineSession* session = Holder()) {
        return "server.whois found=1,zombie=0,state=1,record=0,slave=0,speed=0,ident.ip=\"" + session->mIdentIp +
               "\",ident.system=\"" + session->mIdentSystem + "\",ident.user=\"" + session->mIdentUser + "\"";
    }
    return "server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,ident.ip=\"\",ident.system=\"\","
           "ident.user=\"\"";
}

void TestEngine::StallReplies(bool stall)
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        mStall = stall;
    }
    mStallChanged.notify_all();
}

void TestEngine::DropNextRequest()
{
    std::lock_guard<std::mutex> guard(mLock);
    mDropNext = true;
}

void TestEngine::SendOversizeBeforeNextReply(size_t bytes)
{
    std::lock_guard<std::mutex> guard(mLock);
    mOversize = bytes;
}

void TestEngine::SetStreamPackets(std::vector<std::string> packets, StreamEnd end, std::chrono::milliseconds interval)
{
    std::lock_guard<std::mutex> guard(mLock);
    mPackets = std::move(packets);
    mStreamEnd = end;
    mInterval = interval;
}

void TestEngine::ReplaceStreamPackets(std::vector<std::string> packets)
{
    std::lock_guard<std::mutex> guard(mLock);
    mPackets = std::move(packets);
    ++mPacketsReplaced;
}

void TestEngine::SetStreamRate(double picturesPerSecond)
{
    std::lock_guard<std::mutex> guard(mLock);
    mInterval = picturesPerSecond > 0.0
                    ? std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / picturesPerSecond + 0.5))
                    : std::chrono::nanoseconds(0);
}

std::vector<std::string> TestEngine::Requests()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mRequests;
}

int TestEngine::Connections()
{
    std::lock_guard<std::mutex> guard(mLock);
    return static_cast<int>(mSessions.size());
}

bool TestEngine::BeforeReplyMessage(EngineSession& session)
{
    std::chrono::milliseconds delay;
    size_t oversize;
    {
        std::unique_lock<std::mutex> lock(mLock);
        mStallChanged.wait(lock, [&] {
            return (!mStall && mStalledConnections.count(session.mIndex) == 0) || session.mClosed || mStopping;
        });
        if (session.mClosed || mStopping)
            return false;
        delay = mReplyDelay;
        oversize = mOversize;
        mOversize = 0;
    }
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);  // the engine answers slowly
    if (oversize > 0)
        return session.Send(std::string(oversize, 'x'));
    return true;
}

void TestEngine::Dispatch(EngineSession& session, const std::string& request)
{
    Handler handler;
    const size_t blank = request.find(' ');
    const std::string word = request.substr(0, blank);
    const std::string arguments = blank == std::string::npos ? std::string() : request.substr(blank + 1);
    std::chrono::milliseconds jitter{0};
    {
        std::lock_guard<std::mutex> guard(mLock);
        mRequests.push_back(request);
        if (mReplyJitter.count() > 0 &&
            std::uniform_int_distribution<int>(0, mReplyJitterEvery - 1)(mJitterRandom) == 0)
            jitter = std::chrono::milliseconds(
                std::uniform_int_distribution<std::int64_t>(0, mReplyJitter.count())(mJitterRandom));
        if (mDropNext) {
            mDropNext = false;
            handler = [](EngineSession& s, const std::string&) { s.Close(); };
        } else if (const auto exact = mCommands.find(request); exact != mCommands.end()) {
            handler = exact->second;
        } else if (const auto first = mWords.find(word); first != mWords.end()) {
            handler = first->second;
        }
    }
    if (jitter.count() > 0)
        std::this_thread::sleep_for(jitter);  // this request's answer comes late
    ChannelObserve(request);
    if (handler) {
        handler(session, arguments);
        return;
    }
    // The built-in grammar is fixed once the engine is made: read without
    // the lock.
    for (const auto& builtin : mPrefixBuiltins) {
        if (request.compare(0, builtin.first.size(), builtin.first) == 0) {
            builtin.second(session, request.substr(builtin.first.size()));
            return;
        }
    }
    for (const auto& builtin : mBuiltins) {
        if (request.compare(0, builtin.literal.size(), builtin.literal) != 0)
            continue;
        std::smatch match;
        if (std::regex_match(request, match, builtin.pattern)) {
            builtin.handler(session, match);
            return;
        }
    }
    {
        std::lock_guard<std::mutex> guard(mLock);
        mUnmatched.push_back(request);
    }
    session.Fail(" unknown command " + word);
}

void TestEngine::InstallBuiltins()
{
    mWhoisAnswer = "server.whois found=1,zombie=0,state=3,record=1,slave=0,speed=1,"
                   "ident.ip=\"192.0.2.7\",ident.system=\"edit-3\",ident.user=\"operator\"";
    mStreamAnswer = "version=256,protocol=1,streamformat=8,rawformat=2,streamlayout=1,tctype=1";
    mChannelState = {"state=Free,operation=Stop,opmode=Playout", "siip=\"127.0.0.1\",siport=4711"};

    SetReply("#COMMAND=version", {"SERVER 4.2.0.17\nDRIVER 3.1.2.5\nPARSER 1.0.0.1"});
    SetReply("#COMMAND=state", {"3 0 25 -1"});
    SetReply("#COMMAND=recinfo", {"1000 2 3 4000 5 6000,ooo=7,recordafd0=8,recordafd1=9"});
    SetReply("#COMMAND=audiopeak", {"[-12.5,-13,-60]"});
    SetReply("#COMMAND=getglobalbufferzonesize", {"1000,used=400,free=600,contiguous=500,default=800"});
    // A present-timecode query of any timecode word; the jack queries have
    // grammar of their own (EngineCommands.cpp).
    AddBuiltin(R"(#COMMAND=query (ltc|vitc|dltc|dvitc|tod|film|prod))", [](EngineSession& session, const std::smatch&) {
        session.Reply({"timecode 90000\nuserdata 17\nvalid 1"});
    });
    AddBuiltin(R"(#COMMAND=server whois=-?\d+)", [this](EngineSession& session, const std::smatch&) {
        bool track = false;
        {
            std::lock_guard<std::mutex> guard(mLock);
            track = mTrackHolder;
        }
        session.Reply({track ? HolderWhoisAnswer() : Load(mWhoisAnswer)});
    });
    AddBuiltin(R"(#COMMAND=server (ident\.ip=([^,="]*),ident\.system=([^,="]*),ident\.user=([^,="]*)))",
               [this](EngineSession& session, const std::smatch& match) {
                   {
                       std::lock_guard<std::mutex> guard(mLock);
                       mIdentArguments = match[1];
                       session.mIdentified = true;
                       session.mIdentIp = Unescape(match[2]);
                       session.mIdentSystem = Unescape(match[3]);
                       session.mIdentUser = Unescape(match[4]);
                   }
                   session.Reply({});
               });
    AddBuiltin(R"(#COMMAND=server (keepalive=[01]|kickout=-?\d+))",
               [](EngineSession& session, const std::smatch&) { session.Reply({}); });
    AddBuiltin(R"(#OSTREL=channelstate get ")", [this](EngineSession& session, const std::smatch&) {
        session.Reply(LoadLines(mChannelState));
    });
    AddPrefixBuiltin("#OSTREL=channelstate client \",", [this](EngineSession& session, const std::string& text) {
        Store(mClientChannelState, text);
        session.Reply({});
    });
    SetCommand("#COMMAND=bye", [this](EngineSession& session, const std::string&) {
        SessionLeft(session);
        session.Send("@BYE@");
        session.Close();
    });
    // The request exactly as the client builds it from its wishes.
    AddBuiltin(R"(#COMMAND=streamopen version=\d+,protocols=\{\d+(,\d+)*\},streamformats=\{\d+(,\d+)*\},)"
               R"(rawformats=\{\d+(,\d+)*\},streamlayouts=\{\d+(,\d+)*\},tctype=\d+,ostrel=[01])",
               [this](EngineSession& session, const std::smatch&) { session.Reply({Load(mStreamAnswer)}); });
    SetCommand("current", [](EngineSession& session, const std::string&) { session.StartStream(); });
    SetCommand("stop", [](EngineSession& session, const std::string&) { session.StopStream(); });
    AddBuiltin(R"(command=audiomixer( volume=\[[^\]]*\])?)", [](EngineSession&, const std::smatch&) {});
    InstallCommandGrammar();
}

std::vector<std::int64_t> PlacesOnScreen(const std::vector<std::string>& packets)
{
    std::vector<std::int64_t> shownAt(packets.size(), 0);
    std::int64_t gopStart = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        shownAt[i] = static_cast<std::int64_t>(i);
        const std::string& packet = packets[i];
        if (packet.size() < 16)
            continue;
        std::uint32_t headerSize;
        std::memcpy(&headerSize, packet.data() + 8, 4);
        headerSize = ntohl(headerSize);
        const size_t from = std::min<size_t>(std::max<std::uint32_t>(headerSize, 16), packet.size());
        const size_t gop = packet.find(std::string("\0\0\1\xB8", 4), from);
        const size_t picture = packet.find(std::string("\0\0\1\0", 4), from);
        if (gop != std::string::npos && (picture == std::string::npos || gop < picture))
            gopStart = static_cast<std::int64_t>(i);
        if (picture != std::string::npos && picture + 5 < packet.size()) {
            const auto b = reinterpret_cast<const unsigned char*>(packet.data() + picture);
            shownAt[i] = gopStart + (b[4] << 2 | b[5] >> 6);
        }
    }
    return shownAt;
}

}  // namespace qemtest
