// The parts of a task: jobs read from "job" elements, written back and built
// from arguments; time and file triggers; durations and transform settings.
#include "cms/browser/core/jobs/TaskTypes.h"
#include "omek/io/OmekFileFormat.h"
#include "omek/io/omek_io.h"

#include <QDateTime>
#include <QDomDocument>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

using namespace cms;

namespace {

QDomElement Element(const QString& xml)
{
    static QList<QDomDocument> keep;  // the elements outlive the call
    QDomDocument document;
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    keep << document;
    return document.documentElement();
}

// The attributes of an element in name order, "a=1 b=2".
QString Attributes(const QDomElement& element)
{
    QStringList parts;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        parts << map.item(i).toAttr().name() + "=" + map.item(i).toAttr().value();
    parts.sort();
    return parts.join(' ');
}

QDomElement Written(const TaskJobType& job)
{
    QDomElement out = Element("<job/>");
    job.ToXml(out);
    return out;
}

// The error text of BuildFromArguments, empty when it succeeds.
std::string BuildError(TaskJobType& job, QStringList& arguments)
{
    try {
        job.BuildFromArguments(arguments);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return std::string();
}

}  // namespace

// --- Jobs ----------------------------------------------------------------------------

TEST(TaskJobTest, TypeTable)
{
    const struct {
        const char* type;
        int code;
        const char* name;
        bool hasDest;
    } cases[] = {{"defrag", 4, "defrag", false},
                 {"delete", 5, "delete", false},
                 {"copy", 1, "copy", true},
                 {"move", 2, "move", true},
                 {"scan", 6, "scan", false},
                 {"refresh", 21, "refresh", false},
                 {"sync", 17, "sync", true},
                 {"rescan proxy watch folder", 10, "proxy", false},
                 {"transform", 20, "transform", true},
                 {"Copy", 0, "unknown", true}};
    for (const auto& c : cases) {
        const TaskJobType::Ptr job = TaskJobType::Create(
            Element(QStringLiteral("<job type=\"%1\"><src content=\"/s\" peerid=\"sp\"/>"
                                   "<dest content=\"/d\" peerid=\"dp\"/></job>")
                        .arg(c.type)));
        ASSERT_TRUE(job) << c.type;
        EXPECT_EQ(job->GetType(), c.code) << c.type;
        EXPECT_EQ(job->GetName(), c.name) << c.type;
        EXPECT_EQ(job->GetSource(), "/s");
        EXPECT_EQ(job->GetDestination(), c.hasDest ? "/d" : "") << c.type;
        EXPECT_EQ(job->GetTargetPeerId(), c.hasDest ? "dp" : "sp") << c.type;
        const std::unique_ptr<TaskJobType> copy(job->Clone());
        EXPECT_EQ(copy->GetType(), c.code);
        EXPECT_EQ(copy->GetDestination(), job->GetDestination());
    }
    EXPECT_FALSE(TaskJobType::Create(Element("<task type=\"copy\"/>")));
    EXPECT_FALSE(TaskJobType::Create(QDomElement()));
    const TaskJobType::Ptr none = TaskJobType::Create(Element("<job><src content=\"/s\"/><dest content=\"/d\"/></job>"));
    EXPECT_EQ(none->GetType(), 0);
    EXPECT_EQ(none->GetDestination(), "/d");
    EXPECT_FALSE(Written(*none).hasChildNodes());  // reads, writes nothing
}

TEST(TaskJobTest, SourceAndDestinationAttributes)
{
    const TaskJobType::Ptr job = TaskJobType::Create(
        Element("<job type=\"copy\" runasuser=\"u\" runaspass=\"p\"><src content=\"/c\" folder=\"/f/\" start=\"10\" "
                "len=\"5\"/><dest folder=\"/out/\"/></job>"));
    EXPECT_EQ(job->GetSource(), "/c");  // "content" over "folder"
    EXPECT_EQ(job->GetSourcePeerName(), "???");
    EXPECT_EQ(job->RunAsUser(), "u");
    const QDomElement out = Written(*job);
    EXPECT_EQ(Attributes(out), "");  // no runas attributes written
    EXPECT_EQ(Attributes(out.firstChildElement("src")), "content=/c len=5 peerid= peername=??? start=10");
    // "defrag" absent: written "0"; "overwrite" absent: not written.
    EXPECT_EQ(Attributes(out.firstChildElement("dest")), "defrag=0 folder=/out/ peerid= peername=???");

    const struct {
        const char* src;
        std::uint32_t start;
        std::uint32_t end;
        const char* written;
    } edges[] = {
        {"<src content=\"a\"/>", 0, 4294967295u, "content=a peerid= peername=???"},
        {"<src content=\"a\" start=\"0\" len=\"7\"/>", 0, 7, "content=a len=7 peerid= peername=???"},
        {"<src content=\"a\" start=\"4294967290\" len=\"10\"/>", 4294967290u, 4294967295u,
         "content=a peerid= peername=??? start=4294967290"},
        {"<src content=\"a\" start=\"x\" len=\"-1\"/>", 0, 0, "content=a len=0 peerid= peername=???"},
        {"<src content=\"a\" len=\"4294967295\"/>", 0, 4294967295u, "content=a peerid= peername=???"},
    };
    for (const auto& e : edges) {
        const TaskJobType::Ptr scan =
            TaskJobType::Create(Element(QStringLiteral("<job type=\"scan\">%1</job>").arg(e.src)));
        const auto& source = static_cast<TaskJobTypeFile_Source&>(*scan).CurrentSource();
        EXPECT_EQ(source.start, e.start) << e.src;
        EXPECT_EQ(source.end, e.end) << e.src;
        EXPECT_EQ(Attributes(Written(*scan).firstChildElement("src")), e.written) << e.src;
    }

    const TaskJobType::Ptr move = TaskJobType::Create(
        Element("<job type=\"move\"><src content=\"a\"/><dest content=\"b\" defrag=\"1\" overwrite=\"0\"/></job>"));
    auto& dest = static_cast<TaskJobTypeFile_Source_Dest&>(*move);
    EXPECT_EQ(dest.CurrentDestination().overwrite, 2);
    EXPECT_EQ(Attributes(Written(*move).firstChildElement("dest")), "content=b defrag=1 overwrite=0 peerid= peername=???");
    dest.CurrentDestination().path = "changed";
    dest.Reset();
    EXPECT_EQ(move->GetDestination(), "b");
}

TEST(TaskJobTest, BuildFromArguments)
{
    const struct {
        const char* type;
        QStringList arguments;
        std::string error;
        const char* source;
        QStringList left;
    } cases[] = {
        {"scan", {"C:\\media\\a.mxf", "-start=10", "-end=5"}, "Parameter -end must be greater or equal to -start.",
         "C:/media/a.mxf", {}},
        {"scan", {"-start=x", "a"}, "Invalid value for parameter -start.", "a", {}},
        {"scan", {"a", "-start"}, "Invalid value for parameter -start.", "a", {}},
        {"scan", {"a", "-end=y"}, "Invalid value for parameter -end.", "a", {}},
        {"scan", {"-x"}, "No source path detected!", "", {"-x"}},
        {"scan", {"a", "-start=3", "-end=4294967295", "b", "-q"}, "", "a", {"b", "-q"}},
        {"copy", {"a"}, "No destination path detected!", "a", {}},
        {"copy", {"a", "-defrag=no", "x\\y"}, "", "a", {}},
        {"other", {"a", "b"}, "", "a", {}},
    };
    for (const auto& c : cases) {
        const TaskJobType::Ptr job =
            TaskJobType::Create(Element(QStringLiteral("<job type=\"%1\"/>").arg(c.type)));
        QStringList arguments = c.arguments;
        EXPECT_EQ(BuildError(*job, arguments), c.error) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(job->GetSource(), c.source) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(arguments, c.left) << c.arguments.join(' ').toStdString();
    }
    const TaskJobType::Ptr copy = TaskJobType::Create(Element("<job type=\"copy\"/>"));
    QStringList arguments{"a", "-defrag", "x\\y"};
    BuildError(*copy, arguments);
    const auto& dest = static_cast<TaskJobTypeFile_Source_Dest&>(*copy).CurrentDestination();
    EXPECT_EQ(dest.path, "x/y");
    EXPECT_TRUE(dest.defrag);
    EXPECT_EQ(dest.overwrite, 1);
}

// --- Triggers ---------------------------------------------------------------------------

TEST(TaskTriggerTest, IntervalTable)
{
    const struct {
        const char* attributes;
        int kind;
        const char* written;  // attributes written back
    } cases[] = {
        {"start=\"20240301101500\" interval=\"86400\"", 102, "interval=daily start=20240301101500"},
        {"start=\"20240301101500\" interval=\"604800\"", 103, "interval=weekly start=20240301101500"},
        {"start=\"20240301101500\" interval=\"3600\"", 105, "interval=3600 start=20240301101500"},
        {"start=\"20240301101500\" interval=\"0\"", 101, "interval= start=20240301101500"},
        {"interval=\"0\"", 100, "interval= start="},
        {"start=\"20240301101500\"", 101, "interval= start=20240301101500"},
        {"start=\"20240301101500\" interval=\"now\"", 100, "interval= start="},
        {"start=\"20240301101500\" interval=\"weekly\"", 103, "interval=weekly start=20240301101500"},
        {"start=\"20240301101500\" interval=\"abc\"", 13, ""},
        {"start=\"20240301101500\" interval=\"-60\"", 13, ""},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TaskEventType> trigger(
            TaskEventType::Create(Element(QStringLiteral("<event type=\"time\" %1/>").arg(c.attributes))));
        ASSERT_TRUE(trigger);
        auto& time = static_cast<TaskEventTypeTime&>(*trigger);
        EXPECT_EQ(time.Schedule().kind, c.kind) << c.attributes;
        QDomElement out = Element("<event/>");
        trigger->ToXml(out);
        EXPECT_EQ(Attributes(out), c.written) << c.attributes;
    }
}

TEST(TaskTriggerTest, DisplayTextsAndChoices)
{
    std::unique_ptr<TaskEventType> custom(
        TaskEventType::Create(Element("<event type=\"time\" start=\"20240301101500\" interval=\"90061\"/>")));
    EXPECT_EQ(custom->GetDisplayText(), "2024-03-01 10:15:00 (every 1d 1h 1m 1s)");
    EXPECT_EQ(custom->GetTypeName(), "time");
    std::unique_ptr<TaskEventType> letters(
        TaskEventType::Create(Element("<event type=\"time\" start=\"2024\" interval=\"abc\"/>")));
    EXPECT_EQ(letters->GetDisplayText(), "2024 (abc)");
    TaskEventType::KindChoices choices{{"stale", 1}};
    letters->GetKindChoices(choices);
    ASSERT_EQ(choices.size(), 6);
    EXPECT_EQ(choices.first().second, 13);
    EXPECT_EQ(choices.last().first, "Custom Interval");
    custom->GetKindChoices(choices);
    EXPECT_EQ(choices.size(), 5);

    std::unique_ptr<TaskEventType> file(TaskEventType::Create(Element("<event type=\"file\" fileevent=\"moved\"/>")));
    EXPECT_EQ(file->GetDisplayText(), "unknown type: moved");
    QDomElement out = Element("<event/>");
    file->ToXml(out);
    EXPECT_EQ(Attributes(out), "");
    file->GetKindChoices(choices);
    EXPECT_EQ(choices, TaskEventType::KindChoices({{"Unknown", 13}, {"New", 200}}));
    std::unique_ptr<TaskEventType> changed(TaskEventType::Create(Element("<event type=\"file\" fileevent=\"changed\"/>")));
    EXPECT_EQ(changed->GetDisplayText(), "On file changed");
    changed->ToXml(out);
    EXPECT_EQ(Attributes(out), "fileevent=changed");

    std::unique_ptr<TaskEventType> unknown(TaskEventType::Create(Element("<event type=\"timer\"/>")));
    EXPECT_EQ(unknown->GetType(), 0);
    EXPECT_EQ(unknown->GetDisplayText(), "unknown event");
    EXPECT_FALSE(TaskEventType::Create(Element("<trigger type=\"time\"/>")));
}

TEST(TaskTriggerTest, NewTriggerPointsToTheNextFullHour)
{
    setenv("TZ", "UTC", 1);
    tzset();
    const TaskSchedule late = TaskEventTypeTime::DefaultSchedule(QDateTime(QDate(2024, 12, 31), QTime(23, 40)));
    EXPECT_EQ(late.date, QDate(2025, 1, 1));
    EXPECT_EQ(late.time, QTime(0, 0, 0));
    const TaskSchedule morning = TaskEventTypeTime::DefaultSchedule(QDateTime(QDate(2024, 3, 1), QTime(10, 15)));
    EXPECT_EQ(morning.date, QDate(2024, 3, 1));
    EXPECT_EQ(morning.time, QTime(11, 0, 0));
    EXPECT_EQ(morning.kind, 101);
    EXPECT_EQ(morning.interval, 60);
}

// --- Extensions ---------------------------------------------------------------------------

TEST(TaskExtensionTest, Durations)
{
    const struct {
        const char* xml;
        const char* shown;
        const char* written;
    } cases[] = {
        {"<extension type=\"duration\" time=\"auto\"/>", "auto", "time=auto"},
        {"<duration time=\"000000\"/>", "auto", "time=auto"},
        {"<duration time=\"013000\"/>", "01:30:00", "time=013000"},
        {"<duration time=\"99x\"/>", "", ""},
    };
    for (const auto& c : cases) {
        const TaskExtension::Ptr extension = TaskExtension::Create(Element(c.xml));
        ASSERT_TRUE(extension) << c.xml;
        EXPECT_EQ(extension->GetType(), TaskExtension::Duration);
        EXPECT_EQ(extension->GetDisplayText(), c.shown) << c.xml;
        QDomElement out = Element("<extension/>");
        extension->ToXml(out);
        EXPECT_EQ(Attributes(out), c.written) << c.xml;
    }
    EXPECT_FALSE(TaskExtension::Create(Element("<extension type=\"other\"/>")));
    EXPECT_FALSE(TaskExtension::Create(Element("<note/>")));
}

TEST(TaskExtensionTest, TransformSettings)
{
    const TaskExtension::Ptr extension = TaskExtension::Create(Element(
        "<extension type=\"transformconfig\"><formatlist>"
        "<format name=\"F\" display=\"Shown\"><codec pixeltype=\"7\" name=\"first\"/><codec pixeltype=\"3\" name=\"x\"/>"
        "<codec pixeltype=\"7\" name=\"later\"/></format><codec/></formatlist>"
        "<defaultoutgest><sdformat name=\"F\" codec=\"3\"/><hd720format codec=\"z\"/></defaultoutgest></extension>"));
    ASSERT_TRUE(extension);
    EXPECT_EQ(extension->GetDisplayText(), "Transformers");
    auto& transform = static_cast<TaskExtensionTransform&>(*extension);
    ASSERT_EQ(transform.settings->formats.size(), 1);
    const FormatEntry& entry = transform.settings->formats.first();
    EXPECT_EQ(entry.codecs.value(7), "later");
    EXPECT_EQ(entry.codecs.keys(), QList<std::int32_t>({3, 7}));
    EXPECT_EQ(transform.settings->sdFormat.codec, 3);
    EXPECT_EQ(transform.settings->hd720Format.codec, 0);

    QDomElement out = Element("<extension/>");
    extension->ToXml(out);
    const QDomElement format = out.firstChildElement("formatlist").firstChildElement("format");
    EXPECT_EQ(Attributes(format), "display=Shown name=F");
    EXPECT_EQ(Attributes(format.firstChildElement("codec")), "name=x pixeltype=3");
    EXPECT_EQ(Attributes(out.firstChildElement("defaultoutgest").firstChildElement("sd1080format")), "codec=0 name=");

    // Copies share the settings.
    const std::unique_ptr<TaskExtension> copy(extension->Clone());
    static_cast<TaskExtensionTransform&>(*copy).settings->sdFormat.name = "G";
    EXPECT_EQ(transform.settings->sdFormat.name, "G");
}

TEST(TaskExtensionTest, EmptyFormatListWritesEveryKnownWriter)
{
    const TaskExtension::Ptr extension = TaskExtension::Create(Element("<extension type=\"transformconfig\"/>"));
    auto& transform = static_cast<TaskExtensionTransform&>(*extension);
    ASSERT_TRUE(transform.settings->formats.isEmpty());
    QDomElement out = Element("<extension/>");
    extension->ToXml(out);
    const QList<FormatEntry> known = OmekTransformSettings::BuildFormatList(transformWriterNames);
    QStringList written;
    for (QDomElement f = out.firstChildElement("formatlist").firstChildElement("format"); !f.isNull();
         f = f.nextSiblingElement("format"))
        written << f.attribute("name");
    QStringList expected;
    for (const FormatEntry& entry : known)
        expected << entry.name;
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(transform.settings->formats.isEmpty());  // not kept
}

TEST(TaskExtensionTest, FormatListFromTheRegistry)
{
    OmekFileFormat* record = nullptr;
    ASSERT_TRUE(OmekFileFormat::Find("OP1AAS11FREEMXF", &record));
    // A test list of pixel types on the record, with one type twice.
    int pixels[] = {5, 2, 5};
    int* const savedList = record->pixelTypes;
    const int savedCount = record->pixelTypeCount;
    record->pixelTypes = pixels;
    record->pixelTypeCount = 3;

    const OmekTransformSettings settings(QStringList{"NOSUCHWRITER", "OP1AAS11FREEMXF"});
    record->pixelTypes = savedList;
    record->pixelTypeCount = savedCount;

    ASSERT_EQ(settings.formats.size(), 1);
    const FormatEntry& entry = settings.formats.first();
    EXPECT_EQ(entry.name, "OP1AAS11FREEMXF");
    EXPECT_EQ(entry.display, "");
    EXPECT_EQ(entry.codecs.keys(), QList<std::int32_t>({2, 5}));
    EXPECT_EQ(entry.codecs.value(2), QString::fromUtf8(OmekIo::GetPixelName(2)));
    for (const DefaultOutput* output : {&settings.sdFormat, &settings.hd720Format, &settings.sd1080Format}) {
        EXPECT_EQ(output->name, "OP1AAS11FREEMXF");
        EXPECT_EQ(output->codec, 2);
    }
    EXPECT_TRUE(OmekTransformSettings(QStringList{"NOSUCHWRITER"}).sdFormat.name.isEmpty());
}
