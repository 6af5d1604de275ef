// The parameter container model and the command server against their
// public peers, each pair on the same data:
//  - Get/0 (cache hit), Get/1 (cache miss: the lookup cache was emptied just
//    before) and Set: GetState and single-value SetState by canonical path
//    on a model of 10,000 atoms (100 groups of 100), against a QHash from
//    the same path texts to value lists (lookup and assignment);
//  - Command: one XML command through CommandServer and the dispatcher
//    (a handler that answers at once) over loopback, against a bare
//    loopback socket that echoes the same bytes (wall time).
// Ours and the peer run interleaved (random order, five repetitions); the
// labelled peer/ours ratios follow the table.

#include "bench/common/RatioReporter.h"
#include "models/CommandDispatcher.h"
#include "models/CommandServer.h"
#include "qemcore/AbstractContainer.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

constexpr int Groups = 100;
constexpr int PerGroup = 100;

const std::vector<QString>& Paths()
{
    static const std::vector<QString> paths = [] {
        std::vector<QString> p;
        for (int g = 0; g < Groups; ++g)
            for (int a = 0; a < PerGroup; ++a)
                p.push_back(QStringLiteral("/group[%1]/param[%2]").arg(g, 10, 10, QLatin1Char('0')).arg(a, 10, 10,
                                                                                                       QLatin1Char('0')));
        return p;
    }();
    return paths;
}

QemCore::AbstractContainer& Model()
{
    static QemCore::AbstractContainer* model = [] {
        auto* m = new QemCore::AbstractContainer;
        int i = 0;
        for (const QString& path : Paths())
            m->SetState(path, QemCore::CurrentState, QVariant(i++), -1);
        return m;
    }();
    return *model;
}

QHash<QString, QList<QVariant>>& Peer()
{
    static QHash<QString, QList<QVariant>> hash = [] {
        QHash<QString, QList<QVariant>> h;
        int i = 0;
        for (const QString& path : Paths())
            h.insert(path, {QVariant(i++)});
        return h;
    }();
    return hash;
}

void GetOurs(benchmark::State& state)
{
    QemCore::AbstractContainer& model = Model();
    const std::vector<QString>& paths = Paths();
    const bool miss = state.range(0) == 1;
    for (const QString& path : paths)
        model.GetState(path, QemCore::CurrentState);  // warm the cache
    std::size_t i = 0;
    for (auto _ : state) {
        if (miss) {
            state.PauseTiming();
            model.RemoveAtoms(QStringLiteral("/absent"));  // empties the cache
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(model.GetState(paths[i], QemCore::CurrentState));
        i = (i + 1) % paths.size();
    }
}

void GetPeer(benchmark::State& state)
{
    const QHash<QString, QList<QVariant>>& hash = Peer();
    const std::vector<QString>& paths = Paths();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hash.value(paths[i]));
        i = (i + 1) % paths.size();
    }
}

void SetOurs(benchmark::State& state)
{
    QemCore::AbstractContainer& model = Model();
    const std::vector<QString>& paths = Paths();
    std::size_t i = 0;
    int value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.SetState(paths[i], QemCore::CurrentState, QVariant(++value), -1));
        i = (i + 1) % paths.size();
    }
}

void SetPeer(benchmark::State& state)
{
    QHash<QString, QList<QVariant>>& hash = Peer();
    const std::vector<QString>& paths = Paths();
    std::size_t i = 0;
    int value = 0;
    for (auto _ : state) {
        hash[paths[i]] = {QVariant(++value)};
        benchmark::ClobberMemory();
        i = (i + 1) % paths.size();
    }
}

const QByteArray& Request()
{
    static const QByteArray request =
        "<command context=\"bench\" name=\"set\" id=\"42\"><parameter name=\"path\">/group[1]/param[2]</parameter>"
        "<parameter name=\"value\">17</parameter></command>";
    return request;
}

class Answering : public QemCore::CommandContextHandler {
public:
    bool HandleCommand(const QString&, QemCore::CommandData* data) override
    {
        if (data)
            data->mResponse.insert(QStringLiteral("value"), data->mParameters.value(QStringLiteral("value")));
        return true;
    }
};

int Connect(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads until the buffer ends with the tail; false on a closed connection.
bool ReadUntil(int fd, QByteArray& buffer, const QByteArray& tail)
{
    buffer.clear();
    char chunk[4096];
    while (!buffer.endsWith(tail)) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<int>(n));
    }
    return true;
}

// One request and its response per iteration.
void Exchanges(benchmark::State& state, int fd, const char* failure)
{
    QByteArray response;
    for (auto _ : state) {
        if (::send(fd, Request().constData(), static_cast<size_t>(Request().size()), MSG_NOSIGNAL) < 0 ||
            !ReadUntil(fd, response, "</response>\n")) {
            state.SkipWithError(failure);
            break;
        }
    }
}

void CommandOurs(benchmark::State& state)
{
    static Answering answering;
    QemCore::RegisterCommandContext(QStringLiteral("bench"), &answering);
    QThread thread;
    thread.start();
    QemCore::CommandServer* server = nullptr;
    QObject context;
    context.moveToThread(&thread);
    QMetaObject::invokeMethod(
        &context,
        [&] {
            server = new QemCore::CommandServer;
            server->Start();
        },
        Qt::BlockingQueuedConnection);
    const int fd = Connect(server->serverPort());
    Exchanges(state, fd, "the server did not answer");
    ::close(fd);
    QMetaObject::invokeMethod(&context, [&] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    QemCore::RemoveCommandContext(QStringLiteral("bench"));
}

// A bare loopback echo of the same request bytes, answered with a reply of
// the same length as the server's.
void CommandPeer(benchmark::State& state)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const QByteArray reply = QemCore::CommandServer::HandleRequest(Request());
    std::thread echo([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        QByteArray buffer;
        while (ReadUntil(fd, buffer, "</command>"))
            ::send(fd, reply.constData(), static_cast<size_t>(reply.size()), MSG_NOSIGNAL);
        ::close(fd);
    });
    const int fd = Connect(ntohs(address.sin_port));
    Exchanges(state, fd, "the echo did not answer");
    ::close(fd);
    echo.join();
    ::close(listener);
}

BENCHMARK(GetOurs)->Arg(0)->Arg(1);
BENCHMARK(GetPeer);
BENCHMARK(SetOurs);
BENCHMARK(SetPeer);
BENCHMARK(CommandOurs)->UseRealTime();
BENCHMARK(CommandPeer)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return qembench::RunWithRatios(argc, argv, true);
}
