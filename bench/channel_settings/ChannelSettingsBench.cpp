// The settings records of a channel: reading and writing all of them from
// and into one settings document, against Qt's stream reader and writer
// going over the same elements (the least a reader and writer of the same
// document must do); and the record settings' cascade over an engine list of
// 80 file formats and 100 rasters.
#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipChunkingSettings.h"
#include "broadcast/lib/values/GangSettings.h"
#include "broadcast/lib/values/ProxySettings.h"
#include "broadcast/lib/values/RecordSettings.h"
#include "broadcast/lib/values/StorageNamingSettings.h"
#include "broadcast/lib/values/VtrSettings.h"
#include "omek/io/FileFormatCapability.h"
#include "omek/io/OmekFileFormat.h"

#include "bench/common/RatioReporter.h"

#include <QByteArray>
#include <QDomDocument>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every record of a channel, with values other than the defaults.
struct AllSettings {
    // The texts are read and written by name in ToXml and FromXml, so a new member needs a line in
    // both, and a setting in Sample if it is to carry values of its own.
    bc::ChannelSettings input, output;
    // The numbers 1 and 2 are the same ones FromXml gives to the default records of these two
    // members; keep them in step.
    bc::RecordSettings record{1}, transcode{2};
    bc::VtrSettings vtr;
    bc::ClipChunkingSettings chunking;
    bc::PlayoutSettings playout;
    bc::TransformSettings transform;
    bc::FileFormatOptionsSettings fileFormatOptions;
    bc::NamePathOptionsSettings namePathOptions;
    bc::StorageCapacitySettings storage;
    bc::ProxySettings proxy;
    bc::MOSSettings mos;
    bc::VDCPSettings vdcp;
    bc::GangSettings gang;
    bc::StillSettings still;
    bc::InOutSettings inOut;
    bc::ZoomSettings zoom;
    bc::AudioMonitoringSettings monitoring;

    // Appends one child element per record to root, in a fixed order. Calling it twice on the same
    // root would append a second set, and FromXml would still read the first.
    void ToXml(QDomElement& root) const
    {
        // An element has to be created by the document it will live in, so the owner is fetched
        // from root rather than passed in.
        QDomDocument document = root.ownerDocument();
        // The element is appended while still empty. That works because a QDomElement is a handle
        // to a shared node: what a record writes into it afterwards shows up in the tree.
        const auto child = [&](const char* name) {
            QDomElement element = document.createElement(QLatin1String(name));
            root.appendChild(element);
            return element;
        };
        // Assigning each new element to e hands the records a named element instead of a
        // temporary.
        QDomElement e;
        input.ToXml(e = child("input"));
        output.ToXml(e = child("output"));
        record.ToXml(e = child("record"));
        transcode.ToXml(e = child("transcode"));
        vtr.ToXml(e = child("vtr"));
        chunking.ToXml(e = child("clipchunking"));
        playout.ToXml(e = child("playout"));
        transform.ToXml(e = child("transform"));
        fileFormatOptions.ToXml(e = child("fileformatoptions"));
        namePathOptions.ToXml(e = child("namepathoptions"));
        storage.ToXml(e = child("storagecapacity"));
        proxy.ToXml(e = child("proxy"));
        mos.ToXml(e = child("mos"));
        vdcp.ToXml(e = child("vdcp"));
        gang.ToXml(e = child("gang"));
        still.ToXml(e = child("still"));
        inOut.ToXml(e = child("inout"));
        zoom.ToXml(e = child("zoom"));
        monitoring.ToXml(e = child("audiomonitoring"));
    }

