// The XML form of a channel's group info as a peer stores it: the input is
// parsed as an XML document and its root read as a group; the group written
// back reads the same again.
#include "qemcore/ChannelState.h"

#include <QDomDocument>
#include <QString>

#include <cstdint>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool Same(const QemCore::ChannelStateGroupInfo& a, const QemCore::ChannelStateGroupInfo& b)
{
    if (a.type != b.type || a.masterIndex != b.masterIndex || a.ownIndex != b.ownIndex || a.name != b.name ||
        a.members.size() != b.members.size())
        return false;
    for (std::size_t i = 0; i < a.members.size(); ++i)
        if (a.members[i].AddressText() != b.members[i].AddressText() || a.members[i].color != b.members[i].color)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    QemCore::ChannelStateGroupInfo group;
    group.ReadXml(document.documentElement());

    QDomDocument written;
    QDomElement root = written.createElement("group");
    written.appendChild(root);
    group.WriteXml(root);
    QemCore::ChannelStateGroupInfo back;
    back.ReadXml(root);
    Check(Same(group, back));

    // The group also goes through the option text of the channel status.
    std::string text;
    if (QemCore::ChannelStateGroupInfo::ToOmekOption(text, group, false)) {
        QemCore::ChannelStateGroupInfo parsed;
        (void)QemCore::ChannelStateGroupInfo::FromOmekOption(text.c_str(), parsed);
    }
    return 0;
}
