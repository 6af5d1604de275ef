// bc::LocalSettings: the per-user state of the channel client that belongs
// to the workstation rather than to a preset or a project. One process-wide
// object; creating it reads no file.
//
// Only the client configuration is here so far: the viewer's audio output
// asks it whether audio streaming is enabled. The server and project
// histories and the file "LocalSettings.vcfg" come with the channel client.
//
// The settings are read from any thread (the audio output reads them on its
// own) and changed on the GUI thread: both go through the object's lock.
#pragma once

#include <QDomElement>

#include <mutex>

namespace bc {

// The client configuration: audio streaming and tool tips, both on by
// default. XML form: children "audiostreaming" and "tooltipsenabled" of an
// element, each "true" or "false".
class ClientConfig {
public:
    ClientConfig();
    ClientConfig(const ClientConfig& other) = default;
    ClientConfig& operator=(const ClientConfig& other) = default;
    virtual ~ClientConfig();

    // Sets (making them when missing) the two children of element; nothing
    // for a null element or one without a document.
    void ToXml(QDomElement& element) const;
    // Both flags true, then each child that exists gives its flag: true
    // exactly when its text is "true". A null element leaves the defaults.
    void FromXml(const QDomElement& element);

    bool mAudioStreaming;
    bool mTooltipsEnabled;
};

class LocalSettings {
public:
    // The process-wide object, made with the defaults at the first call.
    static LocalSettings& Instance();

    LocalSettings();
    ~LocalSettings();
    LocalSettings(const LocalSettings&) = delete;
    LocalSettings& operator=(const LocalSettings&) = delete;

    // A copy of the client configuration.
    ClientConfig GetClientConfig() const;
    void SetClientConfig(const ClientConfig& config);

private:
    mutable std::mutex mLock;
    ClientConfig mClientConfig;
};

}  // namespace bc
