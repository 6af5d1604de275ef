// The rewriting of answers of version 1.1 peers into the current form:
// folder ids become paths through the peer's folder-id map, "folder" and
// "content" listings become "object" elements, old clip metadata gains the
// current names. Each function changes the document in place and never
// fails: what is missing stays as it was.
#pragma once

#include "cms/browser/core/tree/DataNode.h"

#include <QDomDocument>
#include <QString>

namespace cms {

class PeerFolderMap;

namespace legacy {

// The file path of the folder registered under the id; "\" when unknown.
QString FolderPath(const PeerFolderMap& folders, const QString& folderId);

void ConvertDir(const PeerFolderMap& folders, QDomDocument& document);
void ConvertContent(const PeerFolderMap& folders, QDomDocument& document);
void ConvertHeader(const PeerFolderMap& folders, QDomDocument& document);
void ConvertHeaderView(QDomDocument& document);
void ConvertJobList(const QString& senderId, const QString& senderName, QDomDocument& document);
void ConvertUpdate(const PeerFolderMap& folders, QDomDocument& document);
// browseRoot: where the peer's nodes hang, to find the content by path.
void ConvertMetaEdit(const PeerFolderMap& folders, const Content& browseRoot, const QString& peerId,
                     QDomDocument& document);

}  // namespace legacy
}  // namespace cms
