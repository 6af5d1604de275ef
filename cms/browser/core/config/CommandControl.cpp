#include "cms/browser/core/config/CommandControl.h"

#include "cms/browser/core/tree/NodeTypes.h"

#include <QDomElement>

namespace cms {

namespace {

std::int32_t Int(const QDomElement& element, const QString& name)
{
    bool ok = false;
    const int value = element.attribute(name).toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

bool ReadCommandControl(const QDomDocument& document, std::vector<CommandControlCommand>& commands)
{
    const QDomElement root = document.documentElement();
    if (document.isNull() || root.isNull() || root.tagName() != QLatin1String("commandcontrol"))
        return false;
    for (QDomElement element = root.firstChildElement(QStringLiteral("command")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("command"))) {
        CommandControlCommand command;
        command.id = Int(element, QStringLiteral("id"));
        command.type = element.attribute(QStringLiteral("type"));
        command.src = element.attribute(QStringLiteral("src"));
        command.status = element.attribute(QStringLiteral("status"));
        command.progress = Int(element, QStringLiteral("progress"));
        command.prio = Int(element, QStringLiteral("prio"));
        bool ok = false;
        const uint tidegauge = element.attribute(QStringLiteral("tidegauge")).toUInt(&ok);
        command.tidegauge = ok ? tidegauge : 0;
        commands.push_back(std::move(command));
    }
    return true;
}

CommandControlResolver::CommandControlResolver(const Content& content, QObject* parent)
    : QObject(parent), mContent(content)
{
}

bool CommandControlResolver::MatchesPeer(const QString& peerId) const
{
    if (mContent.IsNull())
        return false;
    if ((mContent->GetType() & 0xFF000000u) == NodeCategory::Root)
        return true;
    return mContent.GetAttribute(QStringLiteral("PeerId"), QString()) == peerId;
}

void CommandControlResolver::OnCommandList(const QDomDocument& document)
{
    if (!ReadCommandControl(document, mCommands))
        return;
    emit ResolvedCommandList();
}

CommandControlHandler::CommandControlHandler(QObject* parent) : QObject(parent) {}

void CommandControlHandler::AddResolver(CommandControlResolver* resolver)
{
    QWriteLocker locker(&mLock);
    if (resolver && !mResolvers.contains(resolver))
        mResolvers.append(resolver);
}

void CommandControlHandler::RemoveResolver(CommandControlResolver* resolver)
{
    QWriteLocker locker(&mLock);
    mResolvers.removeAll(resolver);
}

void CommandControlHandler::OnCommandControlMessage(const PeerDescription& description, const QDomDocument& document)
{
    QReadLocker locker(&mLock);
    const QList<CommandControlResolver*> resolvers = mResolvers;
    for (CommandControlResolver* resolver : resolvers)
        if (resolver->MatchesPeer(description.getId()))
            resolver->OnCommandList(document);
}

}  // namespace cms