    // The counterpart of ToXml. Each record gets its own child element and, except for chunking, a
    // freshly made default record. Those temporaries are built on each call, so their cost is part
    // of the timed read.
    void FromXml(const QDomElement& root)
    {
        // Looks only at direct children of root and returns a null element when the tag is
        // missing. A tag spelled differently here than in ToXml therefore raises no error at this
        // point; the record is simply handed a null element.
        const auto child = [&](const char* name) { return root.firstChildElement(QLatin1String(name)); };
        input.FromXml(child("input"), bc::ChannelSettings());
        output.FromXml(child("output"), bc::ChannelSettings());
        record.FromXml(child("record"), QString(), bc::RecordSettings(1));
        transcode.FromXml(child("transcode"), QString(), bc::RecordSettings(2));
        vtr.FromXml(child("vtr"), bc::VtrSettings());
        chunking.FromXml(child("clipchunking"));
        playout.FromXml(child("playout"), bc::PlayoutSettings());
        transform.FromXml(child("transform"), bc::TransformSettings());
        fileFormatOptions.FromXml(child("fileformatoptions"), bc::FileFormatOptionsSettings());
        namePathOptions.FromXml(child("namepathoptions"), bc::NamePathOptionsSettings());
        storage.FromXml(child("storagecapacity"), bc::StorageCapacitySettings());
        proxy.FromXml(child("proxy"), bc::ProxySettings());
        mos.FromXml(child("mos"), bc::MOSSettings());
        vdcp.FromXml(child("vdcp"), bc::VDCPSettings());
        gang.FromXml(child("gang"), bc::GangSettings());
        still.FromXml(child("still"), bc::StillSettings());
        inOut.FromXml(child("inout"), bc::InOutSettings());
        zoom.FromXml(child("zoom"), bc::ZoomSettings());
        monitoring.FromXml(child("audiomonitoring"), bc::AudioMonitoringSettings());
    }
};

// Fills lists as well as single values, so that the document holds repeated elements too: ten tape
// names and eight VTR devices.
AllSettings Sample()
{
    AllSettings all;
    all.input.mPort = 1;
    all.input.mTimecodeType = 3;
    for (int i = 0; i < 10; ++i)
        all.input.AddTapeName(QStringLiteral("Reel %1").arg(i));
    all.output.mMode = 3;
    all.record.mTimecodeOffset = 12;
    all.transcode.mVideoFormat = QStringLiteral("DPX");
    for (int i = 0; i < 8; ++i) {
        bc::VtrDevice device;
        device.mName = QStringLiteral("VTR %1").arg(i);
        device.mId = i;
        all.vtr.AddDevice(device);
    }
    // Comes after the loop that adds the devices, so that index 3 refers to an existing entry, the
    // one named VTR 3.
    all.vtr.SetDeviceIndex(3);
    all.chunking.mMode = 1;
    all.chunking.mMetaClipPath = QStringLiteral("/rec/meta");
    all.namePathOptions.mPrefix = QStringLiteral("pre_");
    all.proxy.mEnabled = true;
    all.mos.mNcsAddr = QStringLiteral("10.0.0.9");
    all.gang.mMultiDeviceMode = 2;
    all.zoom.mScaleFilterAperture = 0.25;
    return all;
}

// Gives both read benchmarks the same bytes, and WriteAllPeer the source of its tree. The text is
// built on the first call and kept, so callers fetch it before their timed loop.
const QByteArray& Document()
{
    static const QByteArray text = [] {
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("core"));
        document.appendChild(root);
        Sample().ToXml(root);
        // An indent of -1 writes no whitespace between elements. With indentation the stream
        // reader would report the line breaks as characters and ReadAllPeer would store them as
        // values.
        return document.toByteArray(-1);
    }();
    return text;
}

// The element tree of the document, for the stream writer to write again.
struct Node {
    QString name;
    QString text;
    QXmlStreamAttributes attributes;
    std::vector<Node> children;
};

// Copies an element and its descendants by recursion, so that the timed writer walks plain vectors
// and strings and no DOM nodes.
Node TreeOf(const QDomElement& element)
{
    Node node;
    node.name = element.tagName();
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i)
        node.attributes.append(attributes.item(i).nodeName(), attributes.item(i).nodeValue());
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        // Text is assigned, not appended: of several text nodes in one element the last one stays.
        // Nodes that are neither text nor elements, such as comments, are left out.
        if (child.isText())
            node.text = child.nodeValue();
        else if (child.isElement())
            node.children.push_back(TreeOf(child.toElement()));
    }
    return node;
}

// Writes one node and its descendants depth first. The attributes must follow the start tag
// directly, because the writer closes that tag as soon as text or a child is written. Text goes
// before the children, whatever their order was in the source.
void Write(QXmlStreamWriter& writer, const Node& node)
{
    writer.writeStartElement(node.name);
    writer.writeAttributes(node.attributes);
    if (!node.text.isEmpty())
        writer.writeCharacters(node.text);
    for (const Node& child : node.children)
        Write(writer, child);
    writer.writeEndElement();
}

