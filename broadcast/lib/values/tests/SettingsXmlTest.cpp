// The XML conventions every settings record shares, checked on each record:
// a null or empty element gives the defaults, element order does not matter,
// the first of two elements of a name counts, a second write into one
// element changes nothing, and keys are matched exactly. Unreadable values
// are logged and leave the rest of a document readable.

#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipChunkingSettings.h"
#include "broadcast/lib/values/GangSettings.h"
#include "broadcast/lib/values/ProxySettings.h"
#include "broadcast/lib/values/RecordSettings.h"
#include "broadcast/lib/values/ScalingSettings.h"
#include "broadcast/lib/values/StorageNamingSettings.h"
#include "broadcast/lib/values/VtrSettings.h"

#include "testing/channel/SettingsTestSupport.h"

#include "platform/qemlog/LogCapture.h"

#include <functional>

using namespace settingstest;

namespace {

// A record's reader and writer: what a record read from element (with the
// factory defaults) writes into a new element.
using ReadWrite = std::function<QString(const QDomElement& element)>;
// Writes a record with the factory defaults into element.
using WriteDefaults = std::function<void(QDomElement& element)>;

// Returns text instead of the record, so that records of unrelated types fit the one signature in
// ReadWrite and can be compared as strings. The second argument is a fresh record, which supplies
// the factory defaults.
template <typename Record>
QString Through(const QDomElement& element)
{
    Record record;
    record.FromXml(element, Record());
    return Written(record);
}

// For records whose FromXml takes only the element and supplies the defaults itself. Passing such
// a record to Through would not compile.
template <typename Record>
QString ThroughOwnDefaults(const QDomElement& element)
{
    Record record;
    record.FromXml(element);
    return Written(record);
}

// RecordSettings needs a kind and takes an extra string when read, so neither template fits. The
// record and its defaults both use kind 1, and WriteRecordFactory must use the same kind for the
// texts to be comparable.
QString ThroughRecord(const QDomElement& element)
{
    bc::RecordSettings record(1);
    record.FromXml(element, QString(), bc::RecordSettings(1));
    return Written(record);
}

// Takes the element by non-const reference to match WriteDefaults, and writes a temporary record,
// so that no state is kept between two calls.
template <typename Record>
void WriteFactory(QDomElement& element)
{
    Record().ToXml(element);
}

void WriteRecordFactory(QDomElement& element)
{
    bc::RecordSettings(1).ToXml(element);
}

// One row per record type. To cover a new record, add a row to the table; the test loop needs no
// change as long as the two functions and the sample follow the rules given there.
struct Kit {
    const char* name;
    ReadWrite readWrite;
    WriteDefaults writeDefaults;
    const char* sample;  // children with values other than the defaults
    const char* other;   // other values for some of the same children
    bool findOrCreate;   // a second write finds what the first made
    bool firstCounts;    // the first of two children of a name counts
};

// A sample must differ from the defaults, and "other" may only repeat elements that the sample
// already has: it is appended after the sample and must have no effect. With port dvi in the
// sample and sdi in "other", dvi has to win. A repeated group, such as the second record element
// of proxy, is ignored as a whole. The rows with item and decibelout children hold lists, where a
// repeated name is a further entry, so both flags are false and "other" is empty.
const Kit kKits[] = {
    {"channel", Through<bc::ChannelSettings>, WriteFactory<bc::ChannelSettings>,
     "<lock>false</lock><port>dvi</port><sdilink>duallink</sdilink><audiotype>aesebu</audiotype><precision>bit12"
     "</precision><mode>rgb444</mode><raster>PAL</raster><aspect>1.500000</aspect><timecodetype>ltc</timecodetype>"
     "<timecodeoffset>7</timecodeoffset><scale><autoscale>box</autoscale></scale><tape><name>x</name></tape>",
     "<lock>true</lock><port>sdi</port><mode>yuva4224</mode><raster>Q</raster><timecodeoffset>9</timecodeoffset>"
     "<tape><name>y</name></tape>",
     true, true},
    {"record", ThroughRecord, WriteRecordFactory,
     "<raster>PAL</raster><videoformat>DPX</videoformat><videotype>4</videotype><videocodec>7</videocodec><range>full"
     "</range><audioformat>WAVE</audioformat><audiobits>24bit</audiobits><timecodeoffset>3</timecodeoffset><aspect>"
     "1.5</aspect><scale><keeporiginalaspectratio>false</keeporiginalaspectratio></scale>",
     "<raster>Q</raster><videoformat>TIFF</videoformat><videocodec>8</videocodec><aspect>2</aspect>", true, true},
    {"scale", ThroughOwnDefaults<bc::ScalingSettings>, WriteFactory<bc::ScalingSettings>,
     "<autoscale>crop</autoscale><keeporiginalaspectratio>false</keeporiginalaspectratio>", "<autoscale>box</autoscale>",
     true, true},
    {"fileformatoptions", Through<bc::FileFormatOptionsSettings>, WriteFactory<bc::FileFormatOptionsSettings>,
     "<item><name>BMP interpretation</name><mode>interlaced</mode></item>"
     "<item><name>TIFF interpretation</name><mode>progressive</mode></item>",
     "", false, false},
    {"namepathoptions", Through<bc::NamePathOptionsSettings>, WriteFactory<bc::NamePathOptionsSettings>,
     "<actualoption>TIME</actualoption><prefix>p</prefix><postfix>q</postfix><prefixactive>true</prefixactive>"
     "<postfixactive>true</postfixactive>",
     "<actualoption>SERVERIP</actualoption><prefix>z</prefix>", true, true},
    {"storagecapacity", Through<bc::StorageCapacitySettings>, WriteFactory<bc::StorageCapacitySettings>,
     "<storagecapacitypercent>75</storagecapacitypercent><storagecapacitygib>2</storagecapacitygib>"
     "<storagecapacitymode>gib</storagecapacitymode><warninglevelpercent>70</warninglevelpercent><warninglevelgib>3"
     "</warninglevelgib><warninglevelmode>tib</warninglevelmode>",
     "<storagecapacitypercent>10</storagecapacitypercent><warninglevelmode>percent</warninglevelmode>", true, true},
    {"vtr", Through<bc::VtrSettings>, WriteFactory<bc::VtrSettings>,
     "<devicelist><device><name>A</name><id>3</id></device><device><name>B</name></device></devicelist>"
     "<deviceindex>1</deviceindex>",
     "<devicelist><device><name>C</name></device></devicelist><deviceindex>0</deviceindex>", true, true},
    {"clipchunking", ThroughOwnDefaults<bc::ClipChunkingSettings>, WriteFactory<bc::ClipChunkingSettings>,
     "<mode>splitonframecount</mode><minutes>4</minutes><framecount>250</framecount><metaclipath>/m</metaclipath>",
     "<mode>splitontc</mode><framecount>5</framecount>", true, true},
    {"playout", Through<bc::PlayoutSettings>, WriteFactory<bc::PlayoutSettings>,
     "<stopfield>f2</stopfield><audioscrubbing>true</audioscrubbing>", "<stopfield>f1</stopfield>", true, true},
    {"transform", Through<bc::TransformSettings>, WriteFactory<bc::TransformSettings>,
     "<forcename>true</forcename><forceenteringclipname><enabled>true</enabled></forceenteringclipname>"
     "<allowdynamicgoplength>true</allowdynamicgoplength><videoquality>nonrealtime</videoquality>",
     "<forcename>false</forcename><videoquality>realtime</videoquality>", true, true},
    {"proxy", Through<bc::ProxySettings>, WriteFactory<bc::ProxySettings>,
     "<record><enabled>true</enabled><fileformat>afn100</fileformat><pathtype>custom</pathtype><path>/p</path>"
     "<videosizex>320</videosizex><videosizey>240</videosizey><audiorouting>3_4</audiorouting></record>"
     "<burntintimecode><enabled>true</enabled><position>bottom</position><size>large</size></burntintimecode>",
     "<record><fileformat>mpeg2</fileformat></record><burntintimecode><size>small</size></burntintimecode>", true,
     true},
    {"mos", Through<bc::MOSSettings>, WriteFactory<bc::MOSSettings>,
     "<addr>10.1.1.1</addr><lowerport>1</lowerport><upperport>2</upperport><ncsaddr>10.1.1.2</ncsaddr>"
     "<ncslowerport>3</ncslowerport><ncsupperport>4</ncsupperport><encoding>UTF-8</encoding><triggerchained>#000001"
     "</triggerchained><triggermanual>#000002</triggermanual><placeholderfile>/x</placeholderfile>",
     "<addr>10.9.9.9</addr><ncsupperport>5</ncsupperport>", true, true},
    {"vdcp", Through<bc::VDCPSettings>, WriteFactory<bc::VDCPSettings>,
     "<outputpath>/v</outputpath><simplifiedclipname>true</simplifiedclipname><notimecodedelay>true</notimecodedelay>"
     "<stilloncue>true</stilloncue>",
     "<outputpath>/w</outputpath><stilloncue>false</stilloncue>", true, true},
    {"gang", Through<bc::GangSettings>, WriteFactory<bc::GangSettings>,
     "<multidevicemode>master</multidevicemode><timecodechaseoffset>-2</timecodechaseoffset><devicedelay>3"
     "</devicedelay><tcpip><mode>true</mode><addr>10.0.0.7</addr><port>5000</port></tcpip>",
     "<multidevicemode>slave</multidevicemode><tcpip><port>6000</port></tcpip>", true, true},
    {"still", Through<bc::StillSettings>, WriteFactory<bc::StillSettings>,
     "<clip><mode>firstframe</mode></clip><list><mode>blackframe</mode></list><backtoback><mode>firstframe</mode>"
     "</backtoback>",
     "<clip><mode>blackframe</mode></clip>", true, true},
    {"inout", Through<bc::InOutSettings>, WriteFactory<bc::InOutSettings>, "<recalcpoint>inpoint</recalcpoint>",
     "<recalcpoint>outpoint</recalcpoint>", true, true},
    {"zoom", Through<bc::ZoomSettings>, WriteFactory<bc::ZoomSettings>,
     "<scalefiltermode>scalingfilteradaptiveplus</scalefiltermode><scalefilteraperture>-0.5</scalefilteraperture>",
     "<scalefilteraperture>0.75</scalefilteraperture>", true, true},
    {"audiomonitoring", Through<bc::AudioMonitoringSettings>, WriteFactory<bc::AudioMonitoringSettings>,
     "<mutemask>1</mutemask><leftmask>3</leftmask><rightmask>12</rightmask><muteoutmask>2</muteoutmask>"
     "<decibelout channel=\"0\">-6</decibelout><decibelout channel=\"1\">-3</decibelout><lockout>false</lockout>"
     "<autogainout>false</autogainout><displaydbfs>-20</displaydbfs>",
     "", false, false},
};

// The children are pasted in as markup without escaping, so they must be well formed. An empty
// string gives an element that exists but has no children, which is a different case from a null
// element.
QDomDocument Element(const QString& children)
{
    return Parse("<e>" + children + "</e>");
}

// The element with its children in reverse order.
QDomDocument Reversed(const QString& children)
{
    // Only the direct children change places; the content of a nested element such as devicelist
    // keeps its order, since there the order can carry meaning, as with the device index.
    QDomDocument document = Element(children);
    QDomElement root = document.documentElement();
    QList<QDomNode> nodes;
    // The nodes are collected before any is moved. Moving them during this walk would change the
    // sibling links it follows. Prepending already puts the list in reverse order.
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling())
        nodes.prepend(node);
    // With children a, b, c the list is c, b, a. Appending each in turn gives a b c, then a c b,
    // then c b a. No copy is made, so no child appears twice.
    for (QDomNode& node : nodes)
        root.appendChild(node);  // moves it to the end
    return document;
}

