/*
 * Drives the preview load manager without a real peer, by feeding it hand-built XML answers and
 * watching what leaves it. The fixture records outgoing queries in one list, while the requester
 * collects delivered pictures in another. A test usually loads a request, hands over an answer and
 * then compares both lists and the captured log. Pictures arrive through the Qt event queue, so
 * events must be processed before the picture list means anything.
 */
#include "testing/cms/PreviewSupport.h"
#include "testing/cms/TreeFixture.h"

#include "cms/browser/core/peers/ContentProvider.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace cmstest;

namespace {

// The size argument of compress2 goes in as the buffer's capacity and comes out as the length
// written. The buffer therefore starts at the worst case from compressBound and is cut afterwards;
// without the cut, the zero bytes behind the stream would be encoded into the answer too.
QByteArray Deflate(const QByteArray& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(int(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), 6);
    out.resize(int(size));
    return out;
}

// Gives a repeatable pattern: 1, 6, 11 and so on, wrapping at 256. Because 5 is odd, a value
// returns only after 256 bytes, so shifted or cut data shows up in a comparison.
QByteArray Pixels(int count)
{
    QByteArray raw(count, '\0');
    for (int i = 0; i < count; ++i)
        raw[i] = char(i * 5 + 1);
    return raw;
}

// Builds a preview answer whose text is already base64. The sizes and the frame are strings, so a
// test can send negative or oversized values as a peer would write them.
QDomDocument Answer(const QString& parentPath, const QString& id, const QString& frame, const QString& x,
                    const QString& y, const QByteArray& text)
{
    QDomDocument doc;
    QDomElement result = doc.createElement("result");
    result.setAttribute("type", "preview");
    doc.appendChild(result);
    QDomElement parent = doc.createElement("parent");
    // A null path leaves the attribute out altogether, whereas an empty one would still be written
    // as an empty attribute.
    if (!parentPath.isNull())
        parent.setAttribute("path", parentPath);
    result.appendChild(parent);
    QDomElement object = doc.createElement("object");
    object.setAttribute("id", id);
    result.appendChild(object);
    QDomElement preview = doc.createElement("preview");
    preview.setAttribute("framenr", frame);
    preview.setAttribute("x", x);
    preview.setAttribute("y", y);
    preview.appendChild(doc.createTextNode(QString::fromLatin1(text)));
    result.appendChild(preview);
    return doc;
}

class NetworkLoaderTest : public TreeTest {
protected:
    NetworkLoaderTest()
    {
        // The provider is a single instance that outlives each test, and the lambda captures this
        // fixture. The destructor has to cut the connection, or a later query would write into a
        // destroyed object.
        connection = QObject::connect(&cms::ContentProvider::Instance(), &cms::ContentProvider::SendQuery,
                                      [this](const QString& peer, const QDomDocument& doc) {
                                          // An indent of -1 prints the XML without added line
                                          // breaks, so tests can search for plain substrings and
                                          // compare a resent query as a whole.
                                          sent.push_back({peer, doc.toString(-1)});
                                      });
    }
    ~NetworkLoaderTest() override { QObject::disconnect(connection); }

    // The default of 4 by 2 pixels needs 32 bytes at four bytes per pixel, which is the amount
    // PictureData builds.
    cms::PreviewRequest Request(QObject* who, int frame, int width = 4, int height = 2)
    {
        cms::PreviewRequest request = MakeRequest(who, QStringLiteral("Folder1/Folder2/Clip.mxf"), frame, width, height);
        request.peerId = QStringLiteral("p1");
        request.content = video;
        return request;
    }
    // The parent path with its trailing slash and the object id together spell the path that
    // Request asks for, so the answer counts as matching.
    QDomDocument Reply(int frame, const QString& x, const QString& y, const QByteArray& text)
    {
        return Answer("Folder1/Folder2/", "Clip.mxf", QString::number(frame), x, y, text);
    }
    // The picture delivered for an answer; false when none was posted.
    bool Deliver(const QDomDocument& answer, Delivered& out)
    {
        // Earlier pictures stay in the list, so only growth since this point shows that this
        // answer posted something.
        const std::size_t before = got.size();
        manager.HandleNetworkResult(QStringLiteral("p1"), answer);
        // The loader posts on the calling thread: whatever it posted is in
        // the event queue now.
        QCoreApplication::processEvents();
        if (got.size() == before)
            return false;
        out = got.back();
        return true;
    }

