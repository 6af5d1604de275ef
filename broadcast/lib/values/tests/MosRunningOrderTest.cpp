// The MOS running-order model: validation and its reasons, durations and
// counts, equality (payload documents by identity), and our extension
// document: what BuildExtensions writes, what ReadExtensions takes out of a
// document written by hand.
#include "broadcast/lib/values/MosRunningOrder.h"

#include "platform/qemlog/LogCapture.h"

#include <QDomDocument>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

using mos::MosItem;
using mos::MosRunningOrder;
using mos::MosStory;

// Orders and stories report their own bad fields with this text, while a bad item value is
// reported by the story as an invalid item.
const QString kTooLong = QStringLiteral("A string is too long or another value is out of range.");

MosItem Item(const QString& id, std::int64_t edDur = 0)
{
    MosItem item;
    item.id = id;
    item.itemEdDur = edDur;
    return item;
}

MosStory Story(const QString& id, const QList<MosItem>& items = {})
{
    MosStory story;
    story.id = id;
    story.items = items;
    return story;
}

MosRunningOrder Order(const QList<MosStory>& stories)
{
    MosRunningOrder order;
    order.id = QStringLiteral("RO1");
    order.stories = stories;
    return order;
}

// Validate has to overwrite the reason on success too: the variable starts with a text, so a valid
// order that left it alone would fail the comparison. The result and the empty reason must always
// agree.
QString Reason(const MosRunningOrder& order)
{
    QString reason = QStringLiteral("stale");
    const bool valid = order.Validate(reason);
    EXPECT_EQ(valid, reason.isEmpty()) << reason.toStdString();
    return reason;
}

QDomDocument Parse(const QString& text)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(text));
    return document;
}

// The schema is a foreign one on purpose, even when the payload is a qem:extensions document: the
// tests below show that such a document is still recognised. Appending stores another handle to
// the same tree, so callers can later compare the payload with their own document by identity.
mos::ExternalMetadata Entry(const QDomDocument& document)
{
    mos::ExternalMetadata entry;
    entry.schema = QStringLiteral("http://example.com/other");
    entry.payload.append(document);
    return entry;
}

// Saving from the root element leaves out anything before it, and the indent of -1 adds no
// whitespace, which makes the result fit for an exact comparison.
QString Text(const QDomDocument& document)
{
    QString text;
    QTextStream stream(&text);
    document.documentElement().save(stream, -1);
    return text;
}

TEST(MosRunningOrder, DefaultsCountsAndDurations)
{
    MosRunningOrder order;
    EXPECT_EQ(order.kind, mos::MosBase::KindRunningOrder);
    EXPECT_EQ(order.trigger, 1);
    EXPECT_EQ(mos::TriggerMode().value(order.trigger), QStringLiteral("MANUAL"));
    EXPECT_EQ(MosStory().kind, 1);
    EXPECT_EQ(MosItem().kind, 2);
    EXPECT_EQ(MosItem().clipFrameCount, -1);
    EXPECT_TRUE(order.roEdStart.isNull());
    EXPECT_TRUE(order.roEdDur.isNull());

    order.id = QStringLiteral("RO1");
    // An id is all that an otherwise default order needs to be valid.
    EXPECT_TRUE(order.IsValid());
    EXPECT_EQ(order.GetDuration(), 0);
    // The order counts itself as an element, so the result is 1 even without stories.
    EXPECT_EQ(order.GetElementCount(), 1);
    // With no items there is none that lacks a backup, so the answer is true. One item without a
    // backup turns it to false, as the last test shows.
    EXPECT_TRUE(order.IsPathBackupAvailable());

    order.stories = {Story(QStringLiteral("S1"), {Item(QStringLiteral("I1"), 100), Item(QStringLiteral("I2"), 0)}),
                     Story(QStringLiteral("S2"), {Item(QStringLiteral("I1"), 50)})};
    // One for the order, three for S1 with its two items, two for S2 with its single item.
    EXPECT_EQ(order.GetElementCount(), 1 + 3 + 2);
    EXPECT_EQ(order.GetDuration(), 150);
    EXPECT_EQ(order.stories[0].GetDuration(), 100);
    // A negative duration counts as zero, so it cannot shorten the sum of a story.
    EXPECT_EQ(Item(QStringLiteral("x"), -5).GetDuration(), 0);
    // The defaults differ: an item without a start reports 0, a story reports -1.
    EXPECT_EQ(MosItem().GetStart(), 0);
    EXPECT_EQ(MosStory().GetStart(), -1);
    // Items of different stories may share ids.
    EXPECT_TRUE(order.IsValid());

    // Reset clears only the class's own fields.
    order.Reset();
    EXPECT_TRUE(order.stories.isEmpty());
    EXPECT_EQ(order.id, QStringLiteral("RO1"));
}

