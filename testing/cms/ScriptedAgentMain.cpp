// The scripted Agent program (see ScriptedAgent.h): connects our network
// object in the given role on 127.0.0.1 and answers queries and jobs from
// its script; reports on its standard output, one line per event; ends when
// its standard input closes.
//
//   cms_scripted_agent --id ID --name NAME --role Agent --script FILE [--mount ID]... [--quiet 1]
//
// With --quiet the messages and answers are not reported, only the
// network's and the peers' events.
//
// The script holds blocks "@@ WHAT" followed by the answer document.
#include "cms/P2P/Configuration.h"
#include "cms/P2P/Network.h"
#include "cms/P2P/NetworkThread.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QSocketNotifier>

#include <unistd.h>

#include <map>
#include <memory>
#include <string>

namespace {

// Writes straight to the descriptor, with no buffer to flush, so the test sees the line at once.
// The loop carries on after a partial write; an error drops the rest of the line.
void Report(const std::string& line)
{
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// Gives an empty map when the file cannot be opened; every message is then reported as unanswered.
std::map<QString, QString> ReadScript(const QString& path)
{
    std::map<QString, QString> answers;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return answers;
    QString what;
    QString answer;
    // A block is complete only when the next header or the end of the file is reached, hence the
    // extra call after the loop. Text before the first header has no name and is dropped; a
    // repeated name replaces the earlier answer.
    auto flush = [&] {
        if (!what.isEmpty())
            answers[what] = answer.trimmed();
    };
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("@@ "))) {
            flush();
            // Skips the three characters of "@@ ", so "@@ job:scan" gives the key "job:scan".
            what = line.mid(3).trimmed();
            answer.clear();
        } else {
            answer += line + QLatin1Char('\n');
        }
    }
    flush();
    return answers;
}

QString Escaped(QString text)
{
    // The ampersand must go first: replaced later, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
}

// Connects once the network reports that it is prepared, then answers each message from the
// script. The script, the configuration and the quiet flag do not change after construction, so
// the handlers on the I/O threads read them without a lock.
class Agent : public QObject {
public:
    Agent(const cms::P2P::Configuration& configuration, std::map<QString, QString> answers, bool quiet)
        : mConfiguration(configuration), mAnswers(std::move(answers)), mQuiet(quiet)
    {
        using cms::P2P::NetworkThread;
        mFacade.attachNetwork(std::make_unique<cms::P2P::Network>());
        connect(&mFacade, &NetworkThread::NetworkPrepared, this, [this] { emit mFacade.NetworkConnect(mConfiguration); });
        // ScriptedAgent::Start waits for this line, so its "connected " prefix has to stay as it
        // is.
        connect(&mFacade, &NetworkThread::NetworkConnected, this,
                [this] { Report("connected " + mFacade.network()->ownId().toStdString()); });
        connect(&mFacade, &NetworkThread::NetworkFailedConnect, this, [] {
            Report("failed");
            // Makes exec() return 2, which becomes the exit status of the process; the end of the
            // input gives 0 and wrong arguments give 1.
            QCoreApplication::exit(2);
        });
        connect(&mFacade, &NetworkThread::PeerInfoUpdate, this, [](const cms::P2P::PeerDescription& peer) {
            Report("peer " + peer.getId().toStdString() + " " + peer.getType().toStdString() + " " +
                   peer.getState().toString().toStdString());
        });
        // Answered on the network's I/O thread that received the message, as
        // a server peer answers, without a trip through this program's event
        // loop.
        const Qt::ConnectionType direct = Qt::DirectConnection;
        connect(
            &mFacade, &NetworkThread::NewQueryMessage, this,
            [this](const cms::P2P::PeerDescription& peer, const QDomDocument& doc) { Answer("query", peer, doc); },
            direct);
        connect(
            &mFacade, &NetworkThread::NewJobMessage, this,
            [this](const cms::P2P::PeerDescription& peer, const QDomDocument& doc) { Answer("job", peer, doc); },
            direct);
        connect(
            &mFacade, &NetworkThread::NewMetaEditMessage, this,
            [this](const cms::P2P::PeerDescription& peer, const QDomDocument& doc) { Answer("metaedit", peer, doc); },
            direct);
        connect(
            &mFacade, &NetworkThread::NewConfigMessage, this,
            [this](const cms::P2P::PeerDescription& peer, const QDomDocument& doc) { Answer("config", peer, doc); },
            direct);
        connect(
            &mFacade, &NetworkThread::NewTaskMessage, this,
            [this](const cms::P2P::PeerDescription& peer, const QDomDocument& doc) { Answer("task", peer, doc); },
            direct);
    }