    std::vector<std::pair<QString, QString>> sent;
    QMetaObject::Connection connection;
    std::vector<Delivered> got;
    // Holds a pointer to the list declared just above it, which therefore must be constructed
    // first and destroyed later.
    RecordingRequester requester{"r", &got};
    cms::PreviewNetworkLoadManager manager;
    cms::PreviewDirectLoadManager direct{1};
    cms::PreviewRouter router{&manager, &direct};
};

}  // namespace

TEST_F(NetworkLoaderTest, OneQueryPerPeerAndResend)
{
    RecordingRequester other("o", &got);
    // Frame 1 goes out at once and occupies the peer. Frame 2 has to wait, and the next two calls
    // show what happens to a waiting and to a running request of the same requester.
    manager.Load(Request(&requester, 1));
    manager.Load(Request(&requester, 2));
    manager.Load(Request(&requester, 3));  // replaces frame 2
    manager.Load(Request(&requester, 1));  // the one in flight: refused
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "p1");
    EXPECT_TRUE(sent[0].second.contains("framenr=\"1\""));
    EXPECT_TRUE(sent[0].second.contains("content=\"Folder1/Folder2/Clip.mxf\""));

    // The peer coming back online repeats the unanswered query unchanged, and frame 3 keeps
    // waiting.
    cms::ContentProvider::Instance().mPeerOnline.Emit(peer);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].second, sent[0].second);
    EXPECT_TRUE(capture.HasPart("Preview pipe for peer=\"peer one\" is running again..."));

    Delivered picture;
    // An answer of size 0 by 0 still completes the request: the requester gets a picture of width
    // 0, and the waiting frame 3 is sent.
    EXPECT_TRUE(Deliver(Reply(1, "0", "0", QByteArray()), picture));
    EXPECT_EQ(picture.width, 0);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[2].second.contains("framenr=\"3\""));

    // An answer for another item drops the waiting request and moves on.
    manager.Load(Request(&other, 7));
    EXPECT_FALSE(Deliver(Answer(QString(), "Clip.mxf", "3", "0", "0", QByteArray()), picture));
    EXPECT_TRUE(capture.HasPart("network message doesn't match the waiting request."));
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(sent[3].second.contains("framenr=\"7\""));

    // Without a preview element nothing changes.
    QDomDocument empty;
    // A result lacking the preview element is only logged. Frame 7 stays in flight, so the count
    // of queries remains at four.
    empty.appendChild(empty.createElement("result"));
    manager.HandleNetworkResult("p1", empty);
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_TRUE(capture.HasPart("invalid message format..."));
}