TEST(MosRunningOrder, ValidationReasons)
{
    // 128 characters is the longest id that passes and 129 the shortest that fails, so the pair
    // pins the limit from both sides.
    const QString id128(128, QLatin1Char('a'));
    const QString id129(129, QLatin1Char('a'));
    struct Case {
        const char* name;
        MosRunningOrder order;
        QString reason;
    };
    MosRunningOrder emptyId = Order({});
    emptyId.id.clear();
    MosRunningOrder longId = Order({});
    longId.id = id129;
    MosRunningOrder maxId = Order({});
    maxId.id = id128;
    MosRunningOrder longChannel = Order({});
    longChannel.roChannel = id129;
    MosStory longNum = Story(QStringLiteral("S1"));
    longNum.storyNum = id129;
    MosItem longObj = Item(QStringLiteral("I1"));
    longObj.objID = id129;
    MosItem negativeStart = Item(QStringLiteral("I1"));
    negativeStart.itemEdStart = -1;
    MosItem bigTiming = Item(QStringLiteral("I1"));
    // 2^32, one more than the largest value an unsigned 32-bit field can hold. The duration cases
    // below test 4294967295 as the last good value.
    bigTiming.itemUserTimingDur = 4294967296LL;

    // The second S1 in the duplicate case also holds an item without an id. Getting the duplicate
    // text there proves that story ids are compared before the contents of the repeated story are
    // checked.
    const Case cases[] = {
        {"empty id", emptyId, kTooLong},
        {"129 characters", longId, kTooLong},
        {"128 characters", maxId, QString()},
        {"long channel", longChannel, kTooLong},
        {"duplicate story before its own check",
         Order({Story(QStringLiteral("S1")), Story(QStringLiteral("S1"), {Item(QString())})}),
         QStringLiteral("Couldn't insert stories: Duplicate story ID found.")},
        {"ids differing in case", Order({Story(QStringLiteral("s1")), Story(QStringLiteral("S1"))}), QString()},
        {"story without id", Order({Story(QString())}), kTooLong},
        {"long story number", Order({longNum}), kTooLong},
        {"duplicate item", Order({Story(QStringLiteral("S1"), {Item(QStringLiteral("I1")), Item(QStringLiteral("I1"))})}),
         QStringLiteral("Couldn't insert item(s): Duplicate item ID found.")},
        {"item duration -1", Order({Story(QStringLiteral("S1"), {Item(QStringLiteral("I1"), -1)})}),
         QStringLiteral("Item is invalid.")},
        {"item duration 4294967295", Order({Story(QStringLiteral("S1"), {Item(QStringLiteral("I1"), 4294967295LL)})}),
         QString()},
        {"item duration 4294967296", Order({Story(QStringLiteral("S1"), {Item(QStringLiteral("I1"), 4294967296LL)})}),
         QStringLiteral("Item is invalid.")},
        {"item start -1", Order({Story(QStringLiteral("S1"), {negativeStart})}), QStringLiteral("Item is invalid.")},
        {"item timing 2^32", Order({Story(QStringLiteral("S1"), {bigTiming})}), QStringLiteral("Item is invalid.")},
        {"item long object id", Order({Story(QStringLiteral("S1"), {longObj})}), QStringLiteral("Item is invalid.")},
    };
    for (const Case& c : cases) {
        // Reason goes through Validate and the next line through IsValid, so the two ways of
        // asking cannot drift apart.
        EXPECT_EQ(Reason(c.order), c.reason) << c.name;
        EXPECT_EQ(c.order.IsValid(), c.reason.isEmpty()) << c.name;
    }
}

TEST(MosRunningOrder, EqualityComparesEveryFieldAndPayloadsByIdentity)
{
    EXPECT_EQ(MosRunningOrder(), MosRunningOrder());
    MosRunningOrder changed;
    changed.auxValue = 1;
    EXPECT_NE(changed, MosRunningOrder());
    changed = MosRunningOrder();
    changed.readyToAir = true;
    EXPECT_NE(changed, MosRunningOrder());
    MosItem item;
    item.objPaths.essence.append({QStringLiteral("p"), QStringLiteral("t")});
    EXPECT_NE(item, MosItem());

    // Parsing the same text twice gives two separate trees. QDom compares nodes by the tree they
    // point to and not by content, so orders that look alike are unequal here.
    const QString text = QStringLiteral("<mosExternalMetadata><a>1</a></mosExternalMetadata>");
    MosRunningOrder a;
    MosRunningOrder b;
    a.extensions.append(Entry(Parse(text)));
    b.extensions.append(Entry(Parse(text)));
    EXPECT_NE(a, b);
    // Copying the order copies only handles to its documents. A change made to a payload through
    // one copy would show in the other, which is why building has to work on a copy of the tree.
    const MosRunningOrder copy = a;
    EXPECT_EQ(copy, a);
    // A copy shares the document trees.
    EXPECT_EQ(copy.extensions[0].payload[0], a.extensions[0].payload[0]);
}

