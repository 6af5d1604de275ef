// A media engine for tests: a real server on 127.0.0.1 (port chosen by the
// system) and on a local pipe socket, speaking the engine's framed transport
// (TCP: 4-byte big-endian length, then the message; pipe: one seqpacket
// message), its line protocol with the end markers "@READY@", "@ERROR@" and
// "@BYE@", and the preview stream protocol.
//
// Every request is dispatched by its first word (the text up to the first
// blank, e.g. "#COMMAND=state" or "#OSTREL=channelstate") through one table:
// adding a command is one SetCommand or SetReply call. Built in: version,
// state, recinfo, audiopeak, getglobalbufferzonesize, query, server (whois,
// ident, keepalive, kickout), channelstate get/client, bye, streamopen,
// "current", "stop" and the audio mixer command.
//
// Faults for the client's error paths: slow replies, stalled replies, a
// dropped connection, an oversize message ahead of a reply, malformed replies
// (any handler may send any messages), and malformed or oversize packets in
// the stream.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qemtest {

class TestEngine;

// One client connection.
class EngineSession {
public:
    EngineSession(TestEngine& engine, int fd, bool pipe);
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // One framed message.
    bool Send(const std::string& message);
    // Bytes without framing (on a pipe: one message).
    bool SendRaw(const std::string& bytes);
    // The lines as messages, then "@READY@".
    bool Reply(const std::vector<std::string>& lines);
    // "@ERROR@" + text, then "@READY@".
    bool Fail(const std::string& text);
    // Ends the connection (the client sees it closed).
    void Close();

    void StartStream();
    void StopStream();

    bool IsPipe() const { return mPipe; }
    TestEngine& Engine() { return mEngine; }

private:
    friend class TestEngine;
    void Run();
    void StreamLoop();
    bool ReadRequest(std::string& request);
    bool SendBytes(const char* data, size_t length);
    // Waits while the engine stalls its replies; false when the session ends.
    bool WaitWhileStalled();

    TestEngine& mEngine;
    int mFd;
    bool mPipe;
    std::mutex mSendLock;
    std::atomic<bool> mClosed{false};
    std::atomic<bool> mStreaming{false};
    std::thread mReader;
    std::thread mStreamer;
};

class TestEngine {
public:
    using Handler = std::function<void(EngineSession& session, const std::string& arguments)>;
    enum class StreamEnd { Loop, Stall, Close };

    TestEngine();
    ~TestEngine();
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    // Listens on 127.0.0.1 with a port chosen by the system.
    bool StartTcp();
    // Listens on the socket that stands in for the pipe "//./pipe/<name>".
    bool StartPipe(const std::string& name);
    // Ends every connection and stops listening.
    void Stop();

    std::uint16_t Port() const { return mPort; }
    std::string TcpAddress() const;   // "tcp:127.0.0.1:<port>"
    std::string PipeAddress() const;  // "pipe://./pipe/<name>"

    // The command table: the first word of a request selects the handler.
    void SetCommand(const std::string& word, Handler handler);
    // A command that answers the given lines and "@READY@".
    void SetReply(const std::string& word, std::vector<std::string> lines);

    // State that built-in commands report or keep.
    void SetChannelState(std::vector<std::string> chunks);
    std::string ClientChannelState();  // the last text set by a client
    void SetWhoisAnswer(std::string line);
    std::string IdentArguments();      // the options of the last ident request
    void SetStreamAnswer(std::string line);

    // Faults. Each applies to the requests that follow, on every connection.
    void SetReplyDelay(std::chrono::milliseconds delay);
    void StallReplies(bool stall);
    void DropNextRequest();
    void SendOversizeBeforeNextReply(size_t bytes);

    // The preview stream sent after "current": the packets in order, then
    // per `end` again from the start, nothing more, or a closed connection.
    void SetStreamPackets(std::vector<std::string> packets, StreamEnd end = StreamEnd::Loop,
                          std::chrono::milliseconds interval = std::chrono::milliseconds(0));

    // Every request received, in order.
    std::vector<std::string> Requests();
    int Connections();
    std::uint64_t PacketsSent() const { return mPacketsSent; }

private:
    friend class EngineSession;
    void Dispatch(EngineSession& session, const std::string& request);
    void AcceptLoop(int listenFd, bool pipe);
    void InstallBuiltins();
    bool BeforeReplyMessage(EngineSession& session);
    // A text member under the engine's lock.
    void Store(std::string& field, std::string value);
    std::string Load(const std::string& field);

    std::mutex mLock;
    std::condition_variable mStallChanged;
    std::map<std::string, Handler> mCommands;
    std::vector<std::string> mRequests;
    std::vector<std::string> mChannelState;
    std::string mClientChannelState;
    std::string mWhoisAnswer;
    std::string mIdentArguments;
    std::string mStreamAnswer;
    std::chrono::milliseconds mReplyDelay{0};
    bool mStall = false;
    bool mDropNext = false;
    size_t mOversize = 0;
    std::vector<std::string> mPackets;
    StreamEnd mStreamEnd = StreamEnd::Loop;
    std::chrono::milliseconds mInterval{0};
    std::atomic<std::uint64_t> mPacketsSent{0};

    std::atomic<bool> mStopping{false};
    int mTcpFd = -1;
    int mPipeFd = -1;
    std::uint16_t mPort = 0;
    std::string mPipeName;
    std::string mPipePath;
    std::vector<std::thread> mAcceptors;
    std::vector<std::shared_ptr<EngineSession>> mSessions;
};

}  // namespace qemtest
