/*
 * Supplies the peer network tests with a log to search, a cipher key of their own and independent
 * references to compare against. LogCapture and KeyFolder work through state of the whole process,
 * the log handler and the loaded key, so they act on the code under test without being passed to
 * it. Text is enciphered with the key loaded last, which means a KeyFolder has to exist first.
 * opensslEncipher takes its key and IV as arguments instead and leaves the work to a child
 * process.
 */
#include "cms/P2P/tests/P2PTestSupport.h"

#include "cms/P2P/Cipher.h"
#include "cms/P2P/NetworkLog.h"
#include "platform/os/Process.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace p2ptest {

namespace {

std::mutex gLogMutex;
// One list serves all captures, as LogCapture has no data of its own. Creating a second capture
// therefore also clears what the first one had collected.
std::vector<LogLine> gLines;

void keepLine(const std::string& severity, const std::string& message, const std::string& file, int line,
              const std::string& function)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLines.push_back(LogLine{severity, message, file, line, function});
}

// Takes the first executable match in the order of PATH and skips empty entries. An empty result
// means that no folder has the program.
std::string findOpenssl()
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && qemos::IsExecutableFile(folder + "/openssl"))
            return folder + "/openssl";
    return std::string();
}

}  // namespace

LogCapture::LogCapture()
{
    // Old lines go before the handler is installed; the other way round, a line arriving in
    // between would be lost.
    clear();
    cms::P2P::NetworkLog::instance().setHandler(&keepLine);
}

LogCapture::~LogCapture()
{
    // Only the handler is removed. The lines stay in the list until the next capture clears them.
    cms::P2P::NetworkLog::instance().setHandler(nullptr);
}

std::vector<LogLine> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    return gLines;
}

std::vector<LogLine> LogCapture::find(const std::string& text) const
{
    std::vector<LogLine> found;
    // lines() returns a copy made under the lock, so the search neither blocks threads that log
    // nor sees the list change.
    for (const LogLine& line : lines())
        if (line.message.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLines.clear();
}

// A key of 16 bytes becomes 32 hex digits; the IV has 8 bytes, the block size of Blowfish, and
// becomes 16 digits.
KeyFolder::KeyFolder() : KeyFolder(randomHex(16), randomHex(8)) {}

// Members are initialized in the order of their declaration, so the folder exists before the
// variable is pointed at it, and mEnv is destroyed before mDir.
KeyFolder::KeyFolder(const std::string& keyHex, const std::string& ivHex)
    : mEnv("QEM_COMMON_APPDATA", mDir.Path()), mKeyHex(keyHex), mIvHex(ivHex)
{
    std::filesystem::create_directories(mDir.Path() + "/QEM");
    writeKeyFile("# peer network cipher\nkey=" + keyHex + "\niv=" + ivHex + "\n");
}

std::string KeyFolder::keyFilePath() const
{
    // Asking the cipher code for the path keeps the file where the code under test expects it.
    return cms::P2P::cipherKeyFilePath().toStdString();
}

bool KeyFolder::writeKeyFile(const std::string& content)
{
    qemtest::WriteFile(keyFilePath(), content);
    return cms::P2P::loadCipherKey();
}

bool KeyFolder::removeKeyFile()
{
    // A file that is already gone is no error for remove(), so this can be called twice.
    std::filesystem::remove(keyFilePath());
    return cms::P2P::loadCipherKey();
}

std::string randomHex(std::size_t bytes)
{
    std::random_device random;
    std::vector<char> data(bytes);
    for (char& c : data)
        c = static_cast<char>(random() & 0xFF);
    return toHex(data);
}

std::string toHex(const std::vector<char>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        // A plain char may be signed: 0xAF would then be negative and give an index outside the
        // digits. As unsigned it gives 10 and 15, so "AF".
        const auto u = static_cast<unsigned char>(c);
        text += digits[u >> 4];
        text += digits[u & 15];
    }
    return text;
}

