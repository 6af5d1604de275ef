#include "platform/sdk/amt/amt.h"

#include "platform/sdk/aaf/AafKlv.h"
#include "platform/sdk/aaf/AafSdk.h"
#include "platform/sdk/aaf/AafWrite.h"
#include "platform/sdk/vivev/mxf_tk.h"
#include "platform/mxflib/PictureLayout.h"
#include "platform/os/BufferedFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// An AAF of this layer is small; a larger file is not one.
constexpr long kMaxAafBytes = 16 * 1024 * 1024;
// Sample reads are bounded so that a corrupt length cannot ask for more.
constexpr std::int64_t kMaxSampleBytes = 256 * 1024 * 1024;

struct Injection {
    int code = 0;
    int count = 0;
};

std::mutex gStateLock;
std::map<std::string, Injection> gInjections;
std::string gInterplayFolder;
amt::AmtCallCounts gCalls;
bool gPluginsLoaded = false;

// A failure injected for the named call, 0 when none.
int Injected(const char* call)
{
    std::lock_guard<std::mutex> lock(gStateLock);
    auto it = gInjections.find(call);
    if (it == gInjections.end() || it->second.count == 0)
        return 0;
    if (it->second.count > 0)
        --it->second.count;
    return it->second.code;
}

struct Element {
    std::int64_t offset = 0;
    std::int64_t size = 0;
};

struct MediaFile {
    // Read through the media I/O layer, which the transfer fault hook reaches.
    qemos::BufferedFile file;
    std::vector<Element> elements;
    std::uint32_t unitBytes = 0;  // index table's edit-unit byte count
    double indexRate = 0;
    // Offsets of the edit units inside a clip-wrapped element, from the
    // entries of a variable-size index table.
    std::vector<std::int64_t> unitOffsets;
};

struct TrackEntry {
    int kind = 0;
    int index = 0;
    std::string file;
};

namespace mxftk = opencube::mxf_tk_2_7;

// The stream task of one OP-Atom track file: a single picture or sound
// stream.
class TrackTask : public mxftk::I_essence_stream_task {
public:
    int code = 0;
    bool sound = false;
    bool is_pull_mode() override { return false; }
    bool get_active_blocking_mode(int) override { return false; }
    int get_nb_streams() override { return 1; }
    bool get_stream_info(int stream, int* essence, bool* flag, int* value) override
    {
        if (stream != 0 || !essence || !flag || !value)
            return false;
        *essence = code;
        *flag = !sound;
        *value = 0;
        return true;
    }
    bool get_video_mxf_file_descriptor(int, mxftk::I_mxf_descriptor** descriptor) override
    {
        if (descriptor)
            *descriptor = nullptr;
        return true;
    }
    int get_buffer_size(int) override { return sound ? 1 << 20 : 64 << 20; }
    int get_stream_option(int, int, int) override { return 0; }
    std::int64_t duration(int) override { return -1; }
};

// One track of a clip being written: its OP-Atom file through the MXF kit.
struct WriteTrack {
    int kind = 0;
    int index = 0;
    std::string path;  // the media file
    TrackTask task;
    mxftk::I_avid_op_atom_file* file = nullptr;
    mxftk::I_stream_material* material = nullptr;  // owned by the file
    std::int64_t written = 0;

    // Ends the file; false when its essence or its footer could not be
    // written.
    bool Finish()
    {
        if (!file)
            return true;
        if (material)
            material->end_of_stream(-1);
        const bool ok = mxftk::FreeAvidOpAtomFileInterface(&file);
        file = nullptr;
        material = nullptr;
        return ok;
    }
    ~WriteTrack() { Finish(); }
};

struct Instance {
    std::string properties;
    std::string folder;
    std::vector<TrackEntry> entries;
    std::map<int, std::unique_ptr<MediaFile>> open;  // by track number
    std::vector<unsigned char> sample;
    double frameRate = 0;
    double frequency = 0;
    // Writing: the clip's tracks, the media files' common start (folder and
    // clip name), the AAF the layer writes at the end of a local clip (empty
    // for shared and Interplay clips, whose AAF the caller takes through
    // GetUpdatedAaf) and the AAF last handed out.
    bool writing = false;
    std::string mediaBase;
    std::string localAaf;
    std::vector<std::unique_ptr<WriteTrack>> writers;
    std::vector<unsigned char> aaf;
    // The clip's identity, the two numbers of CreateMobIDs: every package
    // UMID of the clip (its material package, each track file's file
    // package and low-level source package) is made from them.
    std::uint32_t idFirst = 0, idSecond = 0;
};

Instance* InstanceOf(AmtSession* session)
{
    return session ? static_cast<Instance*>(session->amt_instance) : nullptr;
}

std::string UnixPath(const char* path)
{
    std::string p(path ? path : "");
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

double ValueAfter(const std::string& text, const char* tag)
{
    const std::size_t at = text.find(tag);
    if (at == std::string::npos)
        return 0;
    return std::strtod(text.c_str() + at + std::strlen(tag), nullptr);
}

// The length of a BER field at data (bytes used in *used); -1 when malformed.
std::int64_t Ber(const unsigned char* data, std::size_t available, std::size_t* used)
{
    if (available < 1)
        return -1;
    if (!(data[0] & 0x80)) {
        *used = 1;
        return data[0];
    }
    const std::size_t n = data[0] & 0x7f;
    if (n < 1 || n > 8 || available < n + 1)
        return -1;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = (v << 8) | data[1 + i];
    if (v > static_cast<std::uint64_t>(INT64_MAX / 2))
        return -1;
    *used = n + 1;
    return static_cast<std::int64_t>(v);
}

bool ReadAll(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::vector<char> read;
    if (qemos::ReadWholeFile(path, read, kMaxAafBytes) != 0)
        return false;
    bytes.assign(read.begin(), read.end());
    return true;
}

bool IsEssenceKey(const unsigned char* k)
{
    static const unsigned char prefix[4] = {0x06, 0x0e, 0x2b, 0x34};
    static const unsigned char item[4] = {0x0d, 0x01, 0x03, 0x01};
    return std::memcmp(k, prefix, 4) == 0 && k[4] == 0x01 && std::memcmp(k + 8, item, 4) == 0;
}

bool IsIndexKey(const unsigned char* k)
{
    static const unsigned char key[15] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                                          0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01};
    return std::memcmp(k, key, 15) == 0;
}

