// A drag document of a discovered service: an XML document whose root
// element "webserviceinfo" is read into a record, which is then used and
// written again; the connection list's texts of it are made on the way.
#include "qemwsdd/libclientmodel/ConnectionModel.h"
#include "qemwsdd/libclientmodel/WebServiceInfo.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    QemWsdd::WebServiceInfo record;
    if (document.documentElement().tagName() == QLatin1String("webserviceinfo"))
        record.ReadXml(document.documentElement());
    (void)record.GetChannelNumber();
    (void)record.GetHostFromXAddress();
    (void)record.Matches(QStringLiteral("A:*"));
    const auto& group = record.GetGroupInfo();
    if (group.type != QemCore::ChannelStateGroupInfo::None) {
        // What the presentation relies on: indexes inside the member list.
        if (group.masterIndex >= group.members.size() ||
            (group.ownIndex != -1 && static_cast<std::size_t>(group.ownIndex) >= group.members.size()))
            __builtin_trap();
    }
    // What the connection list shows of it, with grouping on and off.
    static QemWsdd::ConnectionModel model;
    for (const bool grouping : {true, false}) {
        model.SetGrouping(grouping);
        (void)model.DisplayText(record);
        (void)model.IconPath(record);
        (void)model.ToolTip(record);
        (void)model.DetailsText(record);
    }
    (void)QemWsdd::ConnectionModel::GetGroupColor(record);
    (void)QemWsdd::ConnectionModel::GetGroupMemberUrls(record);
    QDomDocument written;
    QDomElement root = written.createElement("webserviceinfo");
    written.appendChild(root);
    record.WriteXml(root);
    (void)written.toByteArray(1);
    return 0;
}
