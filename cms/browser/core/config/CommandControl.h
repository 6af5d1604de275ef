// Command control: peers report the commands they run (with status,
// progress and priority) as "commandcontrol" documents. The handler passes
// each document to the resolvers that follow the sending peer; a resolver
// turns it into command records and announces them.
#pragma once

#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/tree/DataNode.h"

#include <QDomDocument>
#include <QList>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

#include <cstdint>
#include <vector>

namespace cms {

using P2P::PeerDescription;

struct CommandControlCommand {
    std::int32_t id = 0;
    QString type;
    QString src;
    QString status;
    std::int32_t progress = 0;
    std::int32_t prio = 0;
    std::uint32_t tidegauge = 0;
};

// Reads the "command" elements of a "commandcontrol" document; false for a
// null document or another root.
bool ReadCommandControl(const QDomDocument& document, std::vector<CommandControlCommand>& commands);

class CommandControlResolver : public QObject {
    Q_OBJECT

public:
    explicit CommandControlResolver(const Content& content, QObject* parent = nullptr);

    // The browse root and the search roots follow every peer; other contents
    // follow the peer of their "PeerId" attribute; the null content none.
    bool MatchesPeer(const QString& peerId) const;
    // Appends the document's commands (nothing is cleared) and emits
    // ResolvedCommandList; a document of another kind is ignored.
    void OnCommandList(const QDomDocument& document);

    const Content& GetContent() const { return mContent; }
    std::vector<CommandControlCommand> Commands() const { return mCommands; }

signals:
    void ResolvedCommandList();

private:
    Content mContent;
    std::vector<CommandControlCommand> mCommands;
};

class CommandControlHandler : public QObject {
    Q_OBJECT

public:
    explicit CommandControlHandler(QObject* parent = nullptr);

    // The resolvers are not owned; their owners add and remove them.
    void AddResolver(CommandControlResolver* resolver);
    void RemoveResolver(CommandControlResolver* resolver);

public slots:
    void OnCommandControlMessage(const PeerDescription&, const QDomDocument&);

private:
    QReadWriteLock mLock;
    QList<CommandControlResolver*> mResolvers;
};

}  // namespace cms