std::uint32_t Be32(const unsigned char* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void ParseIndex(const std::vector<unsigned char>& v, MediaFile& media)
{
    std::size_t q = 0;
    std::uint32_t bytes = 0;
    double rate = 0;
    while (q + 4 <= v.size()) {
        const unsigned tag = (static_cast<unsigned>(v[q]) << 8) | v[q + 1];
        const std::size_t len = (static_cast<std::size_t>(v[q + 2]) << 8) | v[q + 3];
        q += 4;
        if (q + len > v.size())
            break;
        if (tag == 0x3f05 && len == 4)
            bytes = Be32(&v[q]);
        else if (tag == 0x3f0b && len == 8 && Be32(&v[q + 4]) != 0)
            rate = static_cast<double>(Be32(&v[q])) / Be32(&v[q + 4]);
        else if (tag == 0x3f0a && len >= 8) {
            const std::uint32_t count = Be32(&v[q]);
            const std::uint32_t entry = Be32(&v[q + 4]);
            if (entry >= 11 && static_cast<std::uint64_t>(count) * entry <= len - 8) {
                for (std::uint32_t e = 0; e < count; ++e) {
                    const unsigned char* p = &v[q + 8 + static_cast<std::size_t>(e) * entry + 3];
                    const std::uint64_t offset = (static_cast<std::uint64_t>(Be32(p)) << 32) | Be32(p + 4);
                    media.unitOffsets.push_back(static_cast<std::int64_t>(std::min<std::uint64_t>(offset, INT64_MAX)));
                }
                if (rate > 0 && media.indexRate == 0)
                    media.indexRate = rate;
            }
        }
        q += len;
    }
    if (bytes > 0 && media.unitBytes == 0) {
        media.unitBytes = bytes;
        media.indexRate = rate;
    }
}

// Scans the KLVs of an OP-Atom file for its essence elements and the
// constant edit-unit byte count of its index table.
int ScanMedia(const std::string& path, MediaFile& media)
{
    if (media.file.Open(path, qemos::BufferedFile::ReadOnly) != 0)
        return AMT_ERR_OPEN;
    std::int64_t size = 0;
    if (media.file.Size(&size) != 0)
        return AMT_ERR_IO;
    std::int64_t pos = 0;
    while (pos + 17 <= size) {
        unsigned char head[25];
        std::size_t got = 0;
        if (media.file.Seek(pos) != 0 || media.file.Read(head, sizeof head, &got) != 0)
            return AMT_ERR_IO;
        if (got < 17)
            break;
        std::size_t used = 0;
        const std::int64_t len = Ber(head + 16, got - 16, &used);
        if (len < 0)
            return AMT_ERR_FORMAT;
        const std::int64_t value = pos + 16 + static_cast<std::int64_t>(used);
        if (value + len > size)
            return AMT_ERR_FORMAT;
        if (IsEssenceKey(head)) {
            media.elements.push_back({value, len});
        } else if (IsIndexKey(head) && len < 16 * 1024 * 1024) {
            std::vector<unsigned char> v(static_cast<std::size_t>(len));
            if (media.file.Seek(value) != 0 || media.file.ReadExactly(v.data(), v.size()) != 0)
                return AMT_ERR_IO;
            ParseIndex(v, media);
        }
        pos = value + len;
    }
    if (media.elements.empty())
        return AMT_ERR_FORMAT;
    // Index entries of a clip-wrapped element rise and stay inside it.
    if (media.elements.size() == 1 && !media.unitOffsets.empty()) {
        std::int64_t last = -1;
        for (const std::int64_t offset : media.unitOffsets) {
            if (offset <= last || offset >= media.elements[0].size)
                return AMT_ERR_FORMAT;
            last = offset;
        }
    } else {
        media.unitOffsets.clear();
    }
    return AMT_OK;
}

// The first sample of edit unit u in a sample-counted clip-wrapped track.
std::int64_t UnitStart(std::int64_t u, double frequency, double frameRate)
{
    return static_cast<std::int64_t>(std::floor(static_cast<double>(u) * frequency / frameRate + 1e-6));
}

bool SampleCounted(const Instance& in, const MediaFile& m, int track)
{
    return track > 0 && m.elements.size() == 1 && m.indexRate > 0 && std::fabs(m.indexRate - in.frameRate) > 0.5 &&
           in.frameRate > 0;
}

std::int64_t Duration(const Instance& in, const MediaFile& m, int track)
{
    if (m.elements.size() > 1)
        return static_cast<std::int64_t>(m.elements.size());
    if (m.unitBytes == 0)
        return m.unitOffsets.empty() ? 1 : static_cast<std::int64_t>(m.unitOffsets.size());
    const std::int64_t units = m.elements[0].size / m.unitBytes;
    if (!SampleCounted(in, m, track))
        return units;
    // Whole edit units of samples.
    std::int64_t n = static_cast<std::int64_t>(static_cast<double>(units) * in.frameRate / m.indexRate);
    while (n > 0 && UnitStart(n, m.indexRate, in.frameRate) > units)
        --n;
    while (UnitStart(n + 1, m.indexRate, in.frameRate) <= units)
        ++n;
    return n;
}

bool UnitSpan(const Instance& in, const MediaFile& m, int track, std::int64_t u, Element& out)
{
    if (u < 0 || u >= Duration(in, m, track))
        return false;
    if (m.elements.size() > 1) {
        out = m.elements[static_cast<std::size_t>(u)];
        return true;
    }
    const Element& all = m.elements[0];
    if (m.unitBytes == 0) {
        if (m.unitOffsets.empty()) {
            out = all;
            return true;
        }
        const std::size_t i = static_cast<std::size_t>(u);
        const std::int64_t end = i + 1 < m.unitOffsets.size() ? m.unitOffsets[i + 1] : all.size;
        out = {all.offset + m.unitOffsets[i], end - m.unitOffsets[i]};
        return true;
    }
    if (!SampleCounted(in, m, track)) {
        out = {all.offset + u * m.unitBytes, m.unitBytes};
        return true;
    }
    const std::int64_t first = UnitStart(u, m.indexRate, in.frameRate);
    const std::int64_t next = UnitStart(u + 1, m.indexRate, in.frameRate);
    out = {all.offset + first * m.unitBytes, (next - first) * m.unitBytes};
    return true;
}

int ReadClipAaf(const std::vector<unsigned char>& bytes, Instance& in);

int OpenAafFile(AmtSession* session, const std::string& path)
{
    std::vector<unsigned char> bytes;
    if (!ReadAll(path, bytes))
        return AMT_ERR_OPEN;
    auto in = std::make_unique<Instance>();
    const std::size_t slash = path.find_last_of('/');
    in->folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const int code = ReadClipAaf(bytes, *in);
    if (code != AMT_OK)
        return code;
    in->frameRate = ValueAfter(in->properties, "<framesPerSecond>");
    in->frequency = ValueAfter(in->properties, "<audioBitRate>");
    if (std::fabs(in->frameRate - 29.97) < 0.01)
        in->frameRate = 30000.0 / 1001;
    else if (std::fabs(in->frameRate - 59.94) < 0.01)
        in->frameRate = 60000.0 / 1001;
    else if (std::fabs(in->frameRate - 23.976) < 0.01)
        in->frameRate = 24000.0 / 1001;
    session->amt_instance = in.get();
    session->media_properties = in->properties.c_str();
    in.release();
    return AMT_OK;
}

std::string AafBytes(const Instance& in);
bool MakeFolderOf(const std::string& path);
std::string NameOf(const std::string& path);
std::string OpenedProperties(const std::string& text);
bool WriteText(const std::string& path, const std::string& text);

int TrackNumber(int kind, int index)
{
    return kind == 0 ? 0 : index;
}

}  // namespace

int LoadAmtPlugins()
{
    if (const int code = Injected("LoadAmtPlugins"))
        return code;
    std::lock_guard<std::mutex> lock(gStateLock);
    gPluginsLoaded = true;
    return AMT_OK;
}

int OpenAafClip(AmtSession* session, const char* path, int, int, int, int)
{
    if (const int code = Injected("OpenAafClip"))
        return code;
    if (!session || !path || !*path)
        return AMT_ERR_ARGUMENT;
    if (session->amt_instance)
        return AMT_ERR_BUSY;
    return OpenAafFile(session, UnixPath(path));
}

int OpenInterplayClip(AmtSession* session, int, const char* webServiceUrl, const char* databasePath, const char*,
                      const char*)
{
    if (const int code = Injected("OpenInterplayClip"))
        return code;
    if (!session || !webServiceUrl || !databasePath)
        return AMT_ERR_ARGUMENT;
    if (session->amt_instance)
        return AMT_ERR_BUSY;
    static const char scheme[] = "interplay://";
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(gStateLock);
        folder = gInterplayFolder;
    }
    const std::string uri(databasePath);
    if (folder.empty() || uri.compare(0, sizeof scheme - 1, scheme) != 0)
        return AMT_ERR_OPEN;
    const std::string rest = uri.substr(sizeof scheme - 1);
    // The asset path may not leave the Interplay folder.
    if (rest.empty() || rest.find("..") != std::string::npos || rest[0] == '/')
        return AMT_ERR_OPEN;
    if (folder.back() != '/')
        folder += '/';
    return OpenAafFile(session, folder + UnixPath(rest.c_str()) + ".AAF");
}