TEST(MosRunningOrder, BuildExtensionsWritesOurDocumentIntoACopy)
{
    MosItem item;
    item.loop = true;
    item.clipFirstTc = QStringLiteral("10:00:00:00");
    const mos::ExtensionList list = item.BuildExtensions();
    // Building returns a new list and leaves the item's own list as it was, here empty.
    EXPECT_TRUE(item.extensions.isEmpty());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].scope, 0);
    EXPECT_EQ(list[0].schema, mos::MosBase::NamespaceUri());
    ASSERT_EQ(list[0].payload.size(), 1);
    // The loop flag goes under settings, the timecode and the frame count under infos. A frame
    // count of -1, the default, is written as an empty element and reads back as -1.
    const QString expected =
        QStringLiteral("<qem:extensions xmlns:qem=\"%1\"><qem:settings><qem:loop>true</qem:loop></qem:settings>"
                       "<qem:infos><qem:firstSourceTC>10:00:00:00</qem:firstSourceTC><qem:clipFrameCount></qem:clipFrameCount>"
                       "</qem:infos></qem:extensions>")
            .arg(mos::MosBase::NamespaceUri());
    EXPECT_EQ(Text(list[0].payload[0]).toStdString(), expected.toStdString());

    MosRunningOrder order;
    order.readyToAir = true;
    const QDomElement root = order.BuildExtensions()[0].payload[0].documentElement();
    EXPECT_EQ(root.firstChildElement().tagName(), QStringLiteral("qem:settings"));
    // text() joins the text of all descendants, so a lone true means that readyToAir is the only
    // value an order writes under infos.
    EXPECT_EQ(root.firstChildElement(QStringLiteral("qem:infos")).text(), QStringLiteral("true"));
}

TEST(MosRunningOrder, ReadExtensionsTakesOurValuesAndDropsTheDocument)
{
    // This differs from what the builder writes: the prefix is bound to another URI and infos
    // comes before settings. The values must be found regardless of either.
    const QString ours = QStringLiteral(
        "<qem:extensions xmlns:qem=\"urn:x\"><qem:infos><qem:readyToAir>true</qem:readyToAir>"
        "<qem:clipFrameCount>%1</qem:clipFrameCount><qem:firstSourceTC>01:00:00:00</qem:firstSourceTC></qem:infos>"
        "<qem:settings><qem:loop>%2</qem:loop></qem:settings></qem:extensions>");
    struct Case {
        QString count;
        QString loop;
        std::int64_t frames;
        bool looping;
    };
    // Counts are read as 64-bit numbers, so 2^32 passes whole. Text, an empty element and anything
    // below zero all end at -1, and -250 is not kept. The loop flag needs the exact lowercase
    // text, so True reads as false.
    const Case cases[] = {
        {QStringLiteral("250"), QStringLiteral("true"), 250, true},
        {QStringLiteral("x"), QStringLiteral("True"), -1, false},
        {QString(), QStringLiteral("false"), -1, false},
        {QStringLiteral("4294967296"), QStringLiteral("true"), 4294967296LL, true},
        {QStringLiteral("-1"), QStringLiteral("true"), -1, true},
        {QStringLiteral("-250"), QStringLiteral("true"), -1, true},
    };
    for (const Case& c : cases) {
        MosItem item;
        // Kept in a variable so that the checks below can show that the very same tree stayed in
        // the list, not just an equal one.
        const QDomDocument other = Parse(QStringLiteral("<other/>"));
        item.extensions.append(Entry(other));
        item.extensions.append(Entry(Parse(ours.arg(c.count, c.loop))));
        item.ReadExtensions();
        EXPECT_EQ(item.clipFrameCount, c.frames) << c.count.toStdString();
        EXPECT_EQ(item.loop, c.looping) << c.loop.toStdString();
        EXPECT_EQ(item.clipFirstTc, QStringLiteral("01:00:00:00"));
        // Our document leaves the list once its values sit in the fields. Were it kept, the item
        // would hold the same values in two places.
        ASSERT_EQ(item.extensions.size(), 1);
        EXPECT_EQ(item.extensions[0].payload[0], other);

        // Read, then build: one document of ours, appended last.
        const mos::ExtensionList built = item.BuildExtensions();
        ASSERT_EQ(built.size(), 2);
        EXPECT_EQ(built[0].payload[0], other);
        EXPECT_EQ(built[1].payload[0].documentElement().tagName(), QStringLiteral("qem:extensions"));
    }

    // An order takes loop and readyToAir from the same document, and its list ends up empty
    // because nothing foreign was in it.
    MosRunningOrder order;
    order.extensions.append(Entry(Parse(ours.arg(QStringLiteral("1"), QStringLiteral("true")))));
    order.ReadExtensions();
    EXPECT_TRUE(order.readyToAir);
    EXPECT_TRUE(order.loop);
    EXPECT_TRUE(order.extensions.isEmpty());
}