TEST_F(NetworkLoaderTest, PictureData)
{
    const QByteArray exact = Pixels(4 * 2 * 4);
    struct Case {
        const char* name;
        QString x, y;
        QByteArray text;
        bool posted;
        int width;
    };
    // Data that is short or can't be decoded still posts an empty picture, so the requester hears
    // about it. Sizes that are negative, too large or zero on one side only post nothing. In the
    // third row the 40 surplus bytes are cut off, leaving the same 32 as in the first.
    const Case cases[] = {
        {"exact", "4", "2", Deflate(exact).toBase64(), true, 4},
        {"one byte short", "4", "2", Deflate(exact.left(31)).toBase64(), true, 0},
        {"more bytes", "4", "2", Deflate(exact + Pixels(40)).toBase64(), true, 4},
        {"bad base64", "4", "2", QByteArray("@@@@not*base64"), true, 0},
        {"bad zlib", "4", "2", QByteArray("garbage bytes").toBase64(), true, 0},
        {"empty", "0", "0", QByteArray(), true, 0},
        {"the largest size announced, a little data", "16384", "16384", Deflate(Pixels(4096)).toBase64(), true, 0},
        {"one zero side", "10", "0", QByteArray(), false, 0},
        {"negative", "-4", "2", QByteArray(), false, 0},
        {"too big", "65536", "16384", QByteArray(), false, 0},
    };
    int frame = 10;
    for (const Case& c : cases) {
        manager.Load(Request(&requester, frame));
        Delivered picture;
        // The answer names frame + 2: the result shows the peer's frame.
        const bool posted = Deliver(Reply(frame + 2, c.x, c.y, c.text), picture);
        EXPECT_EQ(posted, c.posted) << c.name;
        if (posted) {
            EXPECT_EQ(picture.width, c.width) << c.name;
            // The memory follows the data that arrived, not the size announced.
            EXPECT_LE(picture.capacity, 1u << 20) << c.name;
            EXPECT_EQ(picture.frame, frame + 2) << c.name;
            if (c.width == 4) {
                EXPECT_EQ(picture.pixels, exact) << c.name;
            }
        }
        frame += 10;
    }
    EXPECT_TRUE(capture.HasPart("wrong size -> set to no data (w=0,h=0)"));
    EXPECT_TRUE(capture.HasPart("bufferview exception: "));
}

TEST_F(NetworkLoaderTest, QueryForms)
{
    cms::PreviewRequest request = Request(&requester, 5, 320, 180);
    request.path = "A&B/Clip.mxf";
    request.thumbnail = true;
    QDomElement object = cms::PreviewNetworkLoader::BuildPreviewQuery(request).documentElement();
    EXPECT_EQ(object.attribute("type"), "preview");
    object = object.firstChildElement("object");
    EXPECT_EQ(object.attribute("content"), "A&B/Clip.mxf");
    EXPECT_EQ(object.attribute("thumbnail"), "1");
    EXPECT_EQ(object.attribute("x"), "320");
    EXPECT_EQ(object.attribute("y"), "180");
    EXPECT_TRUE(object.hasAttribute("key"));
    EXPECT_TRUE(cms::PreviewNetworkLoader::BuildPreviewQuery(request).toString(-1).contains("A&amp;B"));

    // The flag on the content node alone switches the builder to the older form, which identifies
    // the clip by uid in a preview element and leaves out the thumbnail wish, although the request
    // is unchanged.
    SetFlags(video, cms::NodeFlag::Archaic);
    SetAttribute(video, "uid", "u\"<1>");
    const QDomDocument old = cms::PreviewNetworkLoader::BuildPreviewQuery(request);
    const QDomElement preview = old.documentElement().firstChildElement("preview");
    EXPECT_EQ(preview.attribute("uid"), "u\"<1>");
    EXPECT_EQ(preview.attribute("framenr"), "5");
    EXPECT_FALSE(preview.hasAttribute("thumbnail"));
}

TEST_F(NetworkLoaderTest, ArchaicAnswerIsDroppedWithHint)
{
    SetFlags(video, cms::NodeFlag::Archaic);
    manager.Load(Request(&requester, 4));
    QDomDocument doc;
    QDomElement result = doc.createElement("result");
    doc.appendChild(result);
    QDomElement preview = doc.createElement("preview");
    preview.setAttribute("uid", "v1");
    preview.setAttribute("framenr", "4");
    result.appendChild(preview);
    manager.HandleArchaicNetworkResult("p1", doc);
    EXPECT_TRUE(capture.HasPart("1.1 preview dispatching is not supported"));
    // The first answer has already used up the pending request, so the same answer now finds none.
    manager.HandleArchaicNetworkResult("p1", doc);
    EXPECT_TRUE(capture.HasPart("HandleArchaicNetworkResult: Pump doesn't return a valid request to dispatch."));
    // Without this an empty list would prove nothing, as a posted picture could still be in the
    // queue.
    QCoreApplication::processEvents();
    EXPECT_TRUE(got.empty());
}
