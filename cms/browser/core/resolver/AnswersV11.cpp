// Answers of version 1.1 peers: converted into the current form, then read
// by the ordinary handlers.
#include "cms/browser/core/peers/CorePort.h"
#include "cms/browser/core/previews/Previews.h"
#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/resolver/LegacyAnswers.h"
#include "cms/browser/core/tree/FolderRegistry.h"
#include "cms/browser/core/tree/Log.h"
#include "cms/browser/core/tree/NodePathResolver.h"
#include "cms/browser/core/tree/NodeTypes.h"

namespace cms {

namespace legacy {

namespace {

QDomElement First(const QDomDocument& document, const char* tag)
{
    return document.documentElement().firstChildElement(QLatin1String(tag));
}

// Translates the parent's folder id into a path. The const document is no obstacle, because a
// QDomElement is a handle to the shared node and the attribute lands in the caller's document. A
// parent without an id is looked up as -1, and a document without a parent is left alone.
void SetParentPathFromId(const PeerFolderMap& folders, const QDomDocument& document)
{
    QDomElement parent = First(document, "parent");
    if (!parent.isNull())
        parent.setAttribute(QStringLiteral("path"),
                            FolderPath(folders, parent.attribute(QStringLiteral("id"), QStringLiteral("-1"))));
}

// The id of the folder's child keyed by the uid; empty when there is none.
QString ChildIdByUid(const Content& folder, const QString& uid)
{
    Content child;
    if (folder.IsNull() || !folder.FindChild(uid, child) || child.IsNull())
        return QString();
    // The id is copied into the return value before the lock is released, so the caller gets a
    // string that no longer depends on the node.
    DataNodeLocker lock(child.GetNode());
    return child->Info().id;
}

// Adds the entry behind the existing ones. ParseMetaValues lets a later entry of the same name
// replace an earlier one, so a value appended here wins over one the peer sent.
void AppendMeta(QDomDocument& document, QDomElement& element, const QString& name, const QString& value)
{
    QDomElement meta = document.createElement(QStringLiteral("meta"));
    meta.setAttribute(QStringLiteral("name"), name);
    meta.setAttribute(QStringLiteral("value"), value);
    element.appendChild(meta);
}

}  // namespace

QString FolderPath(const PeerFolderMap& folders, const QString& folderId)
{
    return folders.PathOf(folderId);
}

// Turns folder elements into objects identified by name instead of by folder id. The elements are
// gathered first, so that the search by tag name doesn't run over elements being renamed.
void ConvertDir(const PeerFolderMap& folders, QDomDocument& document)
{
    SetParentPathFromId(folders, document);
    QList<QDomElement> listed;
    for (QDomElement e = First(document, "folder"); !e.isNull(); e = e.nextSiblingElement(QStringLiteral("folder")))
        listed << e;
    for (QDomElement& e : listed) {
        e.setTagName(QStringLiteral("object"));
        e.setAttribute(QStringLiteral("type"), QStringLiteral("folder"));
        // The old id has to be saved before the next line overwrites it. A folder with id 12 and
        // name Clips ends up with folder_id 12 and id Clips; HandleLegacyResult later relies on
        // the folder id to register the children.
        e.setAttribute(QStringLiteral("folder_id"), e.attribute(QStringLiteral("id"), QStringLiteral("-1")));
        e.setAttribute(QStringLiteral("id"), e.attribute(QStringLiteral("name")));
    }
}

// Brings listed clips into the current form, for content and for search answers alike. The order
// within an element matters, since several attributes are read under their old meaning and then
// overwritten.
void ConvertContent(const PeerFolderMap& folders, QDomDocument& document)
{
    SetParentPathFromId(folders, document);
    QList<QDomElement> listed;
    for (QDomElement e = First(document, "content"); !e.isNull(); e = e.nextSiblingElement(QStringLiteral("content")))
        listed << e;
    for (QDomElement& e : listed) {
        // The values are read before anything is appended. A StartFrame of 100 is repeated as
        // FirstFrame 100 while the old entry stays; a value the peer didn't send becomes an entry
        // with an empty value, not a missing one.
        const QHash<QString, QString> meta = ParseMetaValues(e);
        AppendMeta(document, e, QStringLiteral("uid"), e.attribute(QStringLiteral("uid")));
        AppendMeta(document, e, QStringLiteral("FirstFrame"), meta.value(QStringLiteral("StartFrame")));
        AppendMeta(document, e, QStringLiteral("LastFrame"), meta.value(QStringLiteral("EndFrame")));
        AppendMeta(document, e, QStringLiteral("FirstTc"), meta.value(QStringLiteral("TcStart")));
        AppendMeta(document, e, QStringLiteral("LastTc"), meta.value(QStringLiteral("TcEnd")));
        AppendMeta(document, e, QStringLiteral("FirstKc"), meta.value(QStringLiteral("KcStart")));
        AppendMeta(document, e, QStringLiteral("LastKc"), meta.value(QStringLiteral("KcEnd")));
        // The file name serves as both id and name. A clip that doesn't report one gets a visible
        // marker, so it still has an id but shares it with other such clips.
        const QString id = meta.value(QStringLiteral("FileName"), QStringLiteral("<bad>"));
        e.setAttribute(QStringLiteral("id"), id);
        e.setAttribute(QStringLiteral("name"), id);
        // Saves the peer's media type before the type attribute is reused to mark the object as
        // content.
        e.setAttribute(QStringLiteral("mediatype"), e.attribute(QStringLiteral("type"), QStringLiteral("<bad_type>")));
        e.setAttribute(QStringLiteral("type"), QStringLiteral("content"));
        e.setTagName(QStringLiteral("object"));
    }
    // A search answer keeps its type, while other answers are labelled media. Callers that choose
    // by the old type must read it before this conversion.
    QDomElement root = document.documentElement();
    if (!root.isNull() && root.attribute(QStringLiteral("type")) != QLatin1String("search"))
        root.setAttribute(QStringLiteral("type"), QStringLiteral("media"));
}

// Adds the parent and object elements that the current form expects, found through the folder id
// and uid in the header. A missing header element yields the default values, so the lookups simply
// run with them.
void ConvertHeader(const PeerFolderMap& folders, QDomDocument& document)
{
    QDomElement root = document.documentElement();
    if (root.isNull())
        return;
    const QDomElement header = root.firstChildElement(QStringLiteral("header"));
    const QString uid = header.attribute(QStringLiteral("uid"), QStringLiteral("<invalid>"));
    const QString folderId = header.attribute(QStringLiteral("folderid"), QStringLiteral("-1"));
    Content folder;
    // A failed lookup is reset to a null folder. Both elements are then still appended, with an
    // empty path and an empty id.
    if (!folders.Find(folderId, folder))
        folder = Content();
    QDomElement parent = document.createElement(QStringLiteral("parent"));
    parent.setAttribute(QStringLiteral("path"), folder.IsNull() ? QString() : folder.GetFilePath());
    root.appendChild(parent);
    QDomElement object = document.createElement(QStringLiteral("object"));
    object.setAttribute(QStringLiteral("id"), ChildIdByUid(folder, uid));
    root.appendChild(object);
}

// Needs no folder map, because the uid itself becomes the object's id and the parent is left
// without a path. The frame number and key move from the header to the view element, if there is
// one.
void ConvertHeaderView(QDomDocument& document)
{
    QDomElement root = document.documentElement();
    if (root.isNull())
        return;
    const QDomElement header = root.firstChildElement(QStringLiteral("header"));
    root.appendChild(document.createElement(QStringLiteral("parent")));
    QDomElement object = document.createElement(QStringLiteral("object"));
    object.setAttribute(QStringLiteral("id"), header.attribute(QStringLiteral("uid")));
    root.appendChild(object);
    QDomElement view = root.firstChildElement(QStringLiteral("metadataview"));
    if (!view.isNull()) {
        view.setAttribute(QStringLiteral("framenr"), header.attribute(QStringLiteral("framenr")));
        view.setAttribute(QStringLiteral("key"), header.attribute(QStringLiteral("key")));
    }
}

// The sender is entered as the source of each job, and the creator is marked as unknown. Values
// already present under these names are overwritten.
void ConvertJobList(const QString& senderId, const QString& senderName, QDomDocument& document)
{
    for (QDomElement job = First(document, "job"); !job.isNull(); job = job.nextSiblingElement(QStringLiteral("job"))) {
        job.setAttribute(QStringLiteral("creatorpeerid"), QStringLiteral("???"));
        job.setAttribute(QStringLiteral("creatorpeername"), QStringLiteral("???"));
        job.setAttribute(QStringLiteral("srcpeerid"), senderId);
        job.setAttribute(QStringLiteral("srcpeername"), senderName);
    }
}

// Converts an update in place. The folder id in the root's parent attribute becomes a path, then
// the first folder or, failing that, the first content element becomes the object.
void ConvertUpdate(const PeerFolderMap& folders, QDomDocument& document)
{
    QDomElement root = document.documentElement();
    if (root.isNull())
        return;
    root.setAttribute(QStringLiteral("path"),
                      FolderPath(folders, root.attribute(QStringLiteral("parent"), QStringLiteral("-1"))));
    QDomElement folder = root.firstChildElement(QStringLiteral("folder"));
    // A folder takes precedence: once one is found, the function returns and a content element
    // beside it stays unconverted.
    if (!folder.isNull()) {
        folder.setTagName(QStringLiteral("object"));
        folder.setAttribute(QStringLiteral("id"), folder.attribute(QStringLiteral("name")));
        folder.setAttribute(QStringLiteral("type"), QStringLiteral("folder"));
        return;
    }
    QDomElement content = root.firstChildElement(QStringLiteral("content"));
    if (!content.isNull()) {
        content.setTagName(QStringLiteral("object"));
        content.setAttribute(QStringLiteral("type"), QStringLiteral("content"));
        // The id is the uid here, whereas ConvertContent uses the file name.
        content.setAttribute(QStringLiteral("id"), content.attribute(QStringLiteral("uid")));
    }
}

// Adds parent and object only when the clip can be found in the local tree. On each earlier return
// the document is unchanged, so the absence of an object tells the caller that nothing was
// converted.
void ConvertMetaEdit(const PeerFolderMap& folders, const Content& browseRoot, const QString& peerId,
                     QDomDocument& document)
{
    QDomElement root = document.documentElement();
    const QDomElement content = root.firstChildElement(QStringLiteral("content"));
    if (content.isNull())
        return;
    const QString uid = content.attribute(QStringLiteral("uid"), QStringLiteral("<invalid>"));
    const QString lock = content.attribute(QStringLiteral("lock"));
    const QString path = FolderPath(folders, content.attribute(QStringLiteral("folderid"), QStringLiteral("-1")));
    // The path from the folder map is resolved again below the browse root, because the clip's id
    // must be read from the folder's actual child.
    NodePathResolver resolver(browseRoot, peerId, path, QString());
    if (!resolver.Resolve())
        return;
    const QString id = ChildIdByUid(resolver.GetResolved(), uid);
    if (id.isEmpty())
        return;
    QDomElement parent = document.createElement(QStringLiteral("parent"));
    parent.setAttribute(QStringLiteral("path"), path);
    root.appendChild(parent);
    QDomElement object = document.createElement(QStringLiteral("object"));
    object.setAttribute(QStringLiteral("type"), QStringLiteral("content"));
    object.setAttribute(QStringLiteral("id"), id);
    object.setAttribute(QStringLiteral("lock"), lock);
    root.appendChild(object);
}

}  // namespace legacy

// Chooses the conversion by the answer's type, applies it and passes the result to the ordinary
// handler or signal. Without a system or a folder registry the answer is dropped, as folder ids
// couldn't be translated.
void ContentResolver::HandleLegacyResult(const PeerDescription& peer, const QDomDocument& original)
{
    if (!mSys || !mSys->GetFolderRegistry())
        return;
    // This copy shares its nodes with the original, so the conversions also show in the caller's
    // document. For the same reason the root taken below stays valid and sees each change.
    QDomDocument document = original;
    const QString peerId = peer.getId();
    PeerFolderMap& folders = mSys->GetFolderRegistry()->Get(peerId);
    QDomElement root = document.documentElement();
    // Read before converting, since ConvertContent may rewrite the type on the root.
    const QString type = root.attribute(QStringLiteral("type"));
    if (type == QLatin1String("dir")) {
        legacy::ConvertDir(folders, document);
        // Clears what an earlier browse left behind, so this listing is read on its own. The flag
        // is raised just around the call, and the target is cleared again afterwards.
        mBrowseList.clear();
        mBrowseTarget = MutableContent();
        mPeerVersion = VersionNumber();
        mBrowseFlag = true;
        HandleBrowseResult(peerId, root);
        mBrowseFlag = false;
        mBrowseTarget = MutableContent();
        // The listed folder, found by the answer's own path: its folder
        // children enter the map under their folder ids, so that later
        // answers naming those ids find them.
        const QString parentPath = root.firstChildElement(QStringLiteral("parent"))
                                       .attribute(QStringLiteral("path"), QStringLiteral("\\"));
        NodePathResolver resolver(BrowseRoot(), peerId, parentPath, QString());
        if (resolver.Resolve()) {
            const Content listed = resolver.GetResolved();
            QList<Content> children;
            {
                // The children are only collected under the folder's lock. Reading their
                // attributes and registering them happens after it is released, so those calls
                // don't run while the parent is locked.
                DataNodeLocker lock(listed.GetNode());
                listed->ForEachChild([&children](DataNode* child) { children << Content(child); });
            }
            for (const Content& child : children) {
                // Children without a folder id are skipped, as no later answer could name them.
                if (CategoryOf(child->GetType()) == NodeCategory::Folder &&
                    !child.GetAttribute(QStringLiteral("FolderId")).isEmpty())
                    folders.Register(child);
            }
        }
    } else if (type == QLatin1String("content")) {
        legacy::ConvertContent(folders, document);
        HandleBrowseResult(peerId, root);
    } else if (type == QLatin1String("preview")) {
        // Passed on unconverted, because the preview manager has its own entry for answers of this
        // form.
        if (mSys->GetNetworkPreviewManager())
            mSys->GetNetworkPreviewManager()->HandleArchaicNetworkResult(peerId, document);
    } else if (type == QLatin1String("search")) {
        legacy::ConvertContent(folders, document);
        HandleSearch(peerId, root);
    } else if (type == QLatin1String("header")) {
        legacy::ConvertHeader(folders, document);
        emit ReceivedHeader(root);
    } else if (type == QLatin1String("headerview")) {
        legacy::ConvertHeaderView(document);
        emit ReceivedHeaderView(root);
    } else if (type == QLatin1String("joblist")) {
        // Needs no folder map; the peer's id and name supply the source of the jobs.
        legacy::ConvertJobList(peerId, peer.getName(), document);
        HandleJobList(peer, root);
    } else {
        resolving::Write(QStringLiteral("ContentResolver - HandleLegacyResult: answer \"%1\" of version 1.1 peer %2 not "
                             "converted; ignored")
                  .arg(type, peerId),
              LogLevel::Debug);
    }
}

// Works directly on the caller's document and reports nothing back. Without a registry the
// document keeps its old form.
void ContentResolver::ConvertLegacyUpdate(const QString& peerId, QDomDocument& document)
{
    if (mSys && mSys->GetFolderRegistry())
        legacy::ConvertUpdate(mSys->GetFolderRegistry()->Get(peerId), document);
}

void ContentResolver::ConvertLegacyMetaEdit(const QString& peerId, QDomDocument& document)
{
    if (mSys && mSys->GetFolderRegistry())
        legacy::ConvertMetaEdit(mSys->GetFolderRegistry()->Get(peerId), BrowseRoot(), peerId, document);
}

}  // namespace cms