int OpenAmtTrack(AmtSession* session, int kind, int index)
{
    {
        std::lock_guard<std::mutex> lock(gStateLock);
        ++gCalls.opens;
    }
    if (const int code = Injected("OpenAmtTrack"))
        return code;
    Instance* in = InstanceOf(session);
    if (!in)
        return AMT_ERR_NO_SESSION;
    if ((kind != 0 && kind != 1) || (kind == 0 && index != 0) || (kind == 1 && index < 1))
        return AMT_ERR_ARGUMENT;
    const int track = TrackNumber(kind, index);
    if (in->open.count(track))
        return AMT_OK;
    for (const TrackEntry& e : in->entries) {
        if (e.kind != kind || e.index != index)
            continue;
        // A relative name lies beside the AAF; so does a track file the AAF
        // names by a full path that is gone (the clip's folder was moved).
        std::string path = UnixPath(e.file.c_str());
        struct stat st;
        if (path[0] != '/')
            path = in->folder + path;
        else if (::stat(path.c_str(), &st) != 0)
            path = in->folder + NameOf(path);
        auto media = std::make_unique<MediaFile>();
        const int code = ScanMedia(path, *media);
        if (code != AMT_OK)
            return code;
        in->open[track] = std::move(media);
        return AMT_OK;
    }
    return AMT_ERR_TRACK;
}

int GetAmtTrackDuration(AmtSession* session, int kind, std::int64_t* duration)
{
    if (const int code = Injected("GetAmtTrackDuration"))
        return code;
    Instance* in = InstanceOf(session);
    if (!in)
        return AMT_ERR_NO_SESSION;
    if (!duration || (kind != 0 && kind != 1))
        return AMT_ERR_ARGUMENT;
    for (const auto& [track, media] : in->open) {
        if ((kind == 0) == (track == 0)) {
            *duration = Duration(*in, *media, track);
            return AMT_OK;
        }
    }
    return AMT_ERR_TRACK;
}

int ReadAmtTrackSample(AmtSession* session, int track, std::int64_t sample, const unsigned char** data,
                       std::int32_t* size)
{
    {
        std::lock_guard<std::mutex> lock(gStateLock);
        ++gCalls.reads;
    }
    if (const int code = Injected("ReadAmtTrackSample"))
        return code;
    Instance* in = InstanceOf(session);
    if (!in)
        return AMT_ERR_NO_SESSION;
    if (!data || !size)
        return AMT_ERR_ARGUMENT;
    *data = nullptr;
    *size = 0;
    auto it = in->open.find(track);
    if (it == in->open.end())
        return AMT_ERR_TRACK;
    Element span;
    if (!UnitSpan(*in, *it->second, track, sample, span))
        return AMT_ERR_RANGE;
    if (span.size <= 0 || span.size > kMaxSampleBytes)
        return AMT_ERR_FORMAT;
    in->sample.resize(static_cast<std::size_t>(span.size));
    // Exactly the sample's bytes: a read that fails or comes up short fails.
    std::size_t got = 0;
    if (it->second->file.ReadAt(span.offset, in->sample.data(), in->sample.size(), &got) != 0 ||
        got != in->sample.size())
        return AMT_ERR_IO;
    *data = in->sample.data();
    *size = static_cast<std::int32_t>(span.size);
    return AMT_OK;
}

int CloseAmtTrack(AmtSession* session, int track)
{
    {
        std::lock_guard<std::mutex> lock(gStateLock);
        ++gCalls.closes;
    }
    if (const int code = Injected("CloseAmtTrack"))
        return code;
    Instance* in = InstanceOf(session);
    if (!in)
        return AMT_ERR_NO_SESSION;
    // The tracks of a clip being written end with the clip.
    if (in->writing) {
        for (const auto& w : in->writers)
            if (TrackNumber(w->kind, w->index) == track)
                return AMT_OK;
        return AMT_ERR_TRACK;
    }
    return in->open.erase(track) ? AMT_OK : AMT_ERR_TRACK;
}

int CloseAmtFile(AmtSession* session)
{
    if (const int code = Injected("CloseAmtFile"))
        return code;
    Instance* in = InstanceOf(session);
    if (!in)
        return AMT_ERR_NO_SESSION;
    int result = AMT_OK;
    if (in->writing) {
        // Every track file is finished, also after one failed; a local
        // clip then gets its AAF and its properties sidecar beside the
        // media, once it has a track file they can point at.
        for (const auto& w : in->writers)
            if (!w->Finish())
                result = AMT_ERR_IO;
        if (!in->localAaf.empty() && !in->writers.empty()) {
            const std::string xml = in->localAaf.substr(0, in->localAaf.size() - 3) + "XML";
            const std::string aaf = AafBytes(*in);
            if (aaf.empty() || !MakeFolderOf(in->localAaf) || !WriteText(in->localAaf, aaf) ||
                !WriteText(xml, OpenedProperties(in->properties)))
                result = AMT_ERR_IO;
        }
    }
    delete in;
    session->amt_instance = nullptr;
    session->media_properties = nullptr;
    return result;
}

const char* GetAmtErrorString(int code)
{
    switch (code) {
    case AMT_OK: return "no error";
    case AMT_ERR_ARGUMENT: return "invalid argument";
    case AMT_ERR_NO_SESSION: return "no clip open in this session";
    case AMT_ERR_OPEN: return "file could not be opened";
    case AMT_ERR_FORMAT: return "file is not in a supported format";
    case AMT_ERR_TRACK: return "no such track";
    case AMT_ERR_RANGE: return "sample index outside the track";
    case AMT_ERR_IO: return "read or write failed";
    case AMT_ERR_NOT_AVAILABLE: return "not available in this toolkit layer";
    case AMT_ERR_INJECTED: return "injected failure";
    case AMT_ERR_BUSY: return "a clip is already open in this session";
    default: return nullptr;
    }
}

