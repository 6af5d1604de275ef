/*
 * Sends XML requests to a CommandServer over loopback sockets and checks both the XML answers and
 * the calls that reach the registered handlers. The server lives in a thread with its own event
 * loop, while a blocking client drives it from the test thread. Later tests leave the socket out
 * and cover dispatch by context name, removal of a context while its handler runs, and commands
 * handed to another thread. Contexts are registered by name in state shared by all threads, so a
 * name left behind by one test would still be there for the next.
 */
#include "models/CommandDispatcher.h"
#include "models/CommandServer.h"

#include "testing/common/TestSupport.h"
#include "testing/mos/StreamShapes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDomDocument>
#include <QThread>
#include <QXmlStreamReader>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace QemCore;
using qemtest::StreamEncoding;

void EnsureApplication()
{
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these are static like the application itself; plain locals would dangle after the first
        // call.
        static int argc = 1;
        static char name[] = "models_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

// A handler that records its calls, echoes its parameters into the
// response and answers with a set result.
class RecordingHandler : public CommandContextHandler {
public:
    explicit RecordingHandler(bool result = true) : mResult(result) {}
    // May run in another thread than the test, hence the lock. A parameter k with value v comes
    // back as the response entry echo.k with value v, which proves that data passed in both
    // directions.
    bool HandleCommand(const QString& command, CommandData* data) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        commands.append(command);
        thread = QThread::currentThread();
        if (data) {
            for (auto it = data->mParameters.cbegin(); it != data->mParameters.cend(); ++it)
                data->mResponse.insert("echo." + it.key(), it.value());
        }
        return mResult;
    }
    QStringList Commands()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return commands;
    }
    // Thread of the latest call. It is read without the lock, so read it only after the command
    // was answered or the calling thread was joined.
    QThread* thread = nullptr;

private:
    bool mResult;
    std::mutex mMutex;
    QStringList commands;
};

// A thread with an event loop that owns the objects moved to it.
class LoopThread {
public:
    LoopThread()
    {
        // A functor invoked on mContext runs in the thread that mContext belongs to, so this move
        // is what makes Run switch threads.
        mContext.moveToThread(&mThread);
        mThread.start();
    }
    // Ends the event loop and waits before the members go, because destroying a QThread that is
    // still running aborts the program.
    ~LoopThread()
    {
        mThread.quit();
        mThread.wait();
    }
    // Runs f in the thread and waits for it.
    template <typename F>
    void Run(F f)
    {
        // The caller blocks until f has returned, so f may capture the caller's locals by
        // reference. Calling Run from this same thread would deadlock, as the thread would wait
        // for itself.
        QMetaObject::invokeMethod(&mContext, f, Qt::BlockingQueuedConnection);
    }
    QThread* Thread() { return &mThread; }

private:
    QThread mThread;
    QObject mContext;
};

// A plain blocking socket client on the loopback address.
class Client {
public:
    explicit Client(quint16 port)
    {
        mFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(mFd); }

