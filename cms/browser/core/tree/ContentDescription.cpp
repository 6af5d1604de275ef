/*
 * Builds the text of a CONTENT element from a node: its attributes, the file name, identifiers for
 * archaic nodes, a range for video-like and audio contents, and a metadata block. The text grows
 * in document order through two small builders that do the escaping. Values that need the locks of
 * other nodes are fetched first. After that the content's node stays locked until the text is
 * complete, because the attribute reads take no lock of their own.
 */
#include "cms/browser/core/tree/ContentDescription.h"

#include "cms/browser/core/tree/ContentHelper.h"
#include "cms/browser/core/tree/DataNode.h"

namespace cms {

namespace {

// Only the value is escaped, so name must already be a valid element name.
QString Element(const char* name, const QString& value)
{
    const QLatin1String tag(name);
    return QLatin1Char('<') + tag + QLatin1Char('>') + escapeXml(value) + QLatin1String("</") + tag +
           QLatin1String(">\n");
}

QString Attribute(const char* name, const QString& value)
{
    // The value sits between double quotes; escapeXml replaces any double quote in it, so it
    // cannot end the attribute early.
    return QLatin1String(name) + QLatin1String("=\"") + escapeXml(value) + QLatin1Char('"');
}

}  // namespace

QString BuildContentDescription(const Content& content, const Content& peer)
{
    if (content.IsNull())
        return QStringLiteral("<CONTENT/>");

    // Each of these locks nodes itself, so they come before content's lock.
    QString peerId;
    if (!peer.IsNull()) {
        DataNodeLocker locker(peer.GetNode());
        peerId = peer->Info().id;
    }
    const QString path = content.GetFilePath();
    const QString idPath = content.GetIdPath();

    DataNode* node = content.GetNode();
    DataNodeLocker locker(node);
    const DataNodeInfo& info = node->Info();
    const std::uint32_t type = node->GetType();
    const std::uint32_t flags = info.flags;
    // A missing attribute without a default gives an empty value; the XML attribute or element is
    // still written.
    auto attribute = [node](const char* key, const QString& defaultValue = QString()) {
        return node->GetAttribute(QLatin1String(key), defaultValue);
    };
    auto flag = [flags](std::uint32_t bit) { return boolText(flags & bit); };

    QString text = QStringLiteral("<CONTENT ");
    const QString fields[] = {
        Attribute("TYPE", typeName(type)),
        Attribute("BASE", typeCategoryName(type)),
        Attribute("ID", info.id),
        Attribute("INTERNALPATH", idPath),
        Attribute("PATH", path),
        Attribute("PEERID", peerId),
        Attribute("GROUPID", attribute("GroupId")),
        Attribute("MACHINEID", attribute("MachineId")),
        Attribute("LOCATION", (flags & NodeFlag::Local) ? QStringLiteral("local") : QStringLiteral("remote")),
        Attribute("SEARCH", flag(NodeFlag::Search)),
        Attribute("ARCHAIC", flag(NodeFlag::Archaic)),
        Attribute("METACLIP", flag(NodeFlag::MetaClip)),
        Attribute("UNCOMPLETE", flag(NodeFlag::Uncomplete)),
        Attribute("VIRTUAL", flag(NodeFlag::Virtual)),
        Attribute("FS", attribute("FileSystem")),
    };
    for (const QString& field : fields)
        text += field + QLatin1Char(' ');
    text += QLatin1String(">\n");
    text += Element("FILENAME", path);

    const std::uint32_t category = CategoryOf(type);
    // An archaic folder is identified by its FolderId attribute, an archaic content by the node
    // id; archaic nodes of other categories get no such element.
    if (flags & NodeFlag::Archaic) {
        if (category == NodeCategory::Folder)
            text += Element("FOLDERID", attribute("FolderId"));
        else if (category == NodeCategory::Content)
            text += Element("UID", info.id);
    }

    const bool videoLike = IsVideoLikeType(type);
    const bool audio = IsAudioType(type);
    if (videoLike || audio) {
        QString end;
        if (videoLike) {
            end = attribute("LastFrame");
        } else {
            bool ok = false;
            const qlonglong samples = attribute("AudioSamples").toLongLong(&ok);
            // END is the index of the last sample, counted from 0: 48000 samples give 47999. A
            // missing, unreadable or non-positive count gives -1.
            end = ok && samples > 0 ? QString::number(samples - 1) : QStringLiteral("-1");
        }
        // START falls back to 0 when FirstFrame is missing, but a video's END is left empty
        // without LastFrame.
        text += QLatin1String("<RANGE ") + Attribute("START", attribute("FirstFrame", QStringLiteral("0"))) +
                QLatin1Char(' ') + Attribute("END", end) + QLatin1Char(' ') +
                Attribute("IN", node->GetExtraAttribute(QStringLiteral("InPoint"))) + QLatin1Char(' ') +
                Attribute("OUT", node->GetExtraAttribute(QStringLiteral("OutPoint"))) + QLatin1Char(' ') +
                Attribute("POS", node->GetExtraAttribute(QStringLiteral("Pos"))) + QLatin1String(" />\n");
    }

    // Written for every type; attributes that the node lacks leave empty elements.
    text += QLatin1String("<METADATA>\n");
    text += Element("PRODNAME", attribute("ProductionCompany"));
    text += Element("PRODTITLE", attribute("ProductionTitle"));
    text += Element("PRODSCANFACILITY", attribute("ProductionScanFacility"));
    text += Element("PRODOPERATOR", attribute("ProductionOperator"));
    text += Element("PRODSCANNERID", attribute("ProductionScannerId"));
    text += Element("PRODTRANSFERDATE", attribute("ProductionTransferDate"));
    text += QLatin1String("</METADATA>\n</CONTENT>\n");
    return text;
}

}  // namespace cms
