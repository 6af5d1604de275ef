// A content port for tests: it knows the peers it is told of by host, keeps
// every request it gets, and raises the notices a test gives it. In place of
// the program's port while it lives.
#pragma once

#include "broadcast/lib/content/ContentPort.h"

#include <QMap>
#include <QPair>

#include <mutex>
#include <string>
#include <vector>

namespace contentporttest {

class ContentPortDouble : public bc::ContentPort {
public:
    ContentPortDouble() { SetCurrent(this); }
    ~ContentPortDouble() override { SetCurrent(nullptr); }

    // host -> (peer id, peer name)
    void AddPeer(const QString& host, const QString& id, const QString& name)
    {
        std::lock_guard<std::mutex> guard(mLock);
        mPeers[host] = qMakePair(id, name);
    }
    // The requests so far, each as "<operation> <arguments>".
    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mRequests;
    }
    bool Has(const std::string& request) const
    {
        for (const std::string& r : Requests())
            if (r == request)
                return true;
        return false;
    }

    cms::Content PeerOfHost(const QString& host) override
    {
        Record("peer " + host);
        return cms::Content();
    }
    QString PeerIdOf(const QString& host) override
    {
        Record("peer-id " + host);
        std::lock_guard<std::mutex> guard(mLock);
        return mPeers.value(host).first;
    }
    QString PeerNameOf(const QString& host) override
    {
        Record("peer-name " + host);
        std::lock_guard<std::mutex> guard(mLock);
        return mPeers.value(host).second;
    }
    bool BrowseTo(const QString& path, const QString& peerId) override
    {
        Record("browse " + path + " " + peerId);
        return true;
    }
    bool Rescan(const cms::Content&) override
    {
        Record("rescan");
        return true;
    }
    bool CheckDir(const QString& folder, const QString& peerId) override
    {
        Record("check-dir " + folder + " " + peerId);
        return true;
    }
    void SendQuery(const QString& peerId, const QDomDocument& document) override
    {
        Record("query " + peerId + " " + document.documentElement().tagName());
    }
    QStringList MountedOnlineAgents(const QString& peerId) override
    {
        Record("agents " + peerId);
        return QStringList();
    }
    void QueryServiceStatus() override { Record("service-status"); }
    std::shared_ptr<bc::MetadataEdit> MakeMetadataEdit(const cms::Content&, const QHash<QString, QString>&) override
    {
        Record("metadata-edit");
        return nullptr;
    }
    cms::Signal_1<const QDomElement&>& ConfigNotices() override { return mConfig; }
    cms::Signal_4<const cms::Content&, const QString&, const QString&, const bool&>& BrowseNotices() override
    {
        return mBrowsed;
    }

    cms::Signal_1<const QDomElement&> mConfig;
    cms::Signal_4<const cms::Content&, const QString&, const QString&, const bool&> mBrowsed;

private:
    void Record(const QString& request)
    {
        std::lock_guard<std::mutex> guard(mLock);
        mRequests.push_back(request.toStdString());
    }

    mutable std::mutex mLock;
    QMap<QString, QPair<QString, QString>> mPeers;
    std::vector<std::string> mRequests;
};

}  // namespace contentporttest
