// A stand-in for the content system of the metadata jobs: it keeps the
// queries it is sent, knows one server peer and the members of virtual
// peers, reports files when the test says so, and grants or refuses each
// lock as the test answers it.
#pragma once

#include "broadcast/lib/worker/MetadataJobs.h"

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace contentstandin {

class StandInEdit : public bc::MetadataEdit {
public:
    StandInEdit(QString peerId, QString path, bc::ClipParameter::MetadataMap fields)
        : mPeerId(std::move(peerId)), mPath(std::move(path)), mFields(std::move(fields))
    {
    }
    void TryLock() override { ++mLockRequests; }
    bool IsLocked() const override { return mLocked; }
    void Save() override { ++mSaves; }
    // The peer's lock answer.
    void Answer(bool granted)
    {
        mLocked = granted;
        emit Finished(mPath, mPeerId, granted);
    }

    QString mPeerId;
    QString mPath;
    bc::ClipParameter::MetadataMap mFields;
    int mLockRequests = 0;
    int mSaves = 0;
    bool mLocked = false;
};

class StandIn : public bc::MetadataContentSystem {
public:
    void SendQuery(const QString& peerId, const QDomDocument& document) override
    {
        queries.append(qMakePair(peerId, document.toString(-1)));
    }
    QString PeerIdOf(const QString& host) override { return host.isEmpty() ? QString() : serverPeer; }
    QStringList OnlineMembers(const QString& peerId) override { return members.value(peerId); }
    std::shared_ptr<bc::MetadataEdit> MakeEdit(const cms::Content*, const QString& peerId, const QString& path,
                                               const bc::ClipParameter::MetadataMap& fields) override
    {
        if (!editable)
            return nullptr;
        auto edit = std::make_shared<StandInEdit>(peerId, path, fields);
        edits.push_back(edit);
        return edit;
    }
    void Listen(bc::MetadataHandler*, bool on) override { listening = on; }

    QString serverPeer = QStringLiteral("server-peer");
    QMap<QString, QStringList> members;
    bool editable = true;
    bool listening = false;
    QList<QPair<QString, QString>> queries;  // peer id, document text
    std::vector<std::shared_ptr<StandInEdit>> edits;
};

}  // namespace contentstandin
