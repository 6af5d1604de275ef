// Names a newsroom types, in every language, through the MOS device and the
// newsroom peer on loopback: the running-order texts come back as they were
// sent in roAck, roList, the stored running order and the status reports,
// in each of the transport's encodings; a roStatus cut to its 128
// characters keeps its surrogate pairs whole; a message whose text holds a
// lone surrogate or another character XML 1.0 excludes is refused with the
// reason, stores nothing, and the connection serves on.
#include "broadcast/lib/mos/tests/MOSTestSupport.h"
#include "testing/common/NameTable.h"

namespace mosnamestest {

using mostest::DeviceFixture;
using qemtest::MosNcs;

const QString kOk = QStringLiteral("OK");
const QString kOutOfRange = QStringLiteral("A string is too long or another value is out of range.");

QString Escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// A roCreate of one story with one item, every text of it the name.
QString RoCreateNamed(const QString& roId, const QString& name)
{
    const QString n = Escaped(name);
    return "<roCreate><roID>" + Escaped(roId) + "</roID><roSlug>" + n + "</roSlug><roChannel>A</roChannel>" +
           "<story><storyID>" + n + "</storyID><storySlug>" + n + "</storySlug><item><itemID>" + n +
           "</itemID><itemSlug>" + n + "</itemSlug><objID>" + n +
           "</objID><mosID>video.mos</mosID><objPaths><objPath techDescription=\"MXF\">V:\\" + n +
           ".mxf</objPath></objPaths><itemEdStart>0</itemEdStart><itemEdDur>100</itemEdDur></item></story>" +
           "</roCreate>";
}

// A lone surrogate among the units of a text as it arrived.
bool HasLoneSurrogate(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

class MOSNamesTest : public DeviceFixture {
protected:
    // The device and the peer speak this encoding.
    void StartIn(Encoding encoding, const char* name)
    {
        Reset();
        channel->settings.mEncoding = QLatin1String(name);
        ncs->SetExpectedEncoding(encoding);
        StartAndConnect();
    }
    QString Send(const QString& command, Encoding encoding) { return Request(command, Link::Upper, encoding).text; }
};

TEST_F(MOSNamesTest, NamesComeBackAsSentInRoAckRoListTheStoreAndTheStatusReports)
{
    const struct {
        Encoding encoding;
        const char* name;
    } encodings[] = {{Encoding::Utf16Be, "UTF-16BE"}, {Encoding::Utf16Le, "UTF-16LE"}, {Encoding::Utf8, "UTF-8"}};
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.name);
        StartIn(e.encoding, e.name);
        int stored = 0;
        int reports = 0;
        for (const qemtest::TypedName& typed : qemtest::TypedNames()) {
            SCOPED_TRACE(typed.label);
            const QString name = QString::fromStdString(typed.text);
            // Identifiers and texts are held to 128 characters (UTF-16 units).
            const bool fits = name.size() <= bc::kMOSMaxText;
            const MosNcs::Message ack = Request(RoCreateNamed(name, name), Link::Upper, e.encoding);
            ASSERT_EQ(ack.Command(), QStringLiteral("roAck"));
            EXPECT_EQ(ack.Text("roID"), name);
            EXPECT_FALSE(HasLoneSurrogate(ack.text));
            if (!fits) {
                EXPECT_EQ(ack.Text("roStatus"), kOutOfRange);
                EXPECT_EQ(channel->list.size(), stored);
                continue;
            }
            ASSERT_EQ(ack.Text("roStatus"), kOk);
            ASSERT_EQ(channel->list.size(), ++stored);
            const bc::Playlist playlist = channel->list.last().playlist;
            EXPECT_EQ(playlist.GetName(), name);
            EXPECT_EQ(playlist.GetRunningOrderId(), name);
            EXPECT_EQ(playlist.mRunningOrderSlug, name);
            ASSERT_EQ(playlist.GetCount(), 1);
            const bc::ClipParameter& clip = *playlist.GetItem(0);
            EXPECT_EQ(clip.mMosStoryId, name);
            EXPECT_EQ(clip.mMosStorySlug, name);
            EXPECT_EQ(clip.mMosItemId, name);
            EXPECT_EQ(clip.mMosItemSlug, name);
            EXPECT_EQ(clip.mMosObjId, name);

            const MosNcs::Message list =
                Request("<roReq><roID>" + Escaped(name) + "</roID></roReq>", Link::Upper, e.encoding);
            ASSERT_EQ(list.Command(), QStringLiteral("roList"));
            EXPECT_FALSE(HasLoneSurrogate(list.text));
            for (const char* tag : {"roID", "roSlug", "storyID", "storySlug", "itemID", "itemSlug", "objID"})
                EXPECT_EQ(list.Text(QLatin1String(tag)), name) << tag;
            EXPECT_EQ(list.Text(QStringLiteral("objPath")), "V:/" + name + ".mxf");

            // On air: the status reports name its story and item.
            channel->channelPlaylist = playlist;
            channel->playout = clip;
            channel->playout.mVideoEnabled = true;
            emit channel->SigPlaylistChanged();
            emit channel->SigPlayoutClipChanged();
            reports += 2;
            ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Reports) >= reports; }));
            const QList<MosNcs::Message> received = ncs->Received(Link::Reports);
            for (int i = reports - 2; i < reports; ++i) {
                const MosNcs::Message& report = received[i];
                EXPECT_FALSE(HasLoneSurrogate(report.text));
                EXPECT_EQ(report.Text("roID"), name);
                EXPECT_EQ(report.Text("storyID"), name);
                if (report.document.documentElement()
                        .firstChildElement(QStringLiteral("roElementStat"))
                        .attribute(QStringLiteral("element")) == QLatin1String("ITEM")) {
                    EXPECT_EQ(report.Text("itemID"), name);
                    EXPECT_EQ(report.Text("objID"), name);
                }
            }
        }
        EXPECT_GE(stored, 10);
    }
}