TEST(MosRunningOrder, BuildingOverAnUnreadDocumentReplacesValuesInACopy)
{
    // ReadExtensions is not called in this test, so our document is still in the list, with a loop
    // value that contradicts the field.
    const QDomDocument unread = Parse(QStringLiteral(
        "<qem:extensions xmlns:qem=\"urn:x\"><qem:settings><qem:loop>false</qem:loop></qem:settings>"
        "</qem:extensions>"));
    MosRunningOrder order;
    order.loop = true;
    order.extensions.append(Entry(unread));
    const mos::ExtensionList built = order.BuildExtensions();
    // Still one entry: the builder updates the document it finds instead of adding a second one of
    // ours.
    ASSERT_EQ(built.size(), 1);
    const QDomElement root = built[0].payload[0].documentElement();
    // The field wins over the old text. The infos element did not exist and is created, with the
    // false of readyToAir as its text.
    EXPECT_EQ(root.firstChildElement(QStringLiteral("qem:settings")).text(), QStringLiteral("true"));
    EXPECT_EQ(root.firstChildElement(QStringLiteral("qem:infos")).text(), QStringLiteral("false"));
    // One single false shows two things: the old loop value was not overwritten in the original
    // tree, and no infos element was added to it, since that would have made the text falsefalse.
    EXPECT_EQ(unread.documentElement().text(), QStringLiteral("false"));
    EXPECT_EQ(order.extensions[0].payload[0], unread);
}

TEST(MosRunningOrder, AnUnreadableFrameCountIsLoggedAndTheItemKept)
{
    for (const char* count : {"12abc", "-250"}) {
        // Created anew in each round and before the read, so a message from the first count cannot
        // satisfy the check for the second.
        QemLog::Capture capture;
        MosItem item;
        item.id = QStringLiteral("I1");
        item.extensions.append(Entry(Parse(QStringLiteral(
            "<qem:extensions xmlns:qem=\"urn:x\"><qem:infos><qem:clipFrameCount>%1</qem:clipFrameCount>"
            "</qem:infos></qem:extensions>").arg(QLatin1String(count)))));
        item.ReadExtensions();
        // Leading digits do not count: 12abc gives -1 and not 12. The document is consumed all the
        // same, so a bad count does not leave our entry behind.
        EXPECT_EQ(item.clipFrameCount, -1) << count;
        EXPECT_TRUE(item.extensions.isEmpty());
        EXPECT_EQ(item.id, QStringLiteral("I1"));
        EXPECT_TRUE(capture.HasPart("is not a frame count")) << count;
    }
}

TEST(MosRunningOrder, PathBackupAndLookups)
{
    MosItem item = Item(QStringLiteral("I1"));
    EXPECT_FALSE(item.IsPathBackupAvailable());
    // The text uses the qem prefix without declaring it.
    item.extensions.append(Entry(Parse(QStringLiteral("<qem:pathbackup><path>x</path></qem:pathbackup>"))));
    EXPECT_TRUE(item.IsPathBackupAvailable());
    // The declaration is present after the query, so asking about the backup writes into the
    // stored payload. That tree is shared with copies of the item.
    EXPECT_TRUE(item.extensions[0].payload[0].documentElement().hasAttribute(QStringLiteral("xmlns:qem")));

    MosRunningOrder order = Order({Story(QStringLiteral("S1"), {Item(QStringLiteral("I1"))})});
    EXPECT_FALSE(order.IsPathBackupAvailable());
    order.stories[0].items[0] = item;
    EXPECT_TRUE(order.IsPathBackupAvailable());
    // A miss returns a reference to one shared empty object, not null, and the addresses prove it.
    // That lets FindStory and FindItem be chained without a check in between. Ids are matched with
    // case, so s1 does not find S1.
    EXPECT_EQ(&order.FindStory(QStringLiteral("s1")), &mos::EmptyStory());
    EXPECT_EQ(&order.FindStory(QStringLiteral("S1")).FindItem(QStringLiteral("I2")), &mos::EmptyItem());
    EXPECT_EQ(order.FindStory(QStringLiteral("S1")).FindItem(QStringLiteral("I1")).id, QStringLiteral("I1"));
}

}  // namespace