std::vector<char> fromHex(const std::string& hex)
{
    std::vector<char> bytes;
    // Stops before an odd last digit, so "ABC" gives the single byte 0xAB. A pair such as "zz"
    // makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::vector<char> encipherText(const std::string& text)
{
    std::vector<char> out;
    cms::P2P::encipherMessage(QByteArray::fromStdString(text), out);
    return out;
}

std::vector<char> opensslEncipher(const std::vector<char>& input, const std::string& keyHex, const std::string& ivHex)
{
    const std::string program = findOpenssl();
    if (program.empty())
        return {};
    int inRead = -1, inWrite = -1, outRead = -1, outWrite = -1;
    if (qemos::CreatePipe(inRead, inWrite) != 0)
        return {};
    if (qemos::CreatePipe(outRead, outWrite) != 0) {
        qemos::ClosePipe(inRead);
        qemos::ClosePipe(inWrite);
        return {};
    }
    int pid = -1;
    const int started = qemos::SpawnProcessRedirected(
        program,
        {"openssl", "enc", "-bf-cbc", "-provider", "legacy", "-provider", "default", "-K", keyHex, "-iv", ivHex},
        inRead, outWrite, pid);
    // The child has its own copies of these ends. If this process kept outWrite open, the reader
    // would never see the end of the output.
    qemos::ClosePipe(inRead);
    qemos::ClosePipe(outWrite);
    std::vector<char> output;
    if (started == 0) {
        // The child's output is read while the input is written, so that
        // neither side waits on a full pipe.
        std::thread reader([&] {
            char buffer[4096];
            for (long n; (n = qemos::ReadPipe(outRead, buffer, sizeof buffer)) > 0;)
                output.insert(output.end(), buffer, buffer + n);
        });
        qemos::WritePipe(inWrite, input.data(), input.size());
        // Closing the pipe tells the child that its input is complete. It has to come before the
        // join, since the reader only ends once the child closes its output.
        qemos::ClosePipe(inWrite);
        reader.join();
        qemos::WaitProcess(pid);
    } else {
        qemos::ClosePipe(inWrite);
    }
    qemos::ClosePipe(outRead);
    return output;
}

bool sameXml(const QDomNode& a, const QDomNode& b, std::string* why)
{
    auto fail = [&](const std::string& text) {
        if (why)
            *why = text;
        return false;
    };
    // With the kinds known to be equal, the checks below need to ask only a what it is.
    if (a.nodeType() != b.nodeType())
        return fail("node kinds differ at " + a.nodeName().toStdString() + " / " + b.nodeName().toStdString());
    if (a.isText())
        return a.nodeValue() == b.nodeValue() ? true
                                               : fail("texts differ: \"" + a.nodeValue().toStdString() + "\" / \"" +
                                                      b.nodeValue().toStdString() + "\"");
    if (a.nodeName() != b.nodeName())
        return fail("tags differ: " + a.nodeName().toStdString() + " / " + b.nodeName().toStdString());
    if (a.isElement()) {
        auto attributes = [](const QDomNode& node) {
            // The map sorts by name, which makes the order of the attributes irrelevant.
            std::map<QString, QString> map;
            const QDomNamedNodeMap list = node.attributes();
            for (int i = 0; i < list.count(); ++i)
                map[list.item(i).nodeName()] = list.item(i).nodeValue();
            return map;
        };
        if (attributes(a) != attributes(b))
            return fail("attributes of <" + a.nodeName().toStdString() + "> differ");
    }
    QDomNode x = a.firstChild(), y = b.firstChild();
    for (; !x.isNull() && !y.isNull(); x = x.nextSibling(), y = y.nextSibling())
        if (!sameXml(x, y, why))
            return false;
    // A node left over on one side means unequal counts: <a><b/></a> against <a><b/><c/></a> ends
    // with x null and y at <c/>.
    if (!x.isNull() || !y.isNull())
        return fail("child counts of <" + a.nodeName().toStdString() + "> differ");
    return true;
}

bool sameXml(const QDomNode& a, const QString& expected, std::string* why)
{
    QDomDocument document;
    QString error;
    // A text of several top-level elements is read inside a wrapper.
    if (!document.setContent(QStringLiteral("<wrap>") + expected + QStringLiteral("</wrap>"), &error)) {
        if (why)
            *why = "expected text does not parse: " + error.toStdString();
        return false;
    }
    const QDomElement wrap = document.documentElement();
    // A document is compared with everything inside the wrapper, other nodes only with the
    // wrapper's first child.
    if (a.isDocument()) {
        QDomNode x = a.firstChild(), y = wrap.firstChild();
        for (; !x.isNull() && !y.isNull(); x = x.nextSibling(), y = y.nextSibling())
            if (!sameXml(x, y, why))
                return false;
        if (!x.isNull() || !y.isNull()) {
            if (why)
                *why = "top-level element counts differ";
            return false;
        }
        return true;
    }
    return sameXml(a, wrap.firstChild(), why);
}

}  // namespace p2ptest