    // Does nothing when the network is absent or not connected, so the end of the input may come
    // before the connection.
    void Leave()
    {
        if (mFacade.network() && mFacade.network()->isConnected())
            emit mFacade.NetworkDisconnect();
    }

private:
    // Shared by the five message kinds. It looks up the canned text, fills in its placeholders,
    // parses the result and sends it to the peer that asked.
    void Answer(const char* kind, const cms::P2P::PeerDescription& peer, const QDomDocument& document)
    {
        const QDomElement root = document.documentElement();
        const QString type = root.attribute(QStringLiteral("type"));
        const std::string kindText(kind);
        // Queries are looked up by their bare type, the other kinds with a prefix: a query of type
        // "dir" finds "dir", a job of type "scan" finds "job:scan".
        const QString what =
            kindText == "query" ? type : QString::fromStdString(kindText) + QLatin1Char(':') + type;
        if (!mQuiet)
            Report(std::string(kind) + " " + type.toStdString() + " " + peer.getId().toStdString());
        const auto canned = mAnswers.find(what);
        if (canned == mAnswers.end()) {
            // Reported even when quiet, so that a test can still see which answer its script
            // lacks.
            Report("unanswered " + what.toStdString());
            return;
        }
        // A copy, because the canned text keeps its placeholders for the next message.
        QString text = canned->second;
        text.replace(QStringLiteral("${sender}"), Escaped(peer.getId()));
        text.replace(QStringLiteral("${self}"), Escaped(mFacade.network()->ownId()));
        // Without a child element the map is empty and nothing is replaced. A placeholder that
        // names no attribute stays in the answer as written. With folder="a&b" on the child,
        // "${folder}" becomes "a&amp;b".
        const QDomNamedNodeMap attributes = root.firstChildElement().attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            text.replace(QStringLiteral("${") + attribute.name() + QLatin1Char('}'), Escaped(attribute.value()));
        }
        // The "@" keeps the two sets apart: "${key}" is the child's attribute and "${@key}" the
        // root's, so both may appear in one answer.
        const QDomNamedNodeMap rootAttributes = root.attributes();
        for (int i = 0; i < rootAttributes.count(); ++i) {
            const QDomAttr attribute = rootAttributes.item(i).toAttr();
            text.replace(QStringLiteral("${@") + attribute.name() + QLatin1Char('}'), Escaped(attribute.value()));
        }
        QDomDocument answer;
        // Parsed only after the replacements, so the template itself need not be XML as long as
        // the filled-in text is.
        if (!answer.setContent(text)) {
            Report("unanswered " + what.toStdString() + " (the canned answer is not XML)");
            return;
        }
        // The network's send takes calls from its I/O threads; the facade's
        // signal would go through the event loop of the network's thread.
        mFacade.network()->OnSendMessageTo(peer.getId(), answer);
        // Comes after the send call, so a test that reads this line knows the answer has been
        // handed to the network.
        if (!mQuiet)
            Report("answered " + what.toStdString());
    }

    cms::P2P::NetworkThread mFacade;
    cms::P2P::Configuration mConfiguration;
    std::map<QString, QString> mAnswers;
    const bool mQuiet;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    cms::P2P::Configuration configuration;
    configuration.type = "Agent";
    configuration.machineId = "scripted-machine";
    configuration.interfaceIp = "127.0.0.1";
    QString script;
    bool quiet = false;
    const QStringList args = application.arguments();
    // Options are read in pairs, which is why --quiet takes a value. A last option without a value
    // is ignored, and an unknown one is skipped together with its value. A repeated --mount adds
    // to the list; for the others the last one counts.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& option = args[i];
        const std::string value = args[i + 1].toStdString();
        if (option == QLatin1String("--id"))
            configuration.peerId = value;
        else if (option == QLatin1String("--name"))
            configuration.name = value;
        else if (option == QLatin1String("--role"))
            configuration.type = value;
        else if (option == QLatin1String("--mount"))
            configuration.virtualAgentMounts.push_back(value);
        else if (option == QLatin1String("--script"))
            script = args[i + 1];
        else if (option == QLatin1String("--quiet"))
            quiet = args[i + 1] == QLatin1String("1");
    }
    // Only the id and the script are required; the role falls back to "Agent" and the name may
    // stay unset.
    if (configuration.peerId.empty() || script.isEmpty()) {
        Report("usage: cms_scripted_agent --id ID --name NAME --role ROLE --script FILE [--mount ID]...");
        return 1;
    }
    Agent agent(configuration, ReadScript(script), quiet);

    // The end of the input ends the Agent: it leaves the network first.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        // Zero is the end of the input, and an error is treated alike. Bytes that do arrive are
        // read and dropped, since the input carries no commands.
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            // A descriptor at its end stays readable, so the notifier would otherwise fire again
            // on every turn of the event loop.
            input.setEnabled(false);
            agent.Leave();
            QCoreApplication::quit();
        }
    });
    return application.exec();
}