    bool Send(const QByteArray& bytes)
    {
        for (qint64 sent = 0; sent < bytes.size();) {
            // send may take only part of the bytes, so the loop goes on from what was accepted.
            // MSG_NOSIGNAL makes a closed connection a failed send instead of a SIGPIPE that ends
            // the test program.
            const ssize_t n = ::send(mFd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    // Reads until what arrived so far satisfies done (which may keep what
    // it made of the bytes); false on time-out or a closed connection.
    bool ReceiveUntil(const std::function<bool(const QByteArray&)>& done)
    {
        // The buffer lives for one call, and bytes that arrive behind the accepted answer are lost
        // with it. A test must therefore wait for the last answer it is owed before it sends more.
        QByteArray bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{mFd, POLLIN, 0};
            // Waiting in slices of 100 ms brings the loop back to the deadline; a plain blocking
            // recv could outlast the 20 seconds when no answer comes.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(mFd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<int>(n));
            if (done(bytes))
                return true;
        }
        return false;
    }

    // Reads until the bytes form one complete document; null on time-out.
    QDomDocument Receive()
    {
        QDomDocument document;
        // setContent fails on a truncated document, so the parse itself tells when the answer is
        // complete. Two answers in a row do not parse as one document; the overload with an id is
        // for those.
        ReceiveUntil([&](const QByteArray& bytes) { return document.setContent(bytes); });
        return document;
    }

    // Reads until a response with the id arrives; every response so far, in
    // order (each response document begins with "<response"); none on
    // time-out.
    QList<QDomDocument> ReceiveUntil(const QString& id)
    {
        QList<QDomDocument> responses;
        const bool arrived = ReceiveUntil([&](const QByteArray& bytes) {
            // The buffer is split again from its start after each read, so without this the
            // earlier answers would be listed twice.
            responses.clear();
            for (int at = bytes.indexOf("<response"); at >= 0;) {
                const int next = bytes.indexOf("<response", at + 1);
                QDomDocument document;
                // A piece runs to the next start tag, or to the end of the bytes when next is -1.
                // With one whole answer and half of a second, the first is kept, the second fails
                // to parse and the search waits for more bytes.
                if (!document.setContent(bytes.mid(at, next < 0 ? -1 : next - at)))
                    break;
                responses.append(document);
                at = next;
            }
            return !responses.isEmpty() && responses.last().documentElement().attribute("id") == id;
        });
        return arrived ? responses : QList<QDomDocument>();
    }

    // A failed send and a time-out both give a null document, whose root has an empty tag name, so
    // checking the tag name catches either.
    QDomDocument Exchange(const QByteArray& request)
    {
        return Send(request) ? Receive() : QDomDocument();
    }

    // Kept as a field because the ASSERT macros cannot be used in a constructor; tests check it
    // before they send.
    bool connected = false;

private:
    int mFd = -1;
};

// Returns the text of the first direct child that matches. A missing entry gives a null string,
// which compares equal to an empty one, so this function alone cannot tell an absent entry from an
// empty one.
QString Entry(const QDomDocument& response, const QString& name)
{
    for (QDomElement p = response.documentElement().firstChildElement("parameter"); !p.isNull();
         p = p.nextSiblingElement("parameter")) {
        if (p.attribute("name") == name)
            return p.text();
    }
    return QString();
}

class CommandServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    void SetUp() override
    {
        // A QObject belongs to the thread that creates it, so the server is created and later
        // deleted through loop. Run waits, so all three fields are set once it returns.
        loop.Run([this] {
            server = new CommandServer;
            started = server->Start();
            port = server->serverPort();
        });
        // Checked outside the lambda, where a failure would only leave the lambda and not stop the
        // test.
        ASSERT_TRUE(started);
    }
    void TearDown() override
    {
        loop.Run([this] { delete server; });
        for (const char* context : {"", "echo", "null", "refusing"})
            RemoveCommandContext(context);
    }

    LoopThread loop;
    CommandServer* server = nullptr;
    bool started = false;
    quint16 port = 0;
};

// The cases share one connection, so a refused request must also leave it usable for the next.
// Their order matters: the default context stays once it is registered, so the case that needs it
// comes last, after the one that relies on its absence.
TEST_F(CommandServerTest, RequestsOverLoopback)
{
    EXPECT_EQ(server->serverAddress(), QHostAddress(QHostAddress::LocalHost)) << "loopback unless told otherwise";
    RecordingHandler echo;
    RecordingHandler fallback;
    RecordingHandler refusing(false);
    RegisterCommandContext("echo", &echo);
    RegisterCommandContext("null", nullptr);
    RegisterCommandContext("refusing", &refusing);

    // A whole request that is not well formed: the parser's message, line
    // and column. A short request may be read by the DOM parser alone and a
    // long one first by the streaming reader, so either one's words are the
    // answer.
    const QByteArray malformed = "<command name=\"a\"><parameter></command>";
    QXmlStreamReader reference(malformed);
    while (!reference.atEnd())
        reference.readNext();
    const QString parseError = QStringLiteral("error: %1 at %2, %3")
                                   .arg(reference.errorString())
                                   .arg(reference.lineNumber())
                                   .arg(reference.columnNumber());
    QString domMessage;
    int domLine = 0;
    int domColumn = 0;
    EXPECT_FALSE(QDomDocument().setContent(malformed, &domMessage, &domLine, &domColumn));
    const QString domParseError = QStringLiteral("error: %1 at %2, %3").arg(domMessage).arg(domLine).arg(domColumn);

    struct Case {
        const char* what;
        QByteArray request;
        bool registerDefault;  // before the request
        const char* status;
        QString error;
        QString warning;
        const char* id;  // null: no attribute
    };
    // A request refused before a handler runs carries an error entry, while a handler that returns
    // false gives status failed and no error text. An id comes back even on a refused command, as
    // 3 does, but an empty id is left out of the answer.
    const Case cases[] = {
        {"wrong root", "<query name=\"x\"/>", false, "failed", "invalid command", "", nullptr},
        {"empty name", "<command name=\"\" id=\"3\"/>", false, "failed", "invalid command", "", "3"},
        {"parse error", malformed, false, "failed", parseError, "", nullptr},
        {"unknown context, no default", "<command context=\"nope\" name=\"n\"/>", false, "failed", "unknown context",
         "", nullptr},
        {"null handler", "<command context=\"null\" name=\"n\"/>", false, "failed", "invalid context", "", nullptr},
        {"handler fails", "<command context=\"refusing\" name=\"n\" id=\"\"/>", false, "failed", "", "", nullptr},
        {"known context", "<command context=\"echo\" name=\"ping\" id=\"7\"/>", false, "ok", "", "", "7"},
        {"unknown context, default", "<command context=\"nope\" name=\"n\"/>", true, "ok", "",
         "unknown context, using default context", nullptr},
    };
    Client client(port);
    ASSERT_TRUE(client.connected);
    for (const Case& c : cases) {
        if (c.registerDefault)
            RegisterCommandContext("", &fallback);
        const QDomDocument response = client.Exchange(c.request);
        const QDomElement root = response.documentElement();
        ASSERT_EQ(root.tagName(), "response") << c.what;
        EXPECT_EQ(root.attribute("status"), c.status) << c.what;
        const QString error = Entry(response, "error");
        if (c.error == parseError)
            EXPECT_TRUE(error == parseError || error == domParseError) << c.what << ": " << error.toStdString();
        else
            EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(Entry(response, "warning"), c.warning) << c.what;
        // attribute() returns an empty string for an absent attribute as well, so presence is
        // compared on its own.
        EXPECT_EQ(root.hasAttribute("id"), c.id != nullptr) << c.what;
        if (c.id) {
            EXPECT_EQ(root.attribute("id"), c.id) << c.what;
        }
    }
    // One call each: the refused requests reached no handler, and of the two requests for "nope"
    // only the one sent after the registration went to the default.
    EXPECT_EQ(echo.Commands(), QStringList{"ping"});
    EXPECT_EQ(echo.thread, loop.Thread()) << "handlers run in the server's thread";
    EXPECT_EQ(fallback.Commands(), QStringList{"n"});
    EXPECT_EQ(refusing.Commands(), QStringList{"n"});
}

TEST_F(CommandServerTest, ParametersAndResponseForm)
{
    RecordingHandler echo;
    RegisterCommandContext("echo", &echo);
    Client client(port);
    ASSERT_TRUE(client.connected);
    // Six children give three entries: the later a replaces the earlier one, the empty name and
    // the element that is not a parameter are passed over, and the parameter without text is kept
    // with an empty value.
    ASSERT_TRUE(client.Send("<command context=\"echo\" name=\"p\">"
                            "<parameter name=\"a\">1</parameter>"
                            "<parameter name=\"a\">2</parameter>"
                            "<parameter name=\"\">ignored</parameter>"
                            "<parameter name=\"empty\"/>"
                            "<other name=\"skipped\">x</other>"
                            "<parameter name=\"amp\">x &amp; y</parameter>"
                            "</command>"));
    QDomDocument response = client.Receive();
    EXPECT_EQ(response.documentElement().attribute("status"), "ok");
    EXPECT_EQ(Entry(response, "echo.a"), "2");
    EXPECT_EQ(Entry(response, "echo.empty"), "");
    EXPECT_EQ(Entry(response, "echo.amp"), "x & y");
    EXPECT_EQ(Entry(response, "echo.skipped"), "");
    // The count shows what Entry cannot: echo.empty is there and echo.skipped is not, though both
    // read as empty text.
    EXPECT_EQ(response.documentElement().elementsByTagName("parameter").size(), 3);

    // A request above the size limit is not parsed.
    QDomDocument tooLarge;
    // The name alone fills the limit, and the 33 bytes of markup around it take the request over.
    ASSERT_TRUE(tooLarge.setContent(CommandServer::HandleRequest(
        "<command context=\"echo\" name=\"" + QByteArray(CommandServer::MaxRequestSize, 'x') + "\"/>")));
    EXPECT_EQ(tooLarge.documentElement().attribute("status"), "failed");
    EXPECT_EQ(Entry(tooLarge, "error"), "request too large");

    // One space of indentation per level, UTF-8, no declaration.
    const QByteArray bytes = CommandServer::HandleRequest("<command context=\"echo\" name=\"p\">"
                                                          "<parameter name=\"k\">\xc3\xa4</parameter></command>");
    EXPECT_EQ(bytes, "<response status=\"ok\">\n <parameter name=\"echo.k\">\xc3\xa4</parameter>\n</response>\n");
}

// Checks that requests are told apart however their bytes are cut or broken. Each case is followed
// by a command with the id next on the same connection, and the number of answers ahead of that
// one shows whether the case was answered once per request.
TEST_F(CommandServerTest, RequestsAreGatheredBoundedAndAnsweredOnceEach)
{
    RecordingHandler echo;
    RegisterCommandContext("echo", &echo);
    const QByteArray value(300 * 1024, 'v');
    // Adds 77 bytes of markup, so the 300 KiB value makes a request of 307,277 bytes: four full
    // writes of 65,536 and one of 45,133.
    const auto withParameter = [](const QByteArray& text) {
        return "<command context=\"echo\" name=\"big\"><parameter name=\"p\">" + text + "</parameter></command>";
    };
    const auto nested = [](int depth) {
        return "<command context=\"echo\" name=\"deep\">" + QByteArray("<e>").repeated(depth) +
               QByteArray("</e>").repeated(depth) + "</command>";
    };
    struct Case {
        const char* what;
        QByteArray request;
        int segment;                  // bytes per write; 0: one write
        QList<const char*> statuses;  // of the answers before the next command's
        const char* error;            // of the first answer; "" none, or a prefix
    };
    // In the entity case the 200 levels exist only once &d; is expanded; the raw text holds them
    // inside a quoted value. The comment that never ends is found out by the start of the command
    // sent after it, so its answer depends on that command.
    const Case cases[] = {
        {"300 KiB in 64 KiB writes", withParameter(value), 64 * 1024, {"ok"}, ""},
        {"2 MiB in 64 KiB writes", withParameter(QByteArray(2 * 1024 * 1024, 'x')), 64 * 1024, {"failed"},
         "request too large"},
        {"10,000 levels", nested(10000), 0, {"failed"}, "request nested too deeply"},
        {"100,000 levels", nested(100000), 64 * 1024, {"failed"}, "request nested too deeply"},
        {"an element left open inside", "<command context=\"echo\" name=\"c\"><parameter name=\"a\">1</command>", 0,
         {"failed"}, "error: "},
        {"200 levels through an entity",
         "<!DOCTYPE command [<!ENTITY d \"" + QByteArray("<e>").repeated(200) + QByteArray("</e>").repeated(200) +
             "\">]><command context=\"echo\" name=\"entity\">&d;</command>",
         0, {"failed"}, "error: elements nested deeper than 32 levels"},
        // Malformed requests end where the fault is seen: none of them holds
        // the next command.
        {"a '<' right after '<'", "<command context=\"echo\" name=\"a\"><parameter name=\"p\">x<</command>", 0,
         {"failed"}, "request is not well-formed XML"},
        {"a quote opened in a tag", "<command context=\"echo\" name=\"b\"><parameter name='p></command>", 0,
         {"failed"}, "request is not well-formed XML"},
        {"a comment that never ends", "<command context=\"echo\" name=\"c\"><!-- no end", 0, {"failed"},
         "request not closed before the next one began"},
        {"two in one write", "<command context=\"echo\" name=\"one\"/><command context=\"echo\" name=\"two\"/>", 0,
         {"ok", "ok"}, ""},
        {"one byte at a time", "<command context=\"echo\" name=\"bytes\"/>", 1, {"ok"}, ""},
    };
    Client client(port);
    ASSERT_TRUE(client.connected);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int segment = c.segment > 0 ? c.segment : c.request.size();
        for (int at = 0; at < c.request.size(); at += segment)
            ASSERT_TRUE(client.Send(c.request.mid(at, segment)));
        // The connection serves the next command, answered after the
        // request's own answers.
        ASSERT_TRUE(client.Send("<command context=\"echo\" name=\"next\" id=\"next\"/>"));
        const QList<QDomDocument> responses = client.ReceiveUntil("next");
        // Fatal, because the lines below index the list and use first and last. A time-out gives
        // an empty list and stops here.
        ASSERT_EQ(responses.size(), c.statuses.size() + 1);
        for (int i = 0; i < c.statuses.size(); ++i)
            EXPECT_EQ(responses[i].documentElement().attribute("status"), c.statuses[i]);
        const QString error = Entry(responses.first(), "error");
        if (*c.error) {
            EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
        } else {
            EXPECT_EQ(error, "");
        }
        // True for the 300 KiB case only, as the other accepted requests carry no parameter. The
        // whole value is compared, so a lost or doubled piece shows.
        if (c.statuses.first() == QLatin1String("ok") && c.request.contains("name=\"p\"")) {
            EXPECT_EQ(Entry(responses.first(), "echo.p"), QString::fromLatin1(value));
        }
        EXPECT_EQ(responses.last().documentElement().attribute("status"), "ok");
    }
    // Refused requests leave no entry. The nine next in a row are the one behind big and one
    // behind each of the eight refused cases.
    EXPECT_EQ(echo.Commands(), (QStringList{"big", "next", "next", "next", "next", "next", "next", "next", "next", "next",
                                            "one", "two", "next", "bytes", "next"}));
}

