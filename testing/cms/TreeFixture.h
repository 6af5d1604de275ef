// Small content trees for the tests: a browse root with one peer (flagged
// for secure deleting), two folders below it and a video file in the second:
//
//   B / p1 ("Peer One") / f1 ("Folder1") / f2 ("Folder2") / v1 ("Clip.mxf")
//
// A fixture's capture sees every log line of the test; at the end no line
// may report a possible deadlock (no code of ours locks an ancestor of a
// node it holds).
#pragma once

#include "cms/browser/core/tree/DataNode.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "platform/qemlog/LogCapture.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace cmstest {

// A document parsed from the text; a text that does not parse fails the test.
inline QDomDocument Doc(const QString& xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    return document;
}

inline cms::DataNodeInfo Info(std::uint32_t type, const QString& id, const QString& displayName = QString())
{
    const QString shown = displayName.isEmpty() ? id : displayName;
    return cms::DataNodeInfo(type, id, shown.toLower(), shown);
}

inline void SetFlags(const cms::Content& node, std::uint32_t flags)
{
    cms::DataNodeLocker locker(node.GetNode());
    node->SetFlags(flags);
}

inline void SetAttribute(const cms::Content& node, const QString& key, const QString& value)
{
    cms::DataNodeLocker locker(node.GetNode());
    node->Attributes().insert(key, value);
}

inline std::uint32_t Flags(const cms::Content& node)
{
    cms::DataNodeLocker locker(node.GetNode());
    return node->Info().flags;
}

inline cms::DataNodeInfo::eState State(const cms::Content& node)
{
    cms::DataNodeLocker locker(node.GetNode());
    return node->Info().state;
}

class TreeTest : public ::testing::Test {
protected:
    TreeTest()
    {
        peer = pool.GetBrowseRoot()->CreateChild(Info(cms::NodeType::Peer, QStringLiteral("p1"), QStringLiteral("Peer One")));
        SetFlags(peer, cms::NodeFlag::Internal);
        folder1 = peer->CreateChild(Info(cms::NodeType::Folder, QStringLiteral("f1"), QStringLiteral("Folder1")));
        folder2 = folder1->CreateChild(Info(cms::NodeType::Folder, QStringLiteral("f2"), QStringLiteral("Folder2")));
        video = folder2->CreateChild(Info(cms::NodeType::Video, QStringLiteral("v1"), QStringLiteral("Clip.mxf")));
    }

    void TearDown() override { EXPECT_FALSE(capture.HasPart("Possible deadlock")); }

    QemLog::Capture capture;
    cms::DataRootPool pool;
    cms::Content peer, folder1, folder2, video;
};

}  // namespace cmstest
