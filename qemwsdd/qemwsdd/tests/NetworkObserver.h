// An observer for the network tests: records every notification with the
// thread it arrived on, under its own lock.
#pragma once

#include "qemwsdd/qemwsdd/IWSDDClientObserver.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wsddtest {

struct Announcement {
    std::string kind;  // "hello", "bye", "resolve"
    std::string endpoint;
    QemWsdd::TypeList types;
    std::optional<std::string> scopes;
    unsigned metadataVersion = 0;
    std::string transportAddresses;
    std::thread::id thread;
};

// The strings are copies of the match's text, so a test can compare them after the notification
// has returned. A null scopes or match rule stays nullopt, while the other texts turn null into
// "".
struct Match {
    std::string endpoint, types, transportAddresses;
    std::optional<std::string> scopes, matchRule;
    unsigned metadataVersion = 0;
};

struct ProbeMatchesCall {
    unsigned count = 0;
    // Starts as true, the failing value, until OnProbeMatch asks for the index one past the end:
    // with three matches that is GetMatch(3).
    bool beyondLast = true;  // GetMatch(count) gave true
    // Can be shorter than count, because an index that GetMatch refuses is skipped.
    std::vector<Match> matches;
    std::string messageId;
    std::thread::id thread;
};

class RecordingObserver : public QemWsdd::IWSDDClientObserver {
public:
    void OnClientStarted() override
    {
        {
            // The inner block releases the lock before mOnStarted runs. The mutex is not
            // recursive, so a callback that used Read or Of while it was held would deadlock.
            std::lock_guard<std::mutex> lock(mMutex);
            ++mStarted;
            mWorker = std::this_thread::get_id();
        }
        if (mOnStarted)
            mOnStarted();
    }
    void OnClientStopping() override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mStopping;
    }
    void OnAutoProbe() override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mAutoProbes.push_back(std::chrono::steady_clock::now());
    }
    void OnHello(const char* e, const QemWsdd::TypeList& t, const char* s, std::uint32_t v, const char* x) override
    {
        Add("hello", e, t, s, v, x);
    }
    void OnBye(const char* e, const QemWsdd::TypeList& t, const char* s, std::uint32_t v, const char* x) override
    {
        Add("bye", e, t, s, v, x);
    }
    void OnResolveMatch(const char* e, const QemWsdd::TypeList& t, const char* s, std::uint32_t v,
                        const char* x) override
    {
        Add("resolve", e, t, s, v, x);
    }
    void OnProbeMatch(const QemWsdd::IWSDDProbeMatches& matches, const char* messageId) override
    {
        ProbeMatchesCall call;
        call.count = matches.GetMatchCount();
        QemWsdd::ProbeMatchInfo info;
        call.beyondLast = matches.GetMatch(call.count, info);
        for (unsigned i = 0; i < call.count; ++i) {
            if (!matches.GetMatch(i, info))
                continue;
            Match m;
            m.endpoint = Text(info.mpEndpointAddress);
            m.types = Text(info.mpTypes);
            m.transportAddresses = Text(info.mpTransportAddresses);
            m.scopes = Optional(info.mpScopes);
            m.matchRule = Optional(info.mpMatchRule);
            m.metadataVersion = info.mMetadataVersion;
            call.matches.push_back(m);
        }
        call.messageId = Text(messageId);
        call.thread = std::this_thread::get_id();
        // Locked only once the record is complete: the calls into matches run without the mutex,
        // and a reader never sees a half-filled entry.
        std::lock_guard<std::mutex> lock(mMutex);
        mProbeMatches.push_back(call);
    }

    // Copies one member while the lock is held, as in Read(&RecordingObserver::mProbeMatches). The
    // result is a snapshot, so polling code has to call it again to see later notifications.
    template <class T>
    T Read(T RecordingObserver::*member)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return this->*member;
    }

    // Gives copies in order of arrival; empty when nothing of that kind has come yet.
    std::vector<Announcement> Of(const std::string& kind)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<Announcement> found;
        for (const auto& a : mAnnouncements)
            if (a.kind == kind)
                found.push_back(a);
        return found;
    }

    // Called on the thread that delivers OnClientStarted, after mWorker is set. It is read without
    // the lock, so set it before the client starts.
    std::function<void()> mOnStarted;

    std::mutex mMutex;
    int mStarted = 0;
    int mStopping = 0;
    std::thread::id mWorker;
    std::vector<std::chrono::steady_clock::time_point> mAutoProbes;
    std::vector<Announcement> mAnnouncements;
    std::vector<ProbeMatchesCall> mProbeMatches;

private:
    // Null and "" become the same here; Optional keeps them apart.
    static std::string Text(const char* text) { return text ? text : ""; }
    static std::optional<std::string> Optional(const char* text)
    {
        return text ? std::optional<std::string>(text) : std::nullopt;
    }
    void Add(const char* kind, const char* e, const QemWsdd::TypeList& t, const char* s, std::uint32_t v,
             const char* x)
    {
        // The initialisers follow the field order of Announcement, so reordering that struct means
        // changing this line too.
        Announcement a{kind, Text(e), t, Optional(s), v, Text(x), std::this_thread::get_id()};
        std::lock_guard<std::mutex> lock(mMutex);
        mAnnouncements.push_back(a);
    }
};

}  // namespace wsddtest