namespace {

std::mutex gIdLock;
std::mt19937 gIds{std::random_device{}()};

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The essence of the clip's picture from the compression name of its
// properties text.
int PictureEssence(const std::string& properties)
{
    std::string name;
    const std::size_t open = properties.find("<compressionType>");
    if (open != std::string::npos) {
        const std::size_t from = open + std::strlen("<compressionType>");
        const std::size_t close = properties.find('<', from);
        name = properties.substr(from, close == std::string::npos ? std::string::npos : close - from);
    }
    if (name.find("DNx") != std::string::npos)
        return mxftk::essence_vc3;
    if (name.find("DV") != std::string::npos)
        return mxftk::essence_dv_smpte;
    if (name.find("AVCIntra") != std::string::npos)
        return mxftk::essence_avc_intra;
    if (name.find("Avid::MPEG2::") != std::string::npos)
        return mxftk::essence_d10;
    return mxftk::essence_mpeg_es;
}

// The edit rate of a properties text's frame rate: the NTSC rates as
// thousandths, the others whole.
void EditRate(double rate, int& numerator, int& denominator)
{
    static const struct {
        double rate;
        int n;
    } kPulled[] = {{23.976, 24000}, {29.97, 30000}, {59.94, 60000}};
    for (const auto& p : kPulled) {
        if (std::fabs(rate - p.rate) < 0.01 || std::fabs(rate - p.n / 1001.0) < 0.001) {
            numerator = p.n;
            denominator = 1001;
            return;
        }
    }
    numerator = static_cast<int>(std::lround(rate));
    denominator = 1;
}

int StartWriting(AmtSession* session, const std::string& properties, const std::string& mediaBase,
                 const std::string& localAaf, std::uint32_t idFirst, std::uint32_t idSecond)
{
    auto in = std::make_unique<Instance>();
    in->writing = true;
    // A clip given no identifiers (both 0) gets its own.
    if (idFirst == 0 && idSecond == 0) {
        std::lock_guard<std::mutex> lock(gIdLock);
        idFirst = static_cast<std::uint32_t>(gIds());
        idSecond = static_cast<std::uint32_t>(gIds());
    }
    in->idFirst = idFirst;
    in->idSecond = idSecond;
    in->properties = properties;
    in->mediaBase = mediaBase;
    in->localAaf = localAaf;
    in->frameRate = ValueAfter(properties, "<framesPerSecond>");
    in->frequency = ValueAfter(properties, "<audioBitRate>");
    if (in->frameRate <= 0 || NameOf(mediaBase).empty())
        return AMT_ERR_ARGUMENT;
    // The media folder must be there: the track files are made in it.
    const std::string folder = FolderOf(mediaBase);
    struct stat st;
    if (::stat((folder.empty() ? std::string(".") : folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return AMT_ERR_OPEN;
    session->amt_instance = in.get();
    session->media_properties = in->properties.c_str();
    in.release();
    return AMT_OK;
}

// The properties of a written clip as the toolkit hands them out when the
// clip is opened: the creation text with the display raster added (the
// stored width, and the stored height doubled for interlaced signals).
std::string OpenedProperties(const std::string& text)
{
    if (text.find("<displayHeight>") != std::string::npos)
        return text;
    const int storedHeight = static_cast<int>(ValueAfter(text, "<storedHeight>"));
    const int storedWidth = static_cast<int>(ValueAfter(text, "<storedWidth>"));
    if (storedHeight <= 0 || storedWidth <= 0)
        return text;
    const bool interlaced = text.find("_I</signalStandard>") != std::string::npos;
    const std::string display = "   <displayHeight>" + std::to_string(interlaced ? 2 * storedHeight : storedHeight) +
                                "</displayHeight>\n   <displayWidth>" + std::to_string(storedWidth) +
                                "</displayWidth>\n";
    const std::size_t end = text.rfind("</AmtMediaAttributes>");
    if (end == std::string::npos)
        return text + display;
    return text.substr(0, end) + display + text.substr(end);
}

// The clip's AAF: the AAF object model in its KLV encoding, written through
// the AAF layer. A header with its identification and content storage; per
// track a file source mob whose timeline slot plays the whole track and
// whose descriptor (CDCI picture or PCM sound) names the track file with a
// network locator; and a master mob with one timeline slot per track (V1,
// A1..An) whose source clip references the file mob's slot 1, its user
// comment "MediaProperties" carrying the clip's properties text. Every slot
// counts edit units of the video rate; a sound descriptor's
// ContainerDuration counts samples. Per track the descriptor comes first
// with its ContainerDuration last, then the file mob's Sequence and Source
// Clip; the master mob is followed by its Sequence and Source Clip pairs, so
// that the duration patch of a growing clip finds them.
struct ClipTrack {
    int kind = 0;  // 0 video, 1 audio
    int index = 0;
    std::string file;
    std::int64_t units = 0;
    aafsdk::aafMobID_t fileId;  // the track file's file package
};

const wchar_t kPropertiesComment[] = L"MediaProperties";

std::wstring Wide(const std::string& text)
{
    return aafsdk::AafWidenPath(text);
}

std::string TextAfter(const std::string& text, const char* open)
{
    const std::size_t at = text.find(open);
    if (at == std::string::npos)
        return std::string();
    const std::size_t from = at + std::strlen(open);
    const std::size_t close = text.find('<', from);
    return text.substr(from, close == std::string::npos ? std::string::npos : close - from);
}

// The roles of a clip's packages in their UMIDs.
enum class PackageRole : std::uint8_t { Material = 1, File = 2, LowLevel = 3 };

// A package UMID of a clip: a basic UMID (SMPTE 330M label, material type
// "not identified", no defined numbering method, instance 0) whose material
// number holds the clip's two numbers, the package's role and its track
// (0 video, n audio channel n).
aafsdk::aafMobID_t ClipPackageId(std::uint32_t first, std::uint32_t second, PackageRole role, int track)
{
    static const std::uint8_t label[13] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01,
                                           0x01, 0x01, 0x01, 0x0F, 0x00, 0x13};
    aafsdk::aafMobID_t id;
    std::memcpy(id.bytes, label, sizeof label);
    for (int i = 0; i < 4; ++i) {
        id.bytes[16 + i] = static_cast<std::uint8_t>(first >> (24 - 8 * i));
        id.bytes[20 + i] = static_cast<std::uint8_t>(second >> (24 - 8 * i));
    }
    id.bytes[24] = static_cast<std::uint8_t>(role);
    id.bytes[25] = static_cast<std::uint8_t>(track);
    return id;
}

// The clip's start timecode from its properties text ("<timecode>" with
// two digits each of hours, minutes, seconds and frames, ';' before the
// frames or "<dropFrame>kAVXTrue" for drop frame): the timecode's whole
// frame rate, its drop-frame flag and its fields; midnight when the text
// gives none that can be read.
struct StartTimecode {
    int rate = 25;
    bool drop = false;
    int hours = 0, minutes = 0, seconds = 0, frames = 0;

    // Frames since midnight, drop-frame numbers left out for drop frame.
    std::int64_t FrameCount() const
    {
        const std::int64_t minutesAll = 60 * hours + minutes;
        std::int64_t n = ((static_cast<std::int64_t>(hours) * 60 + minutes) * 60 + seconds) * rate + frames;
        if (drop)
            n -= (rate / 15) * (minutesAll - minutesAll / 10);
        return n;
    }
};

StartTimecode StartTimecodeOf(const std::string& properties, double frameRate)
{
    StartTimecode tc;
    tc.rate = frameRate > 0 ? static_cast<int>(std::lround(frameRate)) : 25;
    if (tc.rate < 1)
        tc.rate = 25;
    const std::string text = TextAfter(properties, "<timecode>");
    int h = 0, m = 0, sec = 0, f = 0;
    char a = 0, b = 0, c = 0;
    if (text.size() < 11 || std::sscanf(text.c_str(), "%2d%c%2d%c%2d%c%2d", &h, &a, &m, &b, &sec, &c, &f) != 7 ||
        h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59 || f < 0 || f >= tc.rate)
        return tc;
    tc.hours = h;
    tc.minutes = m;
    tc.seconds = sec;
    tc.frames = f;
    tc.drop = (c == ';' || TextAfter(properties, "<dropFrame>") == "kAVXTrue") && (tc.rate == 30 || tc.rate == 60);
    return tc;
}

// The picture compression label of a properties text and, for DNxHD, the
// Avid resolution ID; false when the compression is not known.
bool PictureCompression(const std::string& properties, std::uint8_t label[16], std::int32_t* resolution)
{
    static const std::uint8_t head[7] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01};
    std::memcpy(label, head, 7);
    label[7] = 0x01;
    *resolution = 0;
    const std::string name = TextAfter(properties, "<compressionType>");
    const int height = static_cast<int>(ValueAfter(properties, "<storedHeight>"));
    const bool interlaced = properties.find("_I</signalStandard>") != std::string::npos;
    const double rate = ValueAfter(properties, "<framesPerSecond>");
    const bool ntsc = std::fabs(rate - 29.97) < 0.05 || std::fabs(rate - 59.94) < 0.05;
    auto set = [label](std::initializer_list<int> tail) {
        int i = 8;
        for (int b : tail)
            label[i++] = static_cast<std::uint8_t>(b);
    };
    if (name.find("DNxHD") != std::string::npos) {
        label[7] = 0x0A;
        set({0x0E, 0x04, 0x02, 0x01, 0x02, 0x04, 0x01, 0x00});
        const int mbits = static_cast<int>(ValueAfter(properties, "<dnxhdMbitsPerSecond>"));
        const int bits = static_cast<int>(ValueAfter(properties, "<dnxhdComponentBits>"));
        if (height == 720)
            *resolution = bits == 10 ? 1250 : mbits == 220 ? 1251 : 1252;
        else if (interlaced)
            *resolution = bits == 10 ? 1241 : mbits == 220 ? 1243 : 1242;
        else
            *resolution = bits == 10 ? 1235 : mbits == 220 ? 1238 : mbits == 36 ? 1253 : 1237;
        return true;
    }
    struct Fixed {
        const char* name;
        std::uint8_t version;
        std::uint8_t tail[8];
        std::uint8_t ntscByte14;  // byte 14 for 525-line (NTSC-rate) signals, 0: the same
    };
    static const Fixed kFixed[] = {
        {"Avid::DVCPRO::100", 0x01, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x06, 0x00}, 0x05},
        {"Avid::DVCPRO::50", 0x01, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x04, 0x00}, 0x03},
        {"Avid::DVCPRO::25", 0x01, {0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x00}, 0x01},
        {"Avid::MPEG2::50", 0x01, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x01}, 0},
        {"Avid::MPEG2::40", 0x01, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x03}, 0},
        {"Avid::MPEG2::30", 0x01, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x05}, 0},
        {"Avid::AVCIntra100", 0x0A, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x01}, 0},
        {"Avid::AVCIntra50", 0x0A, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x21, 0x01}, 0},
        {"XDCAM-HD 50", 0x01, {0x04, 0x01, 0x02, 0x02, 0x01, 0x04, 0x03, 0x00}, 0},
        {"XDCAM-EX 35", 0x01, {0x04, 0x01, 0x02, 0x02, 0x01, 0x03, 0x03, 0x00}, 0},
        {"XDCAM", 0x01, {0x04, 0x01, 0x02, 0x02, 0x01, 0x01, 0x11, 0x00}, 0},
        {"Avid::DV", 0x01, {0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x02, 0x00}, 0x01},
    };
    for (const Fixed& f : kFixed) {
        if (name.find(f.name) == std::string::npos)
            continue;  // the table names DVCPRO before DV, XDCAM HD 50 and EX before the other XDCAM
        label[7] = f.version;
        std::memcpy(label + 8, f.tail, 8);
        if (f.ntscByte14 && ntsc)
            label[14] = f.ntscByte14;
        // D-10 labels count 625-line variants odd, 525-line ones even.
        if (std::strncmp(f.name, "Avid::MPEG2::", 13) == 0 && ntsc)
            label[15] = static_cast<std::uint8_t>(label[15] + 1);
        return true;
    }
    return false;
}

