// The scripted Agent of the content-system tests: our own peer network
// object in role "Agent" (or "Manager"), in a process of its own on
// 127.0.0.1, that answers the queries and jobs it receives with canned
// documents. The test side starts it, follows what it reports and stops it.
//
// The peer network binds fixed UDP ports in local mode: tests that start an
// Agent run in the private network namespace (testing/wsdd/PrivateNetwork.h),
// and the Agent process inherits it and the test's environment (the
// application-data folders, and so the network key).
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cmstest {

// Writes a fresh random key and IV into the peer network's key file (below
// the all-users application-data folder of this process); false when the
// file cannot be written.
bool WriteNetworkKey();

class ScriptedAgent {
public:
    struct Options {
        std::string id = "scripted-agent";
        std::string name = "Scripted Agent";
        std::string role = "Agent";
        std::vector<std::string> mounts;  // virtual agent mounts of its description
        // Canned answers by what they answer: the "type" attribute of a query
        // ("browseto", "dir", ...), "job:" and the type of a job ("job:scan"),
        // "metaedit:" and the type of a metadata-edit message ("metaedit:lock"),
        // "config:" and the type of a configuration message ("config:query"),
        // or "task:" and the type of a task message ("task:query").
        // In an answer, "${sender}", "${self}" and "${ATTRIBUTE}" of the
        // query's first child element (for example "${folder}", "${key}")
        // are replaced by their values, XML-escaped; "${@ATTRIBUTE}" by an
        // attribute of the query's root element ("${@key}").
        std::map<std::string, std::string> answers;
        // Whether every message and answer is reported ("query ...",
        // "answered ..."); a benchmark that times the answers leaves these
        // lines out, which are not a peer's work.
        bool reportMessages = true;
    };

    explicit ScriptedAgent(Options options);
    ~ScriptedAgent();
    ScriptedAgent(const ScriptedAgent&) = delete;
    ScriptedAgent& operator=(const ScriptedAgent&) = delete;

    // Starts the process and waits until its network is connected; false
    // (with the reason) when it does not come up in time.
    bool Start(std::string* why = nullptr, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Closes its input (it disconnects and ends) and waits for it; its exit
    // status.
    int Stop();

    // Waits for a report line that starts with the prefix; its text.
    bool WaitFor(const std::string& prefix, std::string* line = nullptr,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every report line so far: "connected <id>", "query <type> <sender>",
    // "job <type> <sender>", "metaedit <type> <sender>", "config <type>
    // <sender>", "task <type> <sender>", "answered <what>", "unanswered <what>".
    std::vector<std::string> Lines() const;
    const std::string& Id() const { return mOptions.id; }

private:
    void ReadReports();

    Options mOptions;
    std::string mFolder;  // the script file's folder
    int mPid = -1;
    int mInput = -1;   // the child's standard input
    int mOutput = -1;  // its standard output
    std::thread mReader;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLines;
    bool mEnded = false;
};

}  // namespace cmstest
