// A started content system with one peer of a chosen version and contents
// made by a resolver of the test's thread from the peer's answers; lock
// answers of that resolver reach the metadata-edit controller as those of
// the system's resolver do.
#pragma once

#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/meta/Markers.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/cms/SystemFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace cmstest {

inline QDomDocument Xml(const QString& xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    return document;
}

class MetaFixture : public ::testing::Test {
protected:
    // A peer of the version; its root folder and the folder "Media".
    void StartPeer(const QString& version = QStringLiteral("3.3.0.0"))
    {
        CMSystem::GetPeerManager();
        sys = CMSystem::StartedSystem();
        resolver = std::make_unique<cms::ContentResolver>(sys);
        QObject::connect(resolver.get(), &cms::ContentResolver::ContentMetaEdit,
                         &cms::MetaEditController::Instance(), &cms::MetaEditController::ContentMetaEdit);
        QObject::connect(resolver.get(), &cms::ContentResolver::NewResolved,
                         [this](const cms::MutableContent& c) { kept.append(c); });
        static int serial = 0;
        peerVersion = version;
        peerId = QStringLiteral("meta%1").arg(++serial);
        peer = AddSystemPeer(PeerOf(peerId, version));
        Result("<result type=\"dir\"><parent path=\"\"/><object type=\"folder\" id=\"r\" name=\"/\"/></result>");
        Result("<result type=\"dir\"><parent path=\"/\"/><object type=\"folder\" id=\"m\" name=\"Media\"/></result>");
        Child(peer, "").FindChild(QStringLiteral("m"), media);
    }
    void Result(const QString& xml) { resolver->ReceivedResult(PeerOf(peerId, peerVersion), Xml(xml)); }
    static cms::Content Child(const cms::Content& parent, const QString& key)
    {
        cms::Content child;
        parent.FindChild(key, child);
        return child;
    }
    // A content of the folder "Media"; name is written into XML as given.
    cms::Content Clip(const QString& id, const QString& name, const QString& mediatype = QStringLiteral("video"),
                      const QString& meta = QString())
    {
        Result("<result type=\"content\" objpos=\"0\"><parent path=\"/m\"/><object type=\"content\" id=\"" + id +
               "\" name=\"" + name + "\" mediatype=\"" + mediatype + "\">" + meta + "</object></result>");
        return Child(media, id);
    }
    // The peer's lock answer for a path.
    void LockAnswer(const QString& path, bool locked, const QString& from = QString())
    {
        const int cut = path.lastIndexOf('/') + 1;
        QDomDocument doc;
        QDomElement root = doc.createElement("metaedit");
        root.setAttribute("type", "result");
        QDomElement parent = doc.createElement("parent");
        parent.setAttribute("path", path.left(cut));
        QDomElement object = doc.createElement("object");
        object.setAttribute("id", path.mid(cut));
        object.setAttribute("lock", locked ? "1" : "0");
        root.appendChild(parent);
        root.appendChild(object);
        doc.appendChild(root);
        resolver->ReceivedMetaEdit(PeerOf(from.isEmpty() ? peerId : from, peerVersion), doc);
    }

    cms::SysInternal* sys = nullptr;
    std::unique_ptr<cms::ContentResolver> resolver;
    QString peerId, peerVersion;
    cms::Content peer, media;
    cms::ContentList kept;
    QemLog::Capture capture;
};

}  // namespace cmstest