std::string ClipAaf(const std::string& properties, const std::string& clipName, const std::vector<ClipTrack>& tracks,
                    double frameRate, double frequency, const aafsdk::aafMobID_t& masterId)
{
    using namespace aafsdk;
    namespace tag = aafsdk::tag;
    namespace cls = aafsdk::cls;
    AafKlvWriter w;
    int n = 0, d = 1;
    EditRate(frameRate, n, d);
    const aafRational_t editRate{n, d};
    const std::wstring name = Wide(clipName);
    const AafTimeStamp now = AafTimeStamp::Now();

    const auto dataDef = [](bool picture, std::uint8_t out[16]) {
        std::memcpy(out, kDataDefPrefix, 8);
        std::memcpy(out + 8, picture ? kDataDefPicture : kDataDefSound, 8);
    };
    const StartTimecode start = StartTimecodeOf(properties, frameRate);
    // A slot playing length units of (id, slot) through a Sequence of one
    // Source Clip; the Sequence and the Source Clip are made first.
    const auto slot = [&](bool picture, std::int64_t length, const aafMobID_t& source, std::int32_t sourceSlot,
                          std::int32_t slotId, std::uint32_t physical, const std::wstring& slotName) {
        std::uint8_t kind[16];
        dataDef(picture, kind);
        const AafKlvWriter::Ref sequence = w.Add(cls::Sequence);
        const AafKlvWriter::Ref clip = w.Add(cls::SourceClip);
        w.PutLabel(sequence, tag::DataDefinition, kind);
        w.PutI64(sequence, tag::Length, length);
        w.PutRefs(sequence, tag::Components, {clip});
        w.PutLabel(clip, tag::DataDefinition, kind);
        w.PutI64(clip, tag::Length, length);
        w.PutI64(clip, tag::StartTime, 0);
        w.PutMobID(clip, tag::SourceID, source);
        w.PutU32(clip, tag::SourceMobSlotID, static_cast<std::uint32_t>(sourceSlot));
        const AafKlvWriter::Ref s = w.Add(cls::TimelineMobSlot);
        w.PutU32(s, tag::SlotID, static_cast<std::uint32_t>(slotId));
        if (!slotName.empty())
            w.PutText(s, tag::SlotName, slotName);
        w.PutU32(s, tag::PhysicalTrackNumber, physical);
        w.PutRational(s, tag::EditRate, editRate);
        w.PutI64(s, tag::Origin, 0);
        w.PutRef(s, tag::SlotSegment, sequence);
        return s;
    };

    const AafKlvWriter::Ref header = w.Add(cls::Header);
    w.SetHeader(header);
    const AafKlvWriter::Ref identification = w.Add(cls::Identification);
    const AafKlvWriter::Ref storage = w.Add(cls::ContentStorage);
    std::vector<AafKlvWriter::Ref> mobs;
    std::vector<aafMobID_t> fileMobs;
    std::vector<AafKlvWriter::Ref> fileMobSets, fileSlots;
    const int height = static_cast<int>(ValueAfter(properties, "<storedHeight>"));
    const int width = static_cast<int>(ValueAfter(properties, "<storedWidth>"));
    const bool interlaced = properties.find("_I</signalStandard>") != std::string::npos;
    const int bits = static_cast<int>(ValueAfter(properties, "<audioBits>")) == 16 ? 16 : 24;
    const int sampleBytes = bits / 8;
    const int rate = frequency > 0 ? static_cast<int>(std::lround(frequency)) : 48000;
    for (const ClipTrack& t : tracks) {
        const bool picture = t.kind == 0;
        const aafMobID_t& id = t.fileId;
        fileMobs.push_back(id);
        const AafKlvWriter::Ref descriptor = w.Add(picture ? cls::CDCIDescriptor : cls::PCMDescriptor);
        const AafKlvWriter::Ref trackSlot =
            slot(picture, t.units, aafMobID_t(), 0, 1, picture ? 1u : static_cast<std::uint32_t>(t.index), L"");

        const AafKlvWriter::Ref locator = w.Add(cls::NetworkLocator);
        w.PutText(locator, tag::URLString, Wide(t.file));
        const AafKlvWriter::Ref mob = w.Add(cls::SourceMob);
        w.PutMobID(mob, tag::MobID, id);
        w.PutText(mob, tag::MobName, name);
        w.PutTimeStamp(mob, tag::LastModified, now);
        w.PutTimeStamp(mob, tag::CreationTime, now);
        fileMobSets.push_back(mob);
        fileSlots.push_back(trackSlot);
        w.PutRef(mob, tag::EssenceDescription, descriptor);
        mobs.push_back(mob);
        w.PutRefs(descriptor, tag::Locators, {locator});
        if (picture) {
            w.PutRational(descriptor, tag::SampleRate, editRate);
            std::uint8_t compression[16];
            std::int32_t resolution = 0;
            if (PictureCompression(properties, compression, &resolution))
                w.PutLabel(descriptor, tag::Compression, compression);
            w.PutU32(descriptor, tag::StoredHeight, static_cast<std::uint32_t>(height));
            w.PutU32(descriptor, tag::StoredWidth, static_cast<std::uint32_t>(width));
            w.PutU32(descriptor, tag::DisplayHeight, static_cast<std::uint32_t>(height));
            w.PutU32(descriptor, tag::DisplayWidth, static_cast<std::uint32_t>(width));
            w.PutU8(descriptor, tag::FrameLayout, interlaced ? 1 : 0);
            // The first line of each field in the lines of the signal.
            const int first = height == 540 ? 21 : height == 1080 ? 42 : height == 720 ? 26
                              : height == 288 || height == 576 ? 23 : 21;
            const int second = !interlaced ? 0 : height == 540 ? 584 : height == 288 ? 336 : 283;
            std::vector<std::uint8_t> lines = {0, 0, 0, 2, 0, 0, 0, 4};
            for (int l : {first, second})
                for (int s = 24; s >= 0; s -= 8)
                    lines.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(l) >> s) & 0xff));
            w.Put(descriptor, tag::VideoLineMap, lines);
            // The display aspect of the frame's raster by the one rule of
            // the MXF layer; 4:3 where the properties give no raster.
            int aspectN = 4, aspectD = 3;
            if (width > 0 && height > 0)
                mxflib::DefaultDisplayAspect(static_cast<mxflib::UInt32>(width),
                                             static_cast<mxflib::UInt32>(interlaced ? 2 * height : height), &aspectN,
                                             &aspectD);
            w.PutRational(descriptor, tag::AspectRatio, aafRational_t{aspectN, aspectD});
            w.PutU32(descriptor, tag::ComponentDepth, 8);
            w.PutU32(descriptor, tag::HorizontalSubsampling, 2);
            if (resolution)
                w.PutDynamicU32(descriptor, kResolutionIdLabel, static_cast<std::uint32_t>(resolution));
            w.PutI64(descriptor, tag::ContainerDuration, t.units);
        } else {
            w.PutRational(descriptor, tag::SampleRate, {rate, 1});
            w.PutRational(descriptor, tag::AudioSamplingRate, {rate, 1});
            w.PutU8(descriptor, tag::Locked, 1);
            w.PutU32(descriptor, tag::Channels, 1);
            w.PutU32(descriptor, tag::QuantizationBits, static_cast<std::uint32_t>(bits));
            w.PutU16(descriptor, tag::BlockAlign, static_cast<std::uint16_t>(sampleBytes));
            w.PutU32(descriptor, tag::AverageBPS, static_cast<std::uint32_t>(rate * sampleBytes));
            const std::int64_t samples =
                frameRate > 0 ? static_cast<std::int64_t>(frequency * static_cast<double>(t.units) / frameRate) : 0;
            w.PutI64(descriptor, tag::ContainerDuration, samples);
        }
    }
    const AafKlvWriter::Ref master = w.Add(cls::MasterMob);
    std::vector<AafKlvWriter::Ref> masterSlots;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const ClipTrack& t = tracks[i];
        const bool picture = t.kind == 0;
        const std::uint32_t physical = picture ? 1u : static_cast<std::uint32_t>(t.index);
        masterSlots.push_back(slot(picture, t.units, fileMobs[i], 1, static_cast<std::int32_t>(i + 1), physical,
                                   (picture ? L"V" : L"A") + std::to_wstring(physical)));
    }
    const AafKlvWriter::Ref comment = w.Add(cls::TaggedValue);
    w.PutText(comment, tag::TaggedValueName, kPropertiesComment);
    w.PutIndirectText(comment, tag::TaggedValueValue, Wide(properties));
    w.PutMobID(master, tag::MobID, masterId);
    w.PutText(master, tag::MobName, name);
    w.PutTimeStamp(master, tag::LastModified, now);
    w.PutTimeStamp(master, tag::CreationTime, now);
    w.PutRefs(master, tag::Slots, masterSlots);
    w.PutRefs(master, tag::UserComments, {comment});
    mobs.insert(mobs.begin(), master);
    // Each file mob's second slot: the clip's start timecode, its Timecode
    // made last of all, behind the sets the duration patch looks for
    // first (it gives every Timecode the clip's length afterwards).
    std::uint8_t timecodeKind[16];
    std::memcpy(timecodeKind, kDataDefPrefix, 8);
    std::memcpy(timecodeKind + 8, kDataDefTimecode, 8);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const AafKlvWriter::Ref timecode = w.Add(cls::Timecode);
        w.PutLabel(timecode, tag::DataDefinition, timecodeKind);
        w.PutI64(timecode, tag::Length, tracks[i].units);
        w.PutI64(timecode, tag::TimecodeStart, start.FrameCount());
        w.PutU16(timecode, tag::TimecodeFPS, static_cast<std::uint16_t>(start.rate));
        w.PutU8(timecode, tag::TimecodeDrop, start.drop ? 1 : 0);
        const AafKlvWriter::Ref timecodeSlot = w.Add(cls::TimelineMobSlot);
        w.PutU32(timecodeSlot, tag::SlotID, 2);
        w.PutText(timecodeSlot, tag::SlotName, L"TC1");
        w.PutU32(timecodeSlot, tag::PhysicalTrackNumber, 1);
        w.PutRational(timecodeSlot, tag::EditRate, editRate);
        w.PutI64(timecodeSlot, tag::Origin, 0);
        w.PutRef(timecodeSlot, tag::SlotSegment, timecode);
        w.PutRefs(fileMobSets[i], tag::Slots, {fileSlots[i], timecodeSlot});
    }

    w.PutRefs(storage, tag::Mobs, mobs);
    w.PutText(identification, tag::CompanyName, L"");
    w.PutText(identification, tag::ProductName, L"AMT layer");
    w.PutText(identification, tag::ProductVersionString, L"1.0");
    static const std::uint8_t product[16] = {0x5A, 0x1D, 0x3C, 0x76, 0x0E, 0x4B, 0x4C, 0x2F,
                                             0x9A, 0x61, 0x2B, 0x0C, 0x8D, 0x35, 0x7E, 0x11};
    w.PutLabel(identification, tag::ProductID, product);
    std::uint8_t generation[16];
    const aafMobID_t g = AafNewMobID();
    std::memcpy(generation, g.bytes + 16, 16);
    w.PutLabel(identification, tag::GenerationAUID, generation);
    w.PutTimeStamp(identification, tag::IdentificationDate, now);
    w.PutU16(header, tag::ByteOrder, 0x4D4D);
    w.PutTimeStamp(header, tag::HeaderLastModified, now);
    w.Put(header, tag::Version, {1, 2});
    w.PutU32(header, tag::ObjectModelVersion, 1);
    w.PutRef(header, tag::ContentStorage, storage);
    w.PutRefs(header, tag::IdentificationList, {identification});
    const std::vector<std::uint8_t> bytes = w.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