// Whatever a client sends before a request (the shapes of
// testing/mos/StreamShapes.h), in UTF-8, UTF-16BE and UTF-16LE, on a
// connection of its own: the request behind it is answered.
TEST_F(CommandServerTest, ARequestBehindAnyShapeIsAnswered)
{
    RecordingHandler echo;
    RegisterCommandContext("echo", &echo);
    const QString request = QStringLiteral("<command context=\"echo\" name=\"next\" id=\"%1\"/>");
    for (const StreamEncoding encoding : {StreamEncoding::Utf8, StreamEncoding::Utf16Be, StreamEncoding::Utf16Le}) {
        const QList<qemtest::StreamShape> shapes =
            qemtest::StreamShapes("command", encoding, CommandServer::MaxRequestDepth, request.arg("other"));
        for (const qemtest::StreamShape& shape : shapes) {
            SCOPED_TRACE(shape.name + " in " + qemtest::StreamEncodingName(encoding));
            Client client(port);
            ASSERT_TRUE(client.connected);
            const auto message = [&](const char* id) {
                return shape.beforeEach + qemtest::EncodeStreamText(request.arg(id), encoding) + shape.afterEach;
            };
            // A shape with atStart has to be the first bytes of its connection. Any other is put
            // behind an ordinary request, so that it meets the server in mid-stream.
            QByteArray bytes = shape.atStart ? QByteArray() : message("first");
            bytes += shape.before + message("behind");
            ASSERT_TRUE(client.Send(bytes));
            const QList<QDomDocument> responses = client.ReceiveUntil("behind");
            ASSERT_FALSE(responses.isEmpty()) << "the request behind the shape was not answered";
            EXPECT_EQ(responses.last().documentElement().attribute("status"), "ok");
        }
    }
}

