#include "platform/sdk/amt/amt.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

const unsigned char kPropertiesKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01,
                                          0x0e, 0x7f, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00};
const unsigned char kTrackKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01,
                                     0x0e, 0x7f, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00};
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
    std::FILE* file = nullptr;
    std::vector<Element> elements;
    std::uint32_t unitBytes = 0;  // index table's edit-unit byte count
    double indexRate = 0;
    ~MediaFile()
    {
        if (file)
            std::fclose(file);
    }
};

struct TrackEntry {
    int kind = 0;
    int index = 0;
    std::string file;
};

struct Instance {
    std::string properties;
    std::string folder;
    std::vector<TrackEntry> entries;
    std::map<int, std::unique_ptr<MediaFile>> open;  // by track number
    std::vector<unsigned char> sample;
    double frameRate = 0;
    double frequency = 0;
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
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    bool ok = size >= 0 && size <= kMaxAafBytes;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok;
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
    media.file = std::fopen(path.c_str(), "rb");
    if (!media.file)
        return AMT_ERR_OPEN;
    std::fseek(media.file, 0, SEEK_END);
    const std::int64_t size = ftello(media.file);
    std::int64_t pos = 0;
    while (pos + 17 <= size) {
        unsigned char head[25];
        if (fseeko(media.file, pos, SEEK_SET) != 0)
            return AMT_ERR_IO;
        const std::size_t got = std::fread(head, 1, sizeof head, media.file);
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
        } else if (IsIndexKey(head) && len < 65536) {
            std::vector<unsigned char> v(static_cast<std::size_t>(len));
            if (fseeko(media.file, value, SEEK_SET) != 0 || std::fread(v.data(), 1, v.size(), media.file) != v.size())
                return AMT_ERR_IO;
            ParseIndex(v, media);
        }
        pos = value + len;
    }
    if (media.elements.empty())
        return AMT_ERR_FORMAT;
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
        return 1;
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
        out = all;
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

int OpenAafFile(AmtSession* session, const std::string& path)
{
    std::vector<unsigned char> bytes;
    if (!ReadAll(path, bytes))
        return AMT_ERR_OPEN;
    auto in = std::make_unique<Instance>();
    const std::size_t slash = path.find_last_of('/');
    in->folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    bool haveProperties = false;
    std::size_t pos = 0;
    while (pos + 17 <= bytes.size()) {
        std::size_t used = 0;
        const std::int64_t len = Ber(&bytes[pos + 16], bytes.size() - pos - 16, &used);
        if (len < 0 || static_cast<std::uint64_t>(len) > bytes.size() - pos - 16 - used)
            return AMT_ERR_FORMAT;
        const unsigned char* key = &bytes[pos];
        const unsigned char* value = &bytes[pos + 16 + used];
        if (std::memcmp(key, kPropertiesKey, 16) == 0) {
            in->properties.assign(reinterpret_cast<const char*>(value), static_cast<std::size_t>(len));
            haveProperties = true;
        } else if (std::memcmp(key, kTrackKey, 16) == 0) {
            if (len < 6)
                return AMT_ERR_FORMAT;
            TrackEntry e;
            e.kind = value[0];
            e.index = static_cast<int>(Be32(value + 1));
            e.file.assign(reinterpret_cast<const char*>(value + 5), static_cast<std::size_t>(len - 5));
            if ((e.kind != 0 && e.kind != 1) || e.index < 0 || e.index > 4096 || e.file.empty())
                return AMT_ERR_FORMAT;
            in->entries.push_back(e);
        }
        pos += 16 + used + static_cast<std::size_t>(len);
    }
    if (!haveProperties)
        return AMT_ERR_FORMAT;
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
        std::string path = UnixPath(e.file.c_str());
        if (path[0] != '/')
            path = in->folder + path;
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
    std::FILE* f = it->second->file;
    if (fseeko(f, span.offset, SEEK_SET) != 0 || std::fread(in->sample.data(), 1, in->sample.size(), f) != in->sample.size())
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
    return in->open.erase(track) ? AMT_OK : AMT_ERR_TRACK;
}

int CloseAmtFile(AmtSession* session)
{
    if (const int code = Injected("CloseAmtFile"))
        return code;
    Instance* in = InstanceOf(session);
    if (!in)
        return AMT_ERR_NO_SESSION;
    delete in;
    session->amt_instance = nullptr;
    session->media_properties = nullptr;
    return AMT_OK;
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

int CreateMobIDs(AmtSession*, unsigned char*, unsigned char*)
{
    return AMT_ERR_NOT_AVAILABLE;
}

int CreateAmtFile(AmtSession*, const char*, const char*, const char*, const unsigned char*, const unsigned char*)
{
    return AMT_ERR_NOT_AVAILABLE;
}

int CreateAmtInterplayClip(AmtSession*, const char*, const char*, const char*, const char*, int, int, int, int, int,
                           int)
{
    return AMT_ERR_NOT_AVAILABLE;
}

int CreateAmtTrack(AmtSession*, int, int)
{
    return AMT_ERR_NOT_AVAILABLE;
}

int WriteAmtTrackSample(AmtSession*, int, const unsigned char*, std::int32_t)
{
    return AMT_ERR_NOT_AVAILABLE;
}

int GetUpdatedAaf(AmtSession*, unsigned char**, std::int64_t*)
{
    return AMT_ERR_NOT_AVAILABLE;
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

namespace {
void PutKlv(std::string& out, const unsigned char* key, const std::string& value)
{
    out.append(reinterpret_cast<const char*>(key), 16);
    out.push_back(static_cast<char>(0x84));
    const std::uint32_t n = static_cast<std::uint32_t>(value.size());
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<char>((n >> s) & 0xff));
    out += value;
}
}  // namespace

bool WriteAaf(const char* path, const char* properties, const AafTrack* tracks, int count)
{
    if (!path || !properties || (count > 0 && !tracks))
        return false;
    std::string out;
    PutKlv(out, kPropertiesKey, properties);
    for (int i = 0; i < count; ++i) {
        if (!tracks[i].file)
            return false;
        std::string v;
        v.push_back(static_cast<char>(tracks[i].kind));
        for (int s = 24; s >= 0; s -= 8)
            v.push_back(static_cast<char>((static_cast<std::uint32_t>(tracks[i].index) >> s) & 0xff));
        v += tracks[i].file;
        PutKlv(out, kTrackKey, v);
    }
    std::FILE* f = std::fopen(UnixPath(path).c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace amt