void ReadAllOurs(benchmark::State& state)
{
    // Fetched before the loop, so that building the document on the first call is not timed.
    const QByteArray& text = Document();
    for (auto _ : state) {
        // Parsing into a DOM belongs to the measured work, as do making the settings object and
        // destroying both at the end of each pass.
        QDomDocument document;
        document.setContent(text);
        AllSettings all;
        all.FromXml(document.documentElement());
        benchmark::DoNotOptimize(all.vtr.mDevices.size());
    }
}

// The stream reader visits the same elements and keeps each text.
void ReadAllPeer(benchmark::State& state)
{
    const QByteArray& text = Document();
    for (auto _ : state) {
        QXmlStreamReader reader(text);
        std::vector<std::pair<QString, QString>> values;
        // Remembers the element opened last, since the text arrives as a later token that does not
        // carry the element's name.
        QString name;
        // atEnd also turns true after a parse error, so malformed text ends the loop instead of
        // hanging it.
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                name = reader.name().toString();
                break;
            case QXmlStreamReader::Characters:
                // The reader's text is only a view that the next token may overwrite, hence the
                // copy into a QString.
                values.emplace_back(name, reader.text().toString());
                break;
            default:
                break;
            }
        }
        benchmark::DoNotOptimize(values.size());
    }
}

void WriteAllOurs(benchmark::State& state)
{
    // The values are made once; a pass times building the DOM from them and turning it into bytes.
    const AllSettings all = Sample();
    for (auto _ : state) {
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("core"));
        document.appendChild(root);
        all.ToXml(root);
        const QByteArray text = document.toByteArray(-1);
        benchmark::DoNotOptimize(text.size());
    }
}

void WriteAllPeer(benchmark::State& state)
{
    QDomDocument parsed;
    parsed.setContent(Document());
    // Parsing and copying the tree stay outside the loop, which leaves only the writing to be
    // timed.
    const Node tree = TreeOf(parsed.documentElement());
    for (auto _ : state) {
        // Starts empty in each pass, so the growth of the buffer counts, as it does for the array
        // that toByteArray returns.
        QByteArray text;
        QXmlStreamWriter writer(&text);
        writer.writeStartDocument();
        Write(writer, tree);
        writer.writeEndDocument();
        benchmark::DoNotOptimize(text.size());
    }
}

// --- The cascade ------------------------------------------------------------------------------

std::shared_ptr<OmekFileFormat> Format(const std::string& name, bool video, bool audio, bool aiv, bool broadcast,
                                       const std::vector<int>& pixels, const std::vector<std::string>& caps)
{
    // The name and the pixel list are copied to the heap because the raw pointers are passed on,
    // while the arguments are often temporaries of the caller. The copy includes the terminating
    // zero.
    char* ownName = new char[name.size() + 1];
    std::memcpy(ownName, name.c_str(), name.size() + 1);
    // An empty list, as the audio formats have, becomes a null pointer with a count of 0; the copy
    // below then moves nothing and does not touch the pointer.
    int* ownPixels = pixels.empty() ? nullptr : new int[pixels.size()];
    std::copy(pixels.begin(), pixels.end(), ownPixels);
    // The capability and the format are given the same name pointer, not a copy each.
    Omek::FileFormatCapabilityGeneric* capability = Omek::FileFormatCapabilityGeneric::New(ownName);
    for (const std::string& cap : caps)
        capability->AddLine(cap.c_str());
    return std::make_shared<OmekFileFormat>(ownName, nullptr, nullptr, nullptr, nullptr, nullptr, ownPixels,
                                            static_cast<int>(pixels.size()), true, true, video, audio, false, aiv,
                                            true, true, true, false, false, false, broadcast, capability);
}

// The list and the vector hold the same rasters, added in the same order, so order[i] is the
// raster named R followed by i.
struct Engine {
    OmekFileFormatStorage formats;
    QemCore::RasterList rasters;
    std::vector<QemCore::Raster> order;  // the rasters the benchmark switches between
};