// The absolute form of a track file's path.
std::string AbsolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

// The layer's AAF of a clip being written: its track files by full path.
std::string AafBytes(const Instance& in)
{
    std::vector<ClipTrack> tracks;
    for (const auto& w : in.writers)
        tracks.push_back({w->kind, w->index, AbsolutePath(w->path), w->written,
                          ClipPackageId(in.idFirst, in.idSecond, PackageRole::File, TrackNumber(w->kind, w->index))});
    return ClipAaf(OpenedProperties(in.properties), NameOf(in.mediaBase), tracks, in.frameRate, in.frequency,
                   ClipPackageId(in.idFirst, in.idSecond, PackageRole::Material, 0));
}

// The first source clip of a slot's segment (the segment itself, or the
// first component of its sequence).
aafsdk::IAAFObjectPtr FirstClip(const aafsdk::IAAFObjectPtr& segment)
{
    using aafsdk::AafInterface;
    aafsdk::IAAFObjectPtr clip, component;
    if (segment->QueryInterface(AafInterface::SourceClip, &clip) == aafsdk::AAF_S_OK)
        return clip;
    std::uint32_t count = 0;
    if (segment->Offers(AafInterface::Sequence) && !aafsdk::AafFailed(segment->CountComponents(&count)) && count > 0 &&
        !aafsdk::AafFailed(segment->GetComponentAt(0, &component)) &&
        component->QueryInterface(AafInterface::SourceClip, &clip) == aafsdk::AAF_S_OK)
        return clip;
    return nullptr;
}

