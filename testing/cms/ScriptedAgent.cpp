/*
 * Runs the scripted Agent as a child process and follows it through two pipes. Start writes the
 * canned answers to a script file, spawns the program and starts a reader thread, which splits the
 * child's output into lines. WaitFor and Lines read those lines under mMutex, and mChanged wakes
 * waiters on each new line and at the end of the output. Closing the child's input is the request
 * to end, made by Stop or else by the destructor. WriteNetworkKey stands apart from the class and
 * must have run before an Agent that is to share the key starts.
 */
#include "testing/cms/ScriptedAgent.h"

#include "cms/P2P/Cipher.h"
#include "platform/os/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#ifndef QEM_SCRIPTED_AGENT_PROGRAM
#error "QEM_SCRIPTED_AGENT_PROGRAM names the scripted Agent program"
#endif

namespace cmstest {

namespace {

// Gives two lowercase digits per byte, high half first: 0xAF becomes "af", so 16 bytes make 32
// characters.
std::string RandomHex(std::size_t bytes)
{
    std::random_device device;
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned value = device() & 0xFF;
        text += digits[value >> 4];
        text += digits[value & 0xF];
    }
    return text;
}

}  // namespace

bool WriteNetworkKey()
{
    const QString path = cms::P2P::cipherKeyFilePath();
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const std::string text = "key=" + RandomHex(16) + "\niv=" + RandomHex(8) + "\n";
    // The flush comes before the load because the file is still open here and QFile may hold the
    // text in its buffer. A short write, a failed flush or a failed load all give false.
    return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
           file.flush() && cms::P2P::loadCipherKey();
}

ScriptedAgent::ScriptedAgent(Options options) : mOptions(std::move(options)) {}

// The order matters: the process has to end before the join, since the reader returns only when
// its pipe does, and mOutput is closed after the join because the reader still uses it.
ScriptedAgent::~ScriptedAgent()
{
    if (mPid > 0) {
        if (mInput >= 0) {
            qemos::ClosePipe(mInput);
            mInput = -1;
        }
        // It ends by itself once its input is closed; a hung one is killed.
        bool ended;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            // mEnded is set by the reader at the end of the child's output, so this waits for the
            // exit without blocking on the process itself.
            ended = mChanged.wait_for(lock, std::chrono::seconds(5), [this] { return mEnded; });
        }
        if (!ended)
            qemos::TerminateProcess(mPid, 5000);
        else
            qemos::WaitProcess(mPid);
        mPid = -1;
    }
    if (mReader.joinable())
        mReader.join();
    if (mOutput >= 0)
        qemos::ClosePipe(mOutput);
    if (!mFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(mFolder, ec);
    }
}

bool ScriptedAgent::Start(std::string* why, std::chrono::milliseconds timeout)
{
    auto fail = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    std::string pattern = (std::filesystem::temp_directory_path() / "qem-agent-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return fail("no folder for the script");
    mFolder = pattern;
    const std::string script = mFolder + "/script";
    {
        // The inner block closes the stream, so the whole script is on disk before the program
        // starts. An answer must not hold a line starting with "@@ ", which would begin a new
        // block.
        std::ofstream out(script, std::ios::binary);
        for (const auto& [what, answer] : mOptions.answers)
            out << "@@ " << what << "\n" << answer << "\n";
        if (!out)
            return fail("the script could not be written");
    }
    std::vector<std::string> argv = {"cms_scripted_agent", "--id", mOptions.id, "--name", mOptions.name,
                                     "--role", mOptions.role, "--script", script};
    for (const std::string& mount : mOptions.mounts) {
        argv.push_back("--mount");
        argv.push_back(mount);
    }
    if (!mOptions.reportMessages) {
        argv.push_back("--quiet");
        argv.push_back("1");
    }
    int inRead = -1, inWrite = -1, outRead = -1, outWrite = -1;
    if (qemos::CreatePipe(inRead, inWrite) != 0 || qemos::CreatePipe(outRead, outWrite) != 0)
        return fail("no pipes");
    const int spawned = qemos::SpawnProcessRedirected(QEM_SCRIPTED_AGENT_PROGRAM, argv, inRead, outWrite, mPid);
    // The child's ends are closed here; while this process held outWrite, the reader would never
    // see the end of the output.
    qemos::ClosePipe(inRead);
    qemos::ClosePipe(outWrite);
    mInput = inWrite;
    mOutput = outRead;
    if (spawned != 0) {
        mPid = -1;
        return fail("the scripted Agent program could not be started");
    }
    mReader = std::thread([this] { ReadReports(); });
    // On a timeout the child keeps running, and the destructor or Stop ends it.
    if (!WaitFor("connected ", nullptr, timeout))
        return fail("the scripted Agent did not connect; it reported: " + [this] {
            std::string all;
            for (const std::string& line : Lines())
                all += line + "; ";
            return all;
        }());
    return true;
}

// Returns -1 when no process is running, as on a second call. Unlike the destructor it waits
// without a time limit. After the join, Lines() holds everything the child reported.
int ScriptedAgent::Stop()
{
    if (mPid <= 0)
        return -1;
    if (mInput >= 0) {
        qemos::ClosePipe(mInput);
        mInput = -1;
    }
    const int status = qemos::WaitProcess(mPid);
    mPid = -1;
    if (mReader.joinable())
        mReader.join();
    return status;
}

void ScriptedAgent::ReadReports()
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const long n = qemos::ReadPipe(mOutput, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        // One read may carry several lines or part of one: "peer a\npee" stores "peer a" and keeps
        // "pee" for the next read.
        while ((end = pending.find('\n')) != std::string::npos) {
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mLines.push_back(pending.substr(0, end));
            }
            pending.erase(0, end + 1);
            mChanged.notify_all();
        }
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEnded = true;
    }
    mChanged.notify_all();
}

// Starts at the first line ever reported, so a line that came before the call counts, and repeated
// calls with one prefix return the same line.
bool ScriptedAgent::WaitFor(const std::string& prefix, std::string* line, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mMutex);
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (; seen < mLines.size(); ++seen)
            if (mLines[seen].compare(0, prefix.size(), prefix) == 0) {
                if (line)
                    *line = mLines[seen];
                return true;
            }
        // Tested only after the scan, so a line that arrives with the end of the output or at the
        // deadline is still found.
        if (mEnded || std::chrono::steady_clock::now() >= deadline)
            return false;
        mChanged.wait_until(lock, deadline);
    }
}

std::vector<std::string> ScriptedAgent::Lines() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
}

}  // namespace cmstest