// Gives the text against which the outputs of readWrite are compared. This works only while Empty
// and Written use the same root element, because the root is part of the text.
QString Defaults(const Kit& kit)
{
    QDomDocument document = Empty();
    QDomElement root = document.documentElement();
    kit.writeDefaults(root);
    return Text(root);
}

}  // namespace

TEST(SettingsXmlTest, EveryRecordFollowsTheConventions)
{
    for (const Kit& kit : kKits) {
        // Adds the record's name to each failure message in this round of the loop; otherwise a
        // failure would show only two XML texts and not whose they are.
        SCOPED_TRACE(kit.name);
        const QString defaults = Defaults(kit);
        // A null element is what firstChildElement returns when a section is missing, so this is
        // the case of a document without the record's section. The next check covers a section
        // that is there but empty.
        EXPECT_EQ(kit.readWrite(QDomElement()), defaults);
        EXPECT_EQ(kit.readWrite(Element("").documentElement()), defaults);

        const QString sample = kit.readWrite(Element(kit.sample).documentElement());
        // Guards the checks that follow: if the sample read as the defaults, a reader that ignored
        // its input would pass them all.
        EXPECT_NE(sample, defaults);
        // What a record writes reads back to the same record.
        EXPECT_EQ(kit.readWrite(Parse(sample).documentElement()), sample);
        // For the two list records this also shows that the written order does not come from the
        // document: their entries are swapped here and the text still comes out the same.
        EXPECT_EQ(kit.readWrite(Reversed(kit.sample).documentElement()), sample);
        // Skipped for the list records, whose repeated children are all meant to be read.
        if (kit.firstCounts)
            EXPECT_EQ(kit.readWrite(Element(QString(kit.sample) + kit.other).documentElement()), sample);
        // The second write has to find the elements made by the first and leave them as they are.
        // If it appended new ones, the text would hold each element twice and differ from a single
        // write.
        if (kit.findOrCreate) {
            QDomDocument document = Empty();
            QDomElement root = document.documentElement();
            kit.writeDefaults(root);
            kit.writeDefaults(root);
            EXPECT_EQ(Text(root), defaults);
        }
        // Writing into a null element or one without a document writes nothing.
        QDomElement none;
        // Must return without creating anything: a null element has no owner document from which
        // child elements could be made.
        kit.writeDefaults(none);
        EXPECT_TRUE(none.isNull());
    }
}