// 80 formats: 40 broadcast formats in families of two with DNxHD codecs
// for the HD rasters, 20 image sequences and 20 audio formats; 100 rasters of
// six sizes at eight rates.
const Engine& TheEngine()
{
    // Built once, on the first call. The benchmarks call this before their loops to keep the
    // construction out of the timing.
    static const Engine engine = [] {
        Engine e;
        const int sizes[][2] = {{1920, 1080}, {1280, 720}, {720, 576}, {720, 486}, {3840, 2160}, {2048, 1080}};
        const double rates[] = {23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
        for (int i = 0; i < 100; ++i) {
            // The size changes with each raster and the rate after six. For i = 13 this gives size
            // 1 (1280x720), rate 2 (25) and, as 13 % 3 is 1, fmode 2. After 48 rasters the
            // combinations repeat, so R0, R48 and R96 differ only in name and number.
            const int* size = sizes[i % 6];
            const double fps = rates[(i / 6) % 8];
            const int fmode = 1 + (i % 3 == 1);
            const QemCore::Raster raster("R" + std::to_string(i), "", "", i, size[0], size[1], 1.0, fps, 48000.0,
                                         fmode, fmode == 2, 0, false, false, false, false, true, false, false, false);
            e.rasters.Add(raster);
            e.order.push_back(raster);
        }
        for (int i = 0; i < 40; ++i) {
            std::vector<std::string> caps;
            // Six pixel values at eight rates make 48 lines, and the one after the loops brings
            // each format to 49. to_string writes six decimals, so the first rate reads
            // fps=23.976000.
            for (int pixel : {96, 97, 98, 102, 103, 104})
                for (const double fps : rates)
                    caps.push_back("cap pixel=" + std::to_string(pixel) + ",x=1920,y=1080,fps=" + std::to_string(fps) +
                                   ",audio16=0xFF,audio24=0x8A");
            caps.push_back("cap pixel=99,x=1280,y=720,audio24=0xFF");
            // Integer halving gives neighbours one name: entries 2 and 3 are both BROADCAST1.
            // Entry 0 has its own name, which leaves entry 1 as the only BROADCAST0.
            e.formats.push_back(Format(i == 0 ? "OP1ADNXHDMXFTK" : "BROADCAST" + std::to_string(i / 2), true, true,
                                       true, true, {96, 97, 98, 99, 102, 103, 104}, caps));
        }
        // These lines limit only the width or only the height, and pixel value 12 is listed
        // without a line of its own.
        for (int i = 0; i < 20; ++i)
            e.formats.push_back(Format("IMAGE" + std::to_string(i), true, false, false, false, {2, 4, 10, 12},
                                       {"cap pixel=2,x=1920", "cap pixel=4,x=2048", "cap pixel=10,y=576"}));
        for (int i = 0; i < 20; ++i)
            e.formats.push_back(Format(i == 0 ? "RF64" : "AUDIO" + std::to_string(i), false, true, false, false, {},
                                       {"cap audio16=0xFFFF,audio24=0xFFFF"}));
        return e;
    }();
    return engine;
}

// One raster change: the cascade re-derives format, type, codec and audio.
void CascadeRaster(benchmark::State& state)
{
    const Engine& engine = TheEngine();
    bc::RecordSettings settings(1);
    // Formats and rasters are set up before the loop, so a pass times a single SetRaster. The
    // settings object is kept, and each change starts from what the previous one left.
    settings.mFileFormats = engine.formats;
    settings.SetRasterList(engine.rasters);
    std::size_t i = 0;
    for (auto _ : state) {
        // The index wraps from R99 to R0. Neighbours always differ in size, also at the wrap
        // (720x486 to 1920x1080), so no call sets the raster that is already set.
        settings.SetRaster(engine.order[i++ % engine.order.size()]);
        benchmark::DoNotOptimize(settings.mVideoCodec);
    }
}

// One video format change and the raster lists of the dialog that shows it.
void CascadeFormat(benchmark::State& state)
{
    const Engine& engine = TheEngine();
    bc::RecordSettings settings(1);
    settings.mFileFormats = engine.formats;
    settings.SetRasterList(engine.rasters);
    settings.SetRaster(engine.order[0]);
    // Taken once for raster R0, before the loop changes the format. The list must not be empty,
    // because its size is the divisor below.
    const QStringList names = settings.GetVideoFormatNames();
    std::size_t i = 0;
    for (auto _ : state) {
        settings.SetVideoFormat(names.at(static_cast<int>(i++ % static_cast<std::size_t>(names.size()))));
        benchmark::DoNotOptimize(settings.GetCompatibleRasterIds(false).size());
    }
}

BENCHMARK(ReadAllOurs);
BENCHMARK(ReadAllPeer);
BENCHMARK(WriteAllOurs);
BENCHMARK(WriteAllPeer);
// The two cascade benchmarks have no peer; they time the cascade on its own.
BENCHMARK(CascadeRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(CascadeFormat)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