// Only the exact texts true and 1 count in these cases; letter case matters, and an empty text is
// false.
TEST(CommandDispatcher, IsTrueText)
{
    const struct {
        const char* text;
        bool flag;
    } cases[] = {{"true", true}, {"1", true}, {"True", false}, {"yes", false}, {"0", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsTrueText(c.text), c.flag) << c.text;
}

TEST(CommandDispatcher, WithoutDataAndRemovedHandlers)
{
    RecordingHandler handler;
    EXPECT_FALSE(DispatchCommand("x", "c", nullptr));
    RegisterCommandContext("x", &handler);
    EXPECT_TRUE(DispatchCommand("x", "c", nullptr));
    RemoveCommandContext("x");
    CommandData data;
    EXPECT_FALSE(DispatchCommand("x", "c", &data));
    EXPECT_EQ(data.mResponse.value("error"), "unknown context");
    EXPECT_EQ(handler.Commands(), QStringList{"c"});

    // A handler may remove its own context while it runs.
    struct SelfRemoving : CommandContextHandler {
        // Removal from another thread waits for a running handler, as the next test checks. Here
        // that wait would be for the caller itself and would not end, so it must not apply.
        bool HandleCommand(const QString&, CommandData*) override
        {
            RemoveCommandContext("self");
            return true;
        }
    } self;
    RegisterCommandContext("self", &self);
    EXPECT_TRUE(DispatchCommand("self", "c", nullptr));
    EXPECT_FALSE(DispatchCommand("self", "c", nullptr));
}

// One thread is held inside the handler, a second removes its context and this one watches.
// Removal may return only after the handler has, so that an owner can destroy a handler right
// after removing it.
TEST(CommandDispatcher, RemovalWaitsForARunningHandler)
{
    struct Blocking : CommandContextHandler {
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        std::atomic<bool> inside{false};
        std::atomic<int> calls{0};
        bool HandleCommand(const QString&, CommandData*) override
        {
            ++calls;
            // Set before entered, so whoever sees entered can rely on inside being true.
            inside = true;
            entered = true;
            qemtest::WaitUntil([&] { return release.load(); });
            inside = false;
            return true;
        }
    } blocking;
    RegisterCommandContext("blocking", &blocking);
    std::thread running([] { DispatchCommand("blocking", "c", nullptr); });
    ASSERT_TRUE(qemtest::WaitUntil([&] { return blocking.entered.load(); }));
    std::atomic<bool> removed{false};
    // Starts as true, so the final check fails unless the remover really stored what it saw.
    std::atomic<bool> insideAtRemoval{true};
    std::thread remover([&] {
        RemoveCommandContext("blocking");
        insideAtRemoval = blocking.inside.load();
        removed = true;
    });
    // That something does not happen can be watched only for a while: a removal that returns
    // within 200 ms fails the test.
    EXPECT_FALSE(qemtest::WaitUntil([&] { return removed.load(); }, std::chrono::milliseconds(200)))
        << "removal returned while the handler ran";
    blocking.release = true;
    running.join();
    remover.join();
    EXPECT_FALSE(insideAtRemoval.load());
    EXPECT_FALSE(DispatchCommand("blocking", "c", nullptr));
    EXPECT_EQ(blocking.calls.load(), 1);
}

TEST(CommandEvents, RunInTheHandlersThread)
{
    EnsureApplication();
    RecordingHandler handler;
    RegisterCommandContext("events", &handler);
    LoopThread owner;
    CommandEventHandler events;
    events.moveToThread(owner.Thread());

    // From a worker thread: posted, run in the owner's thread, waited for.
    CommandData data;
    data.mParameters.insert("k", "v");
    bool result = false;
    // RunCommand waits for the handler, so it may write to data on this stack; after the join,
    // result and the response can be read here.
    std::thread worker([&] { result = events.RunCommand("events", "fromWorker", &data); });
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(handler.thread, owner.Thread());
    EXPECT_EQ(data.mResponse.value("echo.k"), "v");

    // From the owner's own thread: at once, not waiting on itself.
    bool inOwner = false;
    owner.Run([&] { inOwner = events.RunCommand("events", "fromOwner", nullptr); });
    EXPECT_TRUE(inOwner);
    EXPECT_EQ(handler.Commands(), (QStringList{"fromWorker", "fromOwner"}));

    // Unknown contexts fail the same way through an event.
    CommandData unknown;
    // result is still true from the first command, so the false below has to come from this one.
    std::thread other([&] { result = events.RunCommand("none", "c", &unknown); });
    other.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(unknown.mResponse.value("error"), "unknown context");
    RemoveCommandContext("events");
    // moveToThread can only push an object out of the thread it lives in, so the call is made in
    // owner. Afterwards events is destroyed in the thread it belongs to.
    owner.Run([&] { events.moveToThread(QCoreApplication::instance()->thread()); });
}

}  // namespace