// Reads the clip's AAF: the properties text of the master mob's comment
// and per picture or sound slot the track file behind it.
int ReadClipAaf(const std::vector<unsigned char>& bytes, Instance& in)
{
    using namespace aafsdk;
    IAAFFilePtr file;
    IAAFHeaderPtr header;
    std::vector<IAAFObjectPtr> masters;
    if (AafFailed(AAFFileOpenMemory(bytes.data(), bytes.size(), &file)) || AafFailed(file->GetHeader(&header)) ||
        AafFailed(header->GetMobs(kAAFMasterMob, &masters)) || masters.empty())
        return AMT_ERR_FORMAT;
    const IAAFObjectPtr& master = masters.front();
    std::vector<std::pair<std::wstring, std::wstring>> comments;
    if (AafFailed(master->GetComments(&comments)))
        return AMT_ERR_FORMAT;
    bool haveProperties = false;
    for (const auto& c : comments) {
        if (c.first == kPropertiesComment) {
            in.properties = AafNarrowPath(c.second);
            haveProperties = true;
            break;
        }
    }
    std::vector<IAAFObjectPtr> slots;
    if (!haveProperties || AafFailed(master->GetSlots(&slots)))
        return AMT_ERR_FORMAT;
    for (const IAAFObjectPtr& slot : slots) {
        bool picture = false, sound = false;
        std::uint32_t physical = 0;
        IAAFObjectPtr segment, mob, descriptor, locator;
        if (AafFailed(slot->IsPictureKind(&picture)) || AafFailed(slot->IsSoundKind(&sound)) || (!picture && !sound))
            continue;
        if (AafFailed(slot->GetPhysicalNum(&physical)) || AafFailed(slot->GetSegment(&segment)))
            return AMT_ERR_FORMAT;
        const IAAFObjectPtr clip = FirstClip(segment);
        std::uint32_t bytesNeeded = 0;
        if (!clip || AafFailed(clip->ResolveRef(&mob)) || AafFailed(mob->GetEssenceDescriptor(&descriptor)) ||
            AafFailed(descriptor->GetLocatorAt(0, &locator)) || AafFailed(locator->GetPathBufLen(&bytesNeeded)))
            return AMT_ERR_FORMAT;
        std::vector<wchar_t> path(bytesNeeded / sizeof(wchar_t) + 1, L'\0');
        if (AafFailed(locator->GetPath(path.data(), static_cast<std::uint32_t>(path.size() * sizeof(wchar_t)))))
            return AMT_ERR_FORMAT;
        TrackEntry e;
        e.kind = picture ? 0 : 1;
        e.index = picture ? 0 : static_cast<int>(physical);
        e.file = AafNarrowPath(path.data());
        if ((e.kind == 1 && (e.index < 1 || e.index > 4096)) || e.file.empty())
            return AMT_ERR_FORMAT;
        in.entries.push_back(e);
    }
    return AMT_OK;
}

// Makes the folder of a file and its missing parents.
bool MakeFolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    const std::string folder = path.substr(0, slash);
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        struct stat st;
        if (::stat(part.c_str(), &st) == 0)
            continue;
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}
// A whole file through the media I/O layer; false when a write or the
// close failed.
bool WriteText(const std::string& path, const std::string& text)
{
    return qemos::WriteWholeFile(path, text.data(), text.size()) == 0;
}

}  // namespace

