// Answers and update notices that peers send the content resolver: browse
// listings (deep nesting included), content metadata, searches, markers,
// segments, lists and updates, applied to a content tree with one peer, its
// root folder and a search root.
#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "cms/browser/core/tree/NodeTypes.h"
#include "cms/browser/core/system/SysInternal.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>
#include <memory>

namespace {

struct Tree {
    Tree() : sys(std::make_unique<cms::SysInternal>(nullptr)), resolver(sys.get())
    {
        const cms::Content browseRoot = sys->GetRootPool()->GetBrowseRoot();
        peer = browseRoot->CreateChild(cms::DataNodeInfo(cms::NodeType::Peer, "p", "p", "p"));
        {
            cms::DataNodeLocker lock(peer.GetNode());
            peer->SetFlags(cms::NodeFlag::Internal);
            peer->SetState(cms::DataNodeInfo::Accessible);
        }
        rootFolder = peer->CreateChild(cms::DataNodeInfo(cms::NodeType::Folder, "", "/", ""));
        searchRoot = sys->GetRootPool()->CreateSearchRoot();
        cms::DataNodeLocker lock(searchRoot.GetNode());
        searchRoot->Attributes().insert("SearchKey", "s");
        searchRoot->SetState(cms::DataNodeInfo::Accessible);
    }
    std::unique_ptr<cms::SysInternal> sys;
    cms::ContentResolver resolver;
    cms::Content peer, rootFolder, searchRoot;
};

cms::P2P::PeerDescription Sender(const char* version)
{
    return cms::P2P::PeerDescription("Agent", "p", "p", "g", "m", cms::P2P::PeerState::online(), version, false,
                                     false, QString(), QString(), "127.0.0.1", {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    static Tree* tree = new Tree;  // kept for the process: the tree grows and shrinks with the inputs
    for (const char* version : {"3.3.0.0", "1.4.0.0"}) {
        tree->resolver.ReceivedResult(Sender(version), document);
        tree->resolver.ReceivedUpdate(Sender(version), document);
        tree->resolver.ReceivedMetaEdit(Sender(version), document);
    }
    return 0;
}