TEST(SettingsXmlTest, KeysMatchExactlyAndEmptyTextsFallBack)
{
    // The rows fall into three groups. A key in the wrong case or an unknown one, like DVI or
    // bit16, takes the fallback. An empty number or choice does the same, for example 0 for the
    // timecode offset and -1 for the codec. An empty free text, like prefix or encoding, is a real
    // value and stays empty.
    const struct {
        const char* kit;
        const char* children;
        const char* expected;  // a part of what the record writes
    } cases[] = {
        {"channel", "<port>DVI</port>", "<port>sdi</port>"},
        {"channel", "<range/>", "<range>head</range>"},
        {"channel", "<precision>bit16</precision>", "<precision>bit10</precision>"},
        {"channel", "<timecodetype>Internal TC</timecodetype>", "<timecodetype>internal</timecodetype>"},
        {"channel", "<timecodeoffset/>", "<timecodeoffset>0</timecodeoffset>"},
        {"channel", "<lock/>", "<lock>false</lock>"},
        {"channel", "<lock>True</lock>", "<lock>false</lock>"},
        {"channel", "<tape><name/></tape>", "<tape><name></name></tape>"},
        {"record", "<audiobits>16Bit</audiobits>", "<audiobits>16bit</audiobits>"},
        {"record", "<videocodec/>", "<videocodec>-1</videocodec>"},
        {"record", "<aspect/>", "<aspect>-1</aspect>"},
        {"record", "<audioformat/>", "<audioformat></audioformat>"},
        {"namepathoptions", "<prefix/>", "<prefix></prefix>"},
        {"storagecapacity", "<warninglevelmode>GiB</warninglevelmode>", "<warninglevelmode>percent</warninglevelmode>"},
        {"inout", "<recalcpoint/>", "<recalcpoint>outpoint</recalcpoint>"},
        {"playout", "<stopfield/>", "<stopfield>auto</stopfield>"},
        {"transform", "<videoquality>Realtime</videoquality>", "<videoquality>realtime</videoquality>"},
        {"gang", "<multidevicemode/>", "<multidevicemode>off</multidevicemode>"},
        {"proxy", "<record><fileformat>MPEG2</fileformat></record>", "<fileformat>mpeg1</fileformat>"},
        {"mos", "<encoding/>", "<encoding></encoding>"},
    };
    for (const auto& c : cases) {
        const Kit* kit = nullptr;
        // The name is wrapped in a QString so that the text is compared. Comparing the two char
        // pointers directly would compare addresses, which need not be equal for equal literals.
        for (const Kit& k : kKits)
            if (QString(k.name) == c.kit)
                kit = &k;
        // The fatal form is needed: a mistyped name in the table leaves the pointer null, and the
        // next statement dereferences it.
        ASSERT_NE(kit, nullptr) << c.kit;
        // Only a part of the output is checked, so each row depends on a single element. The
        // reading is repeated in the message because that part is evaluated only when the check
        // fails.
        EXPECT_TRUE(kit->readWrite(Element(c.children).documentElement()).contains(c.expected))
            << c.kit << " " << c.children << ": " << kit->readWrite(Element(c.children).documentElement()).toStdString();
    }
}

