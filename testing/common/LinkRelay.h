// A link emulator for tests: a TCP relay on 127.0.0.1 between a client and
// a server, whose two directions carry the bytes as a long or poor network
// link does under TCP (netem is not in every kernel, and not in a test's
// reach). Bytes go in segments of up to SegmentBytes, in order, each late by
// the link's delay and a jitter drawn evenly within +-jitter; a segment
// lost on the way comes again a retransmission time later, and everything
// behind it waits for it (TCP delivers in order), so loss and jitter turn
// into the bursts a receiver sees. A segment overtaken on the way (the
// link reorders) reaches the receiver's TCP after those behind it, which
// then wait for it: to the receiver it comes that much later, with the
// rest behind it. An outage passes nothing in either
// direction while it lasts (the connections stay open, as TCP's do through
// a short one) and delivers what was sent meanwhile when it ends; a
// connection asked for meanwhile gets no answer (its connect waits, as one
// over a link that is down does) until the outage ends. An outage that
// never ends is an engine that stopped answering; cutting the connections
// besides is one whose connections ended with it.
//
// Every accepted connection is relayed to the server's port on 127.0.0.1,
// connected when it is accepted. The link's settings apply from the next
// segment on, to the connections that run and those to come. Draws come
// from a generator seeded with the seed given, so that a run can be
// replayed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace qemtest {

class LinkRelay {
public:
    enum : int { SegmentBytes = 1448 };
    struct Link {
        std::chrono::milliseconds delay{0};   // one way
        std::chrono::milliseconds jitter{0};  // +- around the delay
        double loss = 0.0;                    // share of segments lost once
        std::chrono::milliseconds retransmit{200};
        double reorder = 0.0;                 // share of segments overtaken
        std::chrono::milliseconds reorderLate{30};  // how much later such a one comes
    };

    // A relay to the server on 127.0.0.1:serverPort.
    explicit LinkRelay(std::uint16_t serverPort, std::uint32_t seed = 1);
    // Closes every connection and stops listening.
    ~LinkRelay();
    LinkRelay(const LinkRelay&) = delete;
    LinkRelay& operator=(const LinkRelay&) = delete;

    // Listens on 127.0.0.1 with a port chosen by the system.
    bool Start();
    std::uint16_t Port() const { return mPort; }
    std::string TcpAddress() const;  // "tcp:127.0.0.1:<port>"

    void SetLink(const Link& link);
    Link GetLink() const;
    void SetOutage(bool on);
    bool InOutage() const { return mOutage.load(); }
    // Ends every connection open now (both peers see it end).
    void CutConnections();

    // Connections accepted so far, and the bytes delivered to the clients.
    int Connections() const { return mConnections.load(); }
    std::uint64_t BytesToClients() const { return mBytesToClients.load(); }

private:
    struct Segment {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };
    // One direction of one connection: a reader that takes segments from
    // its source and a writer that passes each on when it is due.
    struct Direction {
        int from = -1;
        int to = -1;
        bool toClient = false;
        std::mutex lock;
        std::condition_variable changed;
        std::deque<Segment> queue;
        std::chrono::steady_clock::time_point lastDue;
        bool ended = false;  // the source ended (or the connection broke)
        std::mt19937 random;
        std::thread reader;
        std::thread writer;
    };
    struct Connection {
        int client = -1;
        int server = -1;
        Direction up;    // client to server
        Direction down;  // server to client
    };

    void AcceptLoop();
    void Read(Direction& direction);
    void Write(Direction& direction);
    // Ends both directions of the connection at once (a send or receive
    // failed, or the relay goes).
    static void Break(Connection& connection);

    const std::uint16_t mServerPort;
    const std::uint32_t mSeed;
    std::uint16_t mPort = 0;
    int mListen = -1;
    std::thread mAcceptor;
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mOutage{false};
    std::atomic<int> mConnections{0};
    std::atomic<std::uint64_t> mBytesToClients{0};
    mutable std::mutex mLinkLock;
    Link mLink;  // under mLinkLock
    // Connections of the relay's own that fill the accept queue during an
    // outage (so the system answers no other), and their ports.
    std::mutex mFillLock;
    std::vector<int> mFill;
    std::vector<std::uint16_t> mFillPorts;
    std::mutex mConnectionsLock;
    std::vector<std::unique_ptr<Connection>> mOpen;  // under mConnectionsLock
};

}  // namespace qemtest
