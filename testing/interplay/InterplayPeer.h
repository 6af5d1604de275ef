// A loopback Interplay "Assets" service for tests: a gSOAP server on
// 127.0.0.1 with a port the system chooses, serving a scripted asset tree.
// It records the credentials and the raw bytes of every request, and can
// answer with Error elements, answer late, or drop the connection.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace interplaytest {

struct PeerAsset {
    std::string uri;                                  // full Interplay URI
    std::vector<std::pair<std::string, std::string>> attributes;  // name, value
};

struct PeerError {
    std::string code;
    std::string message;
    std::string details;
};

struct PeerRequest {
    std::string operation;  // "GetChildren", "GetAttributes", ...
    std::string uri;        // InterplayURI (or the first of InterplayURIs)
    std::string user;
    std::string password;
    bool hasCredentials = false;
    bool includeFolders = false, includeFiles = false, includeMobs = false;
    std::vector<std::pair<std::string, std::string>> attributes;  // requested group, name
    std::string aaf;        // CheckInAAF bytes
};

class InterplayPeer {
public:
    InterplayPeer();
    ~InterplayPeer();
    InterplayPeer(const InterplayPeer&) = delete;
    InterplayPeer& operator=(const InterplayPeer&) = delete;

    int Port() const;

    // The children of a folder URI (ending in '/'); GetAttributes finds an
    // asset by its URI among all children.
    void AddChild(const std::string& folderUri, const PeerAsset& asset);
    // The bytes GetLatest returns for an asset URI.
    void SetFile(const std::string& assetUri, const std::string& bytes);
    // Scripts for the next requests, each used once, in order: Errors in
    // the reply, a delay before it, or a dropped connection.
    void ScriptErrors(const std::vector<PeerError>& errors);
    void ScriptDelay(int milliseconds);
    void ScriptDrop();

    std::vector<PeerRequest> Requests() const;
    std::vector<std::string> CreatedFolders() const;
    // Every byte received, in order.
    std::string ReceivedBytes() const;
    // Replies sent (or dropped) so far.
    int Answered() const;

    struct State;

private:
    std::shared_ptr<State> mState;
};

}  // namespace interplaytest
