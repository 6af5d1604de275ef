#include "testing/engine/TestEngine.h"

#include "platform/os/LocalPipe.h"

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

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The value of key=... in an option list (up to the next ','), or "".
std::string OptionOf(const std::string& options, const std::string& key)
{
    size_t at = 0;
    while ((at = options.find(key + "=", at)) != std::string::npos) {
        if (at == 0 || options[at - 1] == ',') {
            const size_t begin = at + key.size() + 1;
            const size_t end = options.find(',', begin);
            return options.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        }
        at += key.size();
    }
    return std::string();
}

}  // namespace

// ---------------------------------------------------------------------------
EngineSession::EngineSession(TestEngine& engine, int fd, bool pipe) : mEngine(engine), mFd(fd), mPipe(pipe) {}

EngineSession::~EngineSession()
{
    Close();
    if (mReader.joinable())
        mReader.join();
    StopStream();
    ::close(mFd);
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

bool EngineSession::Reply(const std::vector<std::string>& lines)
{
    for (const auto& line : lines)
        if (!WaitWhileStalled() || !Send(line))
            return false;
    return WaitWhileStalled() && Send(kReady);
}

bool EngineSession::Fail(const std::string& text)
{
    return WaitWhileStalled() && Send("@ERROR@" + text) && WaitWhileStalled() && Send(kReady);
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
    std::vector<std::string> packets;
    TestEngine::StreamEnd end;
    std::chrono::milliseconds interval;
    {
        std::lock_guard<std::mutex> guard(mEngine.mLock);
        packets = mEngine.mPackets;
        end = mEngine.mStreamEnd;
        interval = mEngine.mInterval;
    }
    size_t next = 0;
    while (mStreaming && !mClosed && !mEngine.mStopping) {
        if (next == packets.size()) {
            if (end == TestEngine::StreamEnd::Close) {
                Close();
                return;
            }
            if (end == TestEngine::StreamEnd::Stall || packets.empty())
                return;
            next = 0;
        }
        const std::string& packet = packets[next++];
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
        if (interval.count() > 0)
            std::this_thread::sleep_for(interval);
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
    while (!mClosed && !mEngine.mStopping && ReadRequest(request))
        mEngine.Dispatch(*this, request);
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
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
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
        auto session = std::make_shared<EngineSession>(*this, fd, pipe);
        std::lock_guard<std::mutex> guard(mLock);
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

void TestEngine::SetCommand(const std::string& word, Handler handler)
{
    std::lock_guard<std::mutex> guard(mLock);
    mCommands[word] = std::move(handler);
}

void TestEngine::SetReply(const std::string& word, std::vector<std::string> lines)
{
    SetCommand(word, [lines](EngineSession& session, const std::string&) { session.Reply(lines); });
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
        mStallChanged.wait(lock, [&] { return !mStall || session.mClosed || mStopping; });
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
    {
        std::lock_guard<std::mutex> guard(mLock);
        mRequests.push_back(request);
        if (mDropNext) {
            mDropNext = false;
            handler = [](EngineSession& s, const std::string&) { s.Close(); };
        } else {
            const auto it = mCommands.find(word);
            if (it != mCommands.end())
                handler = it->second;
        }
    }
    if (handler)
        handler(session, arguments);
    else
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
    SetReply("#COMMAND=query", {"timecode 90000\nuserdata 17\nvalid 1"});
    SetCommand("#COMMAND=server", [this](EngineSession& session, const std::string& arguments) {
        if (StartsWith(arguments, "whois=")) {
            session.Reply({Load(mWhoisAnswer)});
            return;
        }
        if (StartsWith(arguments, "ident."))
            Store(mIdentArguments, arguments);
        session.Reply({});
    });
    SetCommand("#OSTREL=channelstate", [this](EngineSession& session, const std::string& arguments) {
        if (StartsWith(arguments, "get \"")) {
            std::vector<std::string> chunks;
            {
                std::lock_guard<std::mutex> guard(mLock);
                chunks = mChannelState;
            }
            session.Reply(chunks);
        } else if (StartsWith(arguments, "client \",")) {
            Store(mClientChannelState, arguments.substr(9));
            session.Reply({});
        } else {
            session.Fail(" bad channelstate request");
        }
    });
    SetCommand("#COMMAND=bye", [](EngineSession& session, const std::string&) {
        session.Send("@BYE@");
        session.Close();
    });
    SetCommand("#COMMAND=streamopen", [this](EngineSession& session, const std::string& arguments) {
        if (OptionOf(arguments, "version").empty()) {
            session.Fail(" streamopen without version");
            return;
        }
        session.Reply({Load(mStreamAnswer)});
    });
    SetCommand("current", [](EngineSession& session, const std::string&) { session.StartStream(); });
    SetCommand("stop", [](EngineSession& session, const std::string&) { session.StopStream(); });
    SetCommand("command=audiomixer", [](EngineSession&, const std::string&) {});
}

}  // namespace qemtest