TEST(SettingsXmlTest, ValuesWithoutKeysAreWrittenEmptyAndReadAsFallbacks)
{
    bc::ChannelSettings channel;
    // Neither 5 nor 8 has a key in the file format. Writing them gives empty elements, which read
    // back as the fallbacks 0 and 1, so such a value is lost over a round trip and does not return
    // as some other number.
    channel.mPort = 5;
    channel.mTimecodeType = 8;
    const QString written = Written(channel);
    EXPECT_TRUE(written.contains("<port></port>"));
    EXPECT_TRUE(written.contains("<timecodetype></timecodetype>"));
    bc::ChannelSettings back;
    back.FromXml(Parse(written).documentElement(), bc::ChannelSettings());
    EXPECT_EQ(back.mPort, 0);
    EXPECT_EQ(back.mTimecodeType, 1);

    bc::ZoomSettings zoom;
    // The same rule in another record: the filter mode 1 has no key and is written as an empty
    // element, which is still present in the output.
    zoom.mScaleFilterMode = 1;
    EXPECT_TRUE(Written(zoom).contains("<scalefiltermode></scalefiltermode>"));
}

TEST(SettingsXmlTest, UnreadableValuesAreLoggedAndTheRestIsRead)
{
    // Two ways to be unreadable: "12x" starts with digits but does not end with them, and
    // 99999999999 is beyond the 32-bit maximum of 2147483647. Each is followed by readable data,
    // in the same element for the port and in a later section for the gang.
    const QDomDocument document = Parse(
        "<preset><channel><timecodeoffset>12x</timecodeoffset><port>dvi</port></channel>"
        "<mos><lowerport>\n99999999999</lowerport></mos><gang><multidevicemode>master</multidevicemode></gang></preset>");
    const QDomElement root = document.documentElement();
    // Created before the first FromXml call, so that it is in place for the messages of all three
    // reads.
    QemLog::Capture capture;
    bc::ChannelSettings channel;
    channel.FromXml(root.firstChildElement("channel"), bc::ChannelSettings());
    bc::MOSSettings mos;
    mos.FromXml(root.firstChildElement("mos"), bc::MOSSettings());
    bc::GangSettings gang;
    gang.FromXml(root.firstChildElement("gang"), bc::GangSettings());

    // The result is 0 and not 12: the text must be a number as a whole, and its leading digits are
    // not used.
    EXPECT_EQ(channel.mTimecodeOffset, 0);
    EXPECT_EQ(channel.mPort, 1);
    EXPECT_EQ(mos.mLowerPort, 0);
    // The upper port is absent from the document, which is different from unreadable: it takes the
    // default 10541 and logs nothing, while the unreadable lower port becomes 0.
    EXPECT_EQ(mos.mUpperPort, 10541);
    EXPECT_EQ(gang.mMultiDeviceMode, 1);
    // The whole list is compared, so a third message would fail as well. The order is that of the
    // reads. The line break before the number appears as '?', which keeps the message on one line.
    EXPECT_EQ(capture.CoreTexts(),
              (std::vector<std::string>{
                  "FromXml(): element 'timecodeoffset' holds '12x': not a number, the fallback is taken",
                  "FromXml(): element 'lowerport' holds '?99999999999': not a number, the fallback is taken"}));
    // Checks the entries themselves and not just their texts, so that both messages are filed
    // under the module that names their source.
    for (const QemLog::Entry& entry : capture.Entries())
        EXPECT_EQ(entry.module, "XML file");
}
