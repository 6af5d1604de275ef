// A browse query from the content provider's BrowseTo to the answer at the
// content resolver in its thread, through the peer network and the scripted
// Agent (another process), against a bare loopback TCP ping-pong between two
// threads of the same byte counts (query out, answer back) on one
// connection. Both clients block until their answer is there (ours on the
// resolver's report, the bare one in its read). The Agent leaves out its
// report lines of every message. The limit/ours ratio of the round-trip time
// is the figure (aim: 1/3 or better, ours at most three times the bare loop).
// Wall time, interleaved, five repetitions.
#include "bench/common/RatioReporter.h"
#include "cms/browser/core/system/CMSystem.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/peers/PeerManager.h"
#include "testing/cms/ScriptedAgent.h"
#include "testing/common/TestSupport.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <QCoreApplication>
#include <QDomDocument>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

const char* const kAnswer = "<result type=\"browseto\" key=\"${key}\"><object folder=\"${folder}\"/></result>";

// The answers counted at the resolver; the benchmark's thread waits for the
// next one as the bare loop's client waits in its read.
std::mutex gAnswerMutex;
std::condition_variable gAnswerArrived;
std::size_t gAnswers = 0;
std::size_t gQueryBytes = 0;
std::size_t gAnswerBytes = 0;

struct Setup {
    std::unique_ptr<cmstest::ScriptedAgent> agent;
    bool ready = false;
};

Setup& TheSetup()
{
    static Setup setup = [] {
        Setup s;
        CMSystem::GetPeerManager();
        cms::ContentResolverThread* thread = CMSystem::ResolverThread();
        if (!thread || !thread->WaitUntilReady(10000))
            return s;
        cmstest::ScriptedAgent::Options options;
        options.id = "bench-agent";
        options.answers["browseto"] = kAnswer;
        options.reportMessages = false;
        s.agent = std::make_unique<cmstest::ScriptedAgent>(options);
        std::string why;
        if (!s.agent->Start(&why)) {
            std::fprintf(stderr, "the scripted Agent did not start: %s\n", why.c_str());
            return s;
        }
        QObject::connect(thread, &cms::ContentResolverThread::ReceivedResult, thread->Resolver(),
                         [](const cms::P2P::PeerDescription&, const QDomDocument&) {
                             {
                                 std::lock_guard<std::mutex> lock(gAnswerMutex);
                                 ++gAnswers;
                             }
                             gAnswerArrived.notify_one();
                         });
        s.ready = qemtest::WaitUntil(
            [] {
                QCoreApplication::processEvents();
                return !cms::PeerManager::Instance().FindById("bench-agent").IsNull();
            },
            std::chrono::seconds(20));
        // The byte counts of the bare loop: the query and the answer texts.
        QDomDocument query;
        query.setContent(QStringLiteral("<query type=\"browseto\"><object folder=\"/media/\" key=\"/media/\"/></query>"));
        gQueryBytes = query.toByteArray(-1).size();
        gAnswerBytes = QString::fromLatin1(kAnswer).replace("${key}", "/media/").replace("${folder}", "/media/").size();
        return s;
    }();
    return setup;
}

void RoundTripOurs(benchmark::State& state)
{
    Setup& setup = TheSetup();
    if (!setup.ready) {
        state.SkipWithError("no scripted Agent peer");
        return;
    }
    cms::ContentProvider& provider = cms::ContentProvider::Instance();
    for (auto _ : state) {
        std::size_t before;
        {
            std::lock_guard<std::mutex> lock(gAnswerMutex);
            before = gAnswers;
        }
        provider.BrowseTo(QStringLiteral("/media/"), QStringLiteral("bench-agent"));
        {
            std::unique_lock<std::mutex> lock(gAnswerMutex);
            if (!gAnswerArrived.wait_for(lock, std::chrono::seconds(10), [before] { return gAnswers != before; })) {
                state.SkipWithError("no answer");
                break;
            }
        }
        // What the resolver's answer queued for this thread (the provider's
        // reports) is handled before the next query.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
    }
}

bool ReadAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void RoundTripLimit(benchmark::State& state)
{
    if (!TheSetup().ready) {
        state.SkipWithError("no scripted Agent peer");
        return;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::size_t queryBytes = gQueryBytes, answerBytes = gAnswerBytes;
    std::thread server([&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        int one = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string in(queryBytes, '\0'), out(answerBytes, 'a');
        while (ReadAll(peer, in.data(), in.size()) && WriteAll(peer, out.data(), out.size())) {
        }
        ::close(peer);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::string out(queryBytes, 'q'), in(answerBytes, '\0');
    for (auto _ : state) {
        WriteAll(client, out.data(), out.size());
        ReadAll(client, in.data(), in.size());
    }
    ::close(client);
    server.join();
    ::close(listener);
}

BENCHMARK(RoundTripOurs)->UseRealTime();
BENCHMARK(RoundTripLimit)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qemtest::EnterPrivateNetwork(argc, argv);
    qemtest::TempDir folder;
    setenv("QEM_COMMON_APPDATA", folder.File("common").c_str(), 1);
    setenv("QEM_USER_APPDATA", folder.File("user").c_str(), 1);
    QCoreApplication application(argc, argv);
    if (!cmstest::WriteNetworkKey())
        return 3;
    const int result = qembench::RunWithRatios(argc, argv);
    TheSetup().agent.reset();
    return result;
}