TEST_F(MOSNamesTest, ARoStatusCutTo128CharactersKeepsItsSurrogatePairsWhole)
{
    StartIn(Encoding::Utf16Be, "UTF-16BE");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two units
    // A refusal that names a story of emoji: the cut at 125 units falls
    // between the halves of a pair for one of the two lengths of prefix.
    for (const QString& prefix : {QString(), QStringLiteral("x")}) {
        SCOPED_TRACE(prefix.isEmpty() ? "even" : "odd");
        const QString story = prefix + emoji.repeated(60);
        const QString create = "<roCreate><roID>RO-" + prefix + "</roID><roSlug>Cut" + prefix +
                               "</roSlug><story><storyID>" + story + "</storyID><item><itemID>I" + emoji +
                               "</itemID><itemEdDur>-5</itemEdDur></item></story></roCreate>";
        const MosNcs::Message ack = Request(create);
        const QString status = ack.Text("roStatus");
        const QString whole = "Stories could not be inserted. [StoryID:" + story + "/ItemID:I" + emoji +
                              "-Item is invalid.]";
        ASSERT_TRUE(status.endsWith(QStringLiteral("..."))) << status.toStdString();
        EXPECT_TRUE(status.size() == 127 || status.size() == 128) << status.size();
        EXPECT_TRUE(whole.startsWith(status.chopped(3)));
        EXPECT_FALSE(HasLoneSurrogate(status));
        EXPECT_FALSE(HasLoneSurrogate(ack.text));
        // The longest start that keeps pairs whole.
        EXPECT_EQ(status.size() - 3, whole[124].isHighSurrogate() ? 124 : 125);
    }
}

TEST_F(MOSNamesTest, TextThatXmlExcludesIsRefusedWithTheReasonAndNothingOfItIsStored)
{
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE00));
    const struct {
        const char* label;
        QString slug;
    } texts[] = {
        {"lone high surrogate", "News " + high + " at 9"},
        {"lone low surrogate", "News " + low},
        {"high surrogate at the end of the text", "News " + high},
        {"two high surrogates before a low one", high + high + low},
        {"character reference to a surrogate", QStringLiteral("News &#xD83D;")},
        {"control character", QStringLiteral("News \x01")},
    };
    for (const Encoding encoding : {Encoding::Utf16Be, Encoding::Utf16Le, Encoding::Utf16LeBom}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        StartIn(Encoding::Utf16Be, "UTF-16BE");
        for (const auto& t : texts) {
            SCOPED_TRACE(t.label);
            const MosNcs::Message ack = Request(
                "<roCreate><roID>RO1</roID><roSlug>" + t.slug + "</roSlug><roChannel>A</roChannel></roCreate>",
                Link::Upper, encoding);
            ASSERT_EQ(ack.Command(), QStringLiteral("roAck"));
            const QString status = ack.Text("roStatus");
            EXPECT_TRUE(status.startsWith(QStringLiteral("Message could not be read: Message is not well-formed XML")))
                << status.toStdString();
            EXPECT_FALSE(HasLoneSurrogate(ack.text));
            EXPECT_TRUE(channel->list.isEmpty());
            EXPECT_TRUE(channel->coreSetPlaylists.isEmpty());
        }
        // The reason names what was refused.
        const MosNcs::Message lone = Request("<roCreate><roID>RO1</roID><roSlug>" + high + "</roSlug></roCreate>",
                                             Link::Upper, encoding);
        EXPECT_TRUE(lone.Text("roStatus").contains(QStringLiteral("lone surrogate U+D83D")))
            << lone.Text("roStatus").toStdString();
        // The connection serves on: the same running order, well formed,
        // is taken.
        EXPECT_TRUE(ncs->IsConnected(Link::Upper));
        EXPECT_EQ(Request("<roCreate><roID>RO1</roID><roSlug>News " + high + low + "</roSlug></roCreate>",
                          Link::Upper, encoding)
                      .Text("roStatus"),
                  kOk);
        ASSERT_EQ(channel->list.size(), 1);
        EXPECT_EQ(channel->list.first().playlist.mRunningOrderSlug, "News " + high + low);
    }

    // UTF-8 that is not: a surrogate's three bytes, and a Latin-1 byte.
    StartIn(Encoding::Utf8, "UTF-8");
    for (const QByteArray& slug : {QByteArray("News \xED\xA0\xBD"), QByteArray("Caf\xE9")}) {
        const int before = ncs->ReceivedCount(Link::Upper);
        ncs->Write(Link::Upper, MosNcs::Encode(MosNcs::Envelope(QStringLiteral("7"), QStringLiteral("@")),
                                               Encoding::Utf8)
                                    .replace("@", "<roCreate><roID>RO1</roID><roSlug>" + slug + "</roSlug></roCreate>"));
        ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) > before; }));
        EXPECT_TRUE(ncs->Received(Link::Upper).last().Text("roStatus").startsWith(
            QStringLiteral("Message could not be read:")));
        EXPECT_TRUE(channel->list.isEmpty());
    }
    EXPECT_EQ(Request("<heartbeat/>", Link::Upper, Encoding::Utf8).Command(), QStringLiteral("heartbeat"));
}

}  // namespace mosnamestest