namespace {

// The clip's tracks as the material package of each of its files lists
// them: the track IDs, physical numbers and file packages of the master
// mob of the clip's AAF (ClipAaf), in the order the tracks were made.
bool ListClipTracks(const Instance& in)
{
    std::vector<mxftk::avid_clip_track> tracks;
    for (std::size_t i = 0; i < in.writers.size(); ++i) {
        const WriteTrack& w = *in.writers[i];
        mxftk::avid_clip_track t{};
        t.sound = w.kind == 1;
        t.trackId = static_cast<unsigned>(i + 1);
        t.trackNumber = w.kind == 0 ? 1u : static_cast<unsigned>(w.index);
        const aafsdk::aafMobID_t file =
            ClipPackageId(in.idFirst, in.idSecond, PackageRole::File, TrackNumber(w.kind, w.index));
        std::memcpy(t.filePackage, file.bytes, 32);
        tracks.push_back(t);
    }
    for (const auto& w : in.writers)
        if (!mxftk::SetAvidOpAtomClipTracks(w->file, tracks.data(), static_cast<int>(tracks.size())))
            return false;
    return true;
}

// Gives a track file the clip's identity before its header is written: the
// clip's material package, the track's own file package and low-level source
// package (the UMIDs the AAF names), each package named after the clip and
// its timecode track starting at the clip's start timecode.
bool StampTrackFile(const Instance& in, const WriteTrack& w)
{
    const int track = TrackNumber(w.kind, w.index);
    const aafsdk::aafMobID_t material = ClipPackageId(in.idFirst, in.idSecond, PackageRole::Material, 0);
    const aafsdk::aafMobID_t file = ClipPackageId(in.idFirst, in.idSecond, PackageRole::File, track);
    const aafsdk::aafMobID_t low = ClipPackageId(in.idFirst, in.idSecond, PackageRole::LowLevel, track);
    if (!mxftk::SetAvidOpAtomPackageUmids(w.file, material.bytes, file.bytes, low.bytes))
        return false;
    std::u16string name;
    for (wchar_t c : Wide(NameOf(in.mediaBase))) {
        const std::uint32_t u = static_cast<std::uint32_t>(c);
        if (u >= 0x10000) {
            name.push_back(static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10)));
            name.push_back(static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF)));
        } else {
            name.push_back(static_cast<char16_t>(u));
        }
    }
    const StartTimecode start = StartTimecodeOf(in.properties, in.frameRate);
    int n = 0, d = 1;
    EditRate(in.frameRate, n, d);
    using Getter = bool (mxftk::I_mxf_file::*)(mxftk::I_package_list**);
    for (Getter get : {&mxftk::I_mxf_file::get_material_packages, &mxftk::I_mxf_file::get_top_level_source_packages,
                       &mxftk::I_mxf_file::get_low_level_source_packages}) {
        mxftk::I_package_list* list = nullptr;
        if (!(w.file->*get)(&list) || !list)
            return false;
        bool ok = true;
        for (int i = 0; ok && i < list->size(); ++i) {
            mxftk::I_package* package = *list->at(i);
            ok = package->set_material_name(name.c_str(), static_cast<int>((name.size() + 1) * 2));
            mxftk::I_rational* rate = nullptr;
            mxftk::I_timecode_material* timecode = nullptr;
            mxftk::I_timecode* first = nullptr;
            mxftk::I_timecode_component* component = nullptr;
            ok = ok && mxftk::NewRationalInterface(&rate, n, d) &&
                 mxftk::NewTimecodeMaterialInterface(&timecode, 0, rate) &&
                 mxftk::NewTimecodeInterfaceByValue(&first, start.hours, start.minutes, start.seconds, start.frames,
                                                    start.rate, start.drop) &&
                 mxftk::NewTimecodeComponentInterface(&component, first, -1) && timecode->append_component(component);
            if (ok)
                component = nullptr;  // the material holds it
            ok = ok && package->set_timecode(timecode);
            if (ok)
                timecode = nullptr;  // the package holds it
            if (component)
                mxftk::FreeTimecodeComponentInterface(&component);
            if (timecode)
                mxftk::FreeTimecodeMaterialInterface(&timecode);
            if (first)
                mxftk::FreeTimecodeInterface(&first);
            if (rate)
                mxftk::FreeRationalInterface(&rate);
        }
        list->release();
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

int CreateMobIDs(std::uint32_t* first, std::uint32_t* second)
{
    if (const int code = Injected("CreateMobIDs"))
        return code;
    if (!first || !second)
        return AMT_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lock(gIdLock);
    *first = static_cast<std::uint32_t>(gIds());
    *second = static_cast<std::uint32_t>(gIds());
    return AMT_OK;
}

int CreateAmtFile(AmtSession* session, const char* path, const char* destinationProperties, const char*,
                  std::uint32_t first, std::uint32_t second)
{
    if (const int code = Injected("CreateAmtFile"))
        return code;
    if (!session || !path || !*path || !destinationProperties || !*destinationProperties)
        return AMT_ERR_ARGUMENT;
    if (session->amt_instance)
        return AMT_ERR_BUSY;
    const std::string base = UnixPath(path);
    return StartWriting(session, destinationProperties, base, base + ".AAF", first, second);
}

int CreateAmtInterplayClip(AmtSession* session, const char* aafFolder, const char* destinationProperties,
                           const char*, int, int, int, int, int, int, const char* mediaFolder, int)
{
    if (const int code = Injected("CreateAmtInterplayClip"))
        return code;
    if (!session || !aafFolder || !*aafFolder || !destinationProperties || !*destinationProperties || !mediaFolder ||
        !*mediaFolder)
        return AMT_ERR_ARGUMENT;
    if (session->amt_instance)
        return AMT_ERR_BUSY;
    std::string clipFolder = UnixPath(aafFolder);
    while (clipFolder.size() > 1 && clipFolder.back() == '/')
        clipFolder.pop_back();
    std::string media = UnixPath(mediaFolder);
    if (media.back() != '/')
        media += '/';
    const std::string name = NameOf(clipFolder);
    // A shared-storage clip is given no identifiers: the layer makes its own.
    return StartWriting(session, destinationProperties, media + name, clipFolder + "/" + name + ".AAF", 0, 0);
}

int CreateAmtTrack(AmtSession* session, int kind, int index)
{
    if (const int code = Injected("CreateAmtTrack"))
        return code;
    Instance* in = InstanceOf(session);
    if (!in || !in->writing)
        return AMT_ERR_NO_SESSION;
    if ((kind != 0 && kind != 1) || (kind == 0 && index != 0) || (kind == 1 && (index < 1 || index > 64)))
        return AMT_ERR_ARGUMENT;
    for (const auto& w : in->writers)
        if (w->kind == kind && w->index == index)
            return AMT_ERR_BUSY;
    auto w = std::make_unique<WriteTrack>();
    w->kind = kind;
    w->index = index;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, kind == 0 ? ".V%02d.mxf" : ".A%02d.mxf", kind == 0 ? 1 : index);
    w->path = in->mediaBase + suffix;
    w->task.sound = kind == 1;
    if (w->task.sound) {
        const int bits = static_cast<int>(ValueAfter(in->properties, "<audioBits>"));
        w->task.code = mxftk::essence_bwf;
        w->task.set_sound_format(in->frequency > 0 ? static_cast<int>(in->frequency) : 48000,
                                 bits == 16 ? 16 : 24, 1);
    } else {
        w->task.code = PictureEssence(in->properties);
    }
    // The kit is started once for the process; a second start succeeds.
    if (!mxftk::InitMXF_TK2("."))
        return AMT_ERR_OPEN;
    if (!mxftk::NewAvidOpAtomFileInterface(&w->file, {w->path.c_str(), 0}) || !w->file)
        return AMT_ERR_OPEN;
    int n = 0, d = 1;
    EditRate(in->frameRate, n, d);
    mxftk::I_rational* rate = nullptr;
    if (!mxftk::NewRationalInterface(&rate, n, d) || !rate)
        return AMT_ERR_OPEN;
    const bool made = mxftk::NewStreamMaterialInterface(&w->material, &w->task, mxftk::material_op_atom, rate, 0);
    mxftk::FreeRationalInterface(&rate);
    if (!made || !w->material)
        return AMT_ERR_OPEN;
    if (!w->file->set_material(w->material)) {
        delete w->material;
        w->material = nullptr;
        return AMT_ERR_OPEN;
    }
    if (!StampTrackFile(*in, *w))
        return AMT_ERR_OPEN;
    if (!w->file->flush())
        return AMT_ERR_IO;
    in->writers.push_back(std::move(w));
    // Every file of the clip lists the clip's tracks so far in its material
    // package (the headers go out with the first essence, after the clip's
    // tracks are made): one master clip, whichever of its files an editor
    // links first.
    return ListClipTracks(*in) ? AMT_OK : AMT_ERR_OPEN;
}

int WriteAmtTrackSample(AmtSession* session, int track, const unsigned char* data, std::int32_t size)
{
    if (const int code = Injected("WriteAmtTrackSample"))
        return code;
    Instance* in = InstanceOf(session);
    if (!in || !in->writing)
        return AMT_ERR_NO_SESSION;
    if (!data || size <= 0)
        return AMT_ERR_ARGUMENT;
    for (const auto& w : in->writers) {
        if (TrackNumber(w->kind, w->index) != track)
            continue;
        // The kit takes an element once its queue has room: wait for the
        // flush thread, but not for ever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const int taken = w->material->write(0, data, size);
            if (taken == size)
                break;
            if (taken < 0 || std::chrono::steady_clock::now() > deadline)
                return AMT_ERR_IO;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ++w->written;
        return AMT_OK;
    }
    return AMT_ERR_TRACK;
}

int GetUpdatedAaf(AmtSession* session, std::int32_t* size, unsigned char** data, int)
{
    if (const int code = Injected("GetUpdatedAaf"))
        return code;
    Instance* in = InstanceOf(session);
    if (!in || !in->writing)
        return AMT_ERR_NO_SESSION;
    if (!size || !data)
        return AMT_ERR_ARGUMENT;
    const std::string bytes = AafBytes(*in);
    if (bytes.empty())
        return AMT_ERR_IO;
    in->aaf.assign(bytes.begin(), bytes.end());
    *size = static_cast<std::int32_t>(in->aaf.size());
    *data = in->aaf.data();
    return AMT_OK;
}

namespace amt {

void AmtSetInterplayFolder(const char* folder)
{
    std::lock_guard<std::mutex> lock(gStateLock);
    gInterplayFolder = folder ? folder : "";
}

void AmtInjectFailure(const char* call, int code, int count)
{
    std::lock_guard<std::mutex> lock(gStateLock);
    if (!call || !*call) {
        gInjections.clear();
        return;
    }
    gInjections[call] = Injection{code, count};
}

AmtCallCounts AmtCalls()
{
    std::lock_guard<std::mutex> lock(gStateLock);
    return gCalls;
}

void AmtResetCalls()
{
    std::lock_guard<std::mutex> lock(gStateLock);
    gCalls = AmtCallCounts();
}

std::string AafText(const char* properties, const AafTrack* tracks, int count)
{
    std::vector<ClipTrack> entries;
    for (int i = 0; i < count; ++i) {
        if (!tracks[i].file)
            return std::string();
        entries.push_back({tracks[i].kind, tracks[i].index, tracks[i].file, 0, aafsdk::AafNewMobID()});
    }
    const std::string text = properties ? properties : "";
    double rate = ValueAfter(text, "<framesPerSecond>");
    return ClipAaf(text, "clip", entries, rate > 0 ? rate : 25, ValueAfter(text, "<audioBitRate>"),
                   aafsdk::AafNewMobID());
}

bool WriteAaf(const char* path, const char* properties, const AafTrack* tracks, int count)
{
    if (!path || !properties || (count > 0 && !tracks))
        return false;
    for (int i = 0; i < count; ++i)
        if (!tracks[i].file)
            return false;
    const std::string out = AafText(properties, tracks, count);
    if (out.empty())
        return false;
    return WriteText(UnixPath(path), out);
}

}  // namespace amt
