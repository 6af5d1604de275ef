// Lists of the engine (rasters, dropped frames, file formats), path checks,
// frame sizes and clip scans of the engine client. Each answer arrives as one
// option line per list entry.
#include "omek/client/OmekClient.h"

#include "omek/io/FileFormatCapability.h"
#include "omek/io/OmekFileFormat.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#define CLIENT_PATH "vrel/omek/omek_client: "

namespace {

void MissingKey(int line, const char* method, const char* key)
{
    GlobalOmekLog.Logf(OmekLogError, line, CLIENT_PATH "OmekClient::%s - OmekOption( \"%s\" ) failed", method, key);
}

// A quoted or plain text value decoded from its escapes; false (logged) when
// the key is missing or the value cannot be decoded.
bool DecodedText(const char* method, const char* key, char* out, int size, const char* options)
{
    char raw[4096];
    const int rawSize = size < static_cast<int>(sizeof raw) ? size : static_cast<int>(sizeof raw);
    if (!OmekOption(key, raw, rawSize, options)) {
        MissingKey(__LINE__, method, key);
        return false;
    }
    if (!QemCore::FromTrigraph(out, static_cast<size_t>(size), raw, std::strlen(raw))) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, CLIENT_PATH "OmekClient::%s - QemCore::FromTrigraph( \"%s\" ) failed",
                           method, key);
        return false;
    }
    return true;
}

// A pending record of the file format list, made into an OmekFileFormat
// once its capability lines have been read.
struct PendingFormat {
    ~PendingFormat() { Clear(); }
    void Clear()
    {
        delete[] name;
        name = nullptr;
        delete[] pixels;
        pixels = nullptr;
        pixelCount = 0;
        if (extensions) {
            for (char** text = extensions; *text; ++text)
                delete[] * text;
            delete[] extensions;
            extensions = nullptr;
        }
        delete capability;
        capability = nullptr;
    }
    bool Complete() const { return name && capability && (pixels || flags[1]); }

    char* name = nullptr;
    int* pixels = nullptr;
    int pixelCount = 0;
    char** extensions = nullptr;
    Omek::FileFormatCapabilityGeneric* capability = nullptr;
    // video, audio, container, aiv, read, write, record, display,
    // hwsupport, hwfinalize, broadcast
    bool flags[11] = {};
};

const char* const kFormatFlags[11] = {"video",  "audio",   "container", "aiv",        "read",     "write",
                                      "record", "display", "hwsupport", "hwfinalize", "broadcast"};

}  // namespace

// --- Rasters and dropped frames --------------------------------------------------

bool OmekClient::GetRasterList(QemCore::RasterList& list)
{
    list.rasters.clear();
    char line[4096];
    bool error = false;
    bool added = false;
    bool duallink = false;  // carried over from the previous raster of the reply
    const auto parse = [&](char* chunk, int, bool) {
        char texts[3][1024];
        const char* const textKeys[3] = {"name", "group", "description"};
        for (int i = 0; i < 3; ++i)
            if (!DecodedText("GetRasterList", textKeys[i], texts[i], sizeof texts[i], chunk))
                return Chunk::Stop;
        int ints[3];
        const char* const intKeys[3] = {"index", "width", "height"};
        for (int i = 0; i < 3; ++i) {
            if (!OmekOption(intKeys[i], ints[i], chunk)) {
                MissingKey(__LINE__, "GetRasterList", intKeys[i]);
                return Chunk::Stop;
            }
        }
        double doubles[3];
        const char* const doubleKeys[3] = {"paspect", "fps", "sps"};
        for (int i = 0; i < 3; ++i) {
            if (!OmekOption(doubleKeys[i], doubles[i], chunk)) {
                MissingKey(__LINE__, "GetRasterList", doubleKeys[i]);
                return Chunk::Stop;
            }
        }
        int modes[3];
        const char* const modeKeys[3] = {"fmode", "fdominance", "type"};
        for (int i = 0; i < 3; ++i) {
            if (!OmekOption(modeKeys[i], modes[i], chunk)) {
                MissingKey(__LINE__, "GetRasterList", modeKeys[i]);
                return Chunk::Stop;
            }
        }
        bool flags[7];
        const char* const flagKeys[7] = {"processing", "yuvonly_display", "yuvonly_record", "overlay",
                                         "allowed",    "dvi",             "dvirec"};
        for (int i = 0; i < 7; ++i) {
            if (!OmekOption(flagKeys[i], flags[i], chunk)) {
                MissingKey(__LINE__, "GetRasterList", flagKeys[i]);
                return Chunk::Stop;
            }
        }
        if (!OmekOption("duallink", duallink, chunk))
            MissingKey(__LINE__, "GetRasterList", "duallink");
        const QemCore::Raster raster(texts[0], texts[1], texts[2], ints[0], ints[1], ints[2], doubles[0], doubles[1],
                                     doubles[2], modes[0], modes[1], modes[2], flags[0], flags[1], flags[2], flags[3],
                                     flags[4], flags[5], flags[6], duallink);
        list.Add(raster);  // a second raster of the same index is dropped
        added = true;
        return Chunk::Continue;
    };
    const bool done = Exchange("GetRasterList", "#COMMAND=getrasterlist", 22, line, sizeof line, parse, error);
    if (!done || !added || error) {
        list.rasters.clear();
        return false;
    }
    return true;
}

bool OmekClient::GetDropList(std::list<Omek::OmekLogMsgFiFo>& list)
{
    list.clear();
    char line[4096];
    bool error = false;
    bool added = false;
    const auto parse = [&](char* chunk, int, bool) {
        int type, value;
        double elapsed;
        std::int64_t sequence;
        char message[4096];
        if (!OmekOption("type", type, chunk)) {
            MissingKey(__LINE__, "GetDropList", "type");
            return Chunk::Stop;
        }
        if (!OmekOption("value", value, chunk)) {
            MissingKey(__LINE__, "GetDropList", "value");
            return Chunk::Stop;
        }
        if (!DecodedText("GetDropList", "msg", message, sizeof message, chunk))
            return Chunk::Stop;
        if (!OmekOption("elapsed", elapsed, chunk)) {
            MissingKey(__LINE__, "GetDropList", "elapsed");
            return Chunk::Stop;
        }
        if (!OmekOption("seqnum", sequence, chunk)) {
            MissingKey(__LINE__, "GetDropList", "seqnum");
            return Chunk::Stop;
        }
        list.emplace_back(type, value, message, elapsed, sequence);
        added = true;
        return Chunk::Continue;
    };
    const bool done = Exchange("GetDropList", "#COMMAND=getdroplist", 20, line, sizeof line, parse, error);
    return done && added && !error;
}

// --- File formats -------------------------------------------------------------------

std::size_t OmekClient::GetFileFormatCount() const
{
    return mFileFormatsLoaded ? mFileFormats.size() : 0;
}

std::vector<std::shared_ptr<OmekFileFormat>> OmekClient::GetFileFormatEntries()
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    if (!mFileFormatsLoaded)
        return {};
    return mFileFormats;
}

bool OmekClient::GetFileFormatList(bool force)
{
    if (mFileFormatsLoaded && !force)
        return true;
    Cycle cycle(*this, "GetFileFormatList");
    if (mFileFormatsLoaded && !force)
        return true;  // another thread loaded it meanwhile
    mFileFormats.clear();
    // Marked loaded only by a complete load: a failed one is asked again.
    mFileFormatsLoaded = false;

    static const char kRequest[] = "#COMMAND=getfileformatlist caps=1,ext_meta=1";
    if (!Write(kRequest, sizeof kRequest - 1)) {
        LogCondition(__LINE__, "GetFileFormatList", "Cannot send getfileformatlist command!");
        return cycle.Finish(false);
    }

    PendingFormat pending;
    bool failed = false;
    const auto fail = [&](int line, const char* condition) {
        LogCondition(line, "GetFileFormatList", condition);
        failed = true;
    };
    const auto commit = [&] {
        if (!pending.Complete()) {
            pending.Clear();  // a format without video pixels and without audio is not kept
            return;
        }
        const bool* f = pending.flags;
        OmekFileFormat* record = new (std::nothrow) OmekFileFormat(
            pending.name, nullptr, nullptr, nullptr, nullptr, const_cast<const char**>(pending.extensions),
            pending.pixels, pending.pixelCount, true, true, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9],
            f[10], pending.capability);
        if (!record) {
            fail(__LINE__, "new OmekFileFormat failed");
            pending.Clear();
            return;
        }
        // The record owns the parts now.
        pending.name = nullptr;
        pending.pixels = nullptr;
        pending.pixelCount = 0;
        pending.extensions = nullptr;
        pending.capability = nullptr;
        try {
            mFileFormats.emplace_back(record);
        } catch (const std::bad_alloc&) {
            fail(__LINE__, "out of memory");
        }
    };
    const auto startFormat = [&](const char* text) {
        char name[256];
        if (!OmekOption("name", name, sizeof name, text)) {
            fail(__LINE__, "OmekOption( \"name\" ) failed");
            return;
        }
        for (int i = 0; i < 11; ++i) {
            if (!OmekOption(kFormatFlags[i], pending.flags[i], text)) {
                GlobalOmekLog.Logf(OmekLogError, __LINE__,
                                   CLIENT_PATH "OmekClient::GetFileFormatList - OmekOption( \"%s\" ) failed",
                                   kFormatFlags[i]);
                failed = true;
                return;
            }
        }
        if (pending.flags[0]) {
            int pixels[256];
            int count = 0;
            if (!OmekOption("pixel", count, pixels, 256, text) || count < 1 || count > 256) {
                fail(__LINE__, "OmekOption( \"pixel\" ) failed");
                return;
            }
            pending.pixels = new (std::nothrow) int[static_cast<size_t>(count)];
            if (!pending.pixels) {
                fail(__LINE__, "new int[] failed");
                return;
            }
            for (int i = 0; i < count; ++i)
                pending.pixels[i] = std::clamp(pixels[i], 0, 207);
            pending.pixelCount = count;
        }
        if (!OmekOption("fileexts", pending.extensions, text))
            GlobalOmekLog.Log(OmekLogError, __LINE__,
                              CLIENT_PATH "OmekClient::GetFileFormatList - OmekOption( \"fileexts\" ) failed");
        const size_t nameLength = std::strlen(name);
        pending.name = new (std::nothrow) char[nameLength + 1];
        pending.capability = Omek::FileFormatCapabilityGeneric::New(name);
        if (!pending.name || !pending.capability) {
            fail(__LINE__, "out of memory");
            return;
        }
        std::memcpy(pending.name, name, nameLength + 1);
    };

    char line[4095];
    bool more = true;
    bool error = false;
    while (more) {
        int filled = 0;
        if (!GetResponse(line, sizeof line, filled, more, error)) {
            fail(__LINE__, "GetResponse() failed");
            SkipResponse(line, sizeof line, more, error);
            break;
        }
        if (error || failed)
            continue;  // the rest of the reply is read and dropped
        if (filled >= 5 && std::strncmp(line, "cap ", 4) == 0) {
            if (pending.capability)
                pending.capability->ParseCapLine(line + 4);
        } else if (filled >= 10 && std::strncmp(line, "ext_meta ", 9) == 0) {
            if (pending.capability)
                pending.capability->ParseExtMeta(line + 9);
        } else {
            commit();
            if (filled > 0 && !failed)
                startFormat(line);
        }
    }
    // The end marker may stand on the last capability line: the pending
    // format is complete there too.
    if (!failed && !error)
        commit();
    if (error)
        fail(__LINE__, "server said @ERROR@");
    if (failed) {
        pending.Clear();
        mFileFormats.clear();
        return cycle.Finish(false);
    }
    mFileFormatsLoaded = true;
    return cycle.Finish(true);
}

bool OmekClient::GetFileFormatAtIndex(unsigned index, OmekFileFormat*& record)
{
    record = nullptr;
    if (!GetFileFormatList(false)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          CLIENT_PATH "OmekClient::GetFileFormatAtIndex() - !GetFileFormatList()");
        return false;
    }
    if (index >= mFileFormats.size())
        return false;
    record = mFileFormats[index].get();
    return true;
}

// --- Path checks, frame sizes and clip scans -----------------------------------------

bool OmekClient::CheckPath(bool& exists, bool& created, bool& writable, std::int64_t& used, std::int64_t& free,
                           const char* path, bool folder, bool create, bool size, const char* fileFormat,
                           const char* options)
{
    exists = created = false;
    writable = true;
    used = free = -1;
    if (!path) {
        LogCondition(__LINE__, "CheckPath", "!pPath");
        return false;
    }
    if (fileFormat && !PlainText("CheckPath", "file format name", fileFormat))
        return false;
    char line[4097];
    int n = std::snprintf(line, sizeof line, "#COMMAND=check create=%d,size=%d", create ? 1 : 0, size ? 1 : 0);
    if (fileFormat)
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), ",fileformat=%s", fileFormat);
    if (n < static_cast<int>(sizeof line))
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), ",%s=\"", folder ? "folder" : "file");
    if (n >= 4096 ||
        !QemCore::ToTrigraph(line + n, 4096 - static_cast<size_t>(n) - 1, path, std::strlen(path))) {
        LogCondition(__LINE__, "CheckPath",
                     "!QemCore::ToTrigraph( line + n, sizeof( line ) - n - 1, pPath, strlen( pPath ) )");
        return false;
    }
    n = static_cast<int>(std::strlen(line));
    line[n++] = '"';
    line[n] = '\0';
    if (options && *options) {
        const size_t optionLength = std::strlen(options);
        if (sizeof line < static_cast<size_t>(n) + 1 + 1 + optionLength) {
            LogCondition(__LINE__, "CheckPath", "sizeof( line ) < n + 1 + 1 + option_length");
            return false;
        }
        if (options[0] != ',')
            line[n++] = ',';
        std::memcpy(line + n, options, optionLength + 1);
        n += static_cast<int>(optionLength);
    }
    bool error = false;
    bool found = false;
    const auto parse = [&](char* chunk, int, bool) {
        if (OmekOption("exists", exists, chunk))
            found = true;
        else
            LogCondition(__LINE__, "CheckPath", "OmekOption(exists) failed");
        OmekOption("created", created, chunk);
        OmekOption("writable", writable, chunk);
        OmekOption("used", used, chunk);
        OmekOption("free", free, chunk);
        return Chunk::Continue;
    };
    if (!Exchange("CheckPath", line, n, line, sizeof line, parse, error) || !found || error)
        return false;
    // Figures whose sum does not fit 64 bits are no volume's (callers add
    // them up): the sizes are unknown.
    std::int64_t total = 0;
    if (__builtin_add_overflow(used, free, &total)) {
        LogCondition(__LINE__, "CheckPath", "used + free beyond 64 bits");
        used = free = -1;
    }
    return true;
}

bool OmekClient::CheckFolder(bool& exists, bool& created, bool& writable, const char* path, bool create,
                             const char* fileFormat, const char* options)
{
    std::int64_t used, free;
    return CheckPath(exists, created, writable, used, free, path, true, create, false, fileFormat, options);
}

bool OmekClient::CheckFileSize(std::int64_t& size, const char* path, const char* fileFormat, const char* options)
{
    bool exists, created, writable;
    std::int64_t free;
    return CheckPath(exists, created, writable, size, free, path, false, false, true, fileFormat, options) &&
           exists && size >= 0;
}

bool OmekClient::CheckVolumeSize(std::int64_t& used, std::int64_t& free, const char* path, const char* fileFormat,
                                 const char* options)
{
    bool exists, created, writable;
    return CheckPath(exists, created, writable, used, free, path, true, false, true, fileFormat, options) &&
           exists && used + free > 0;
}

std::uint32_t OmekClient::GetFrameDiskSize(const char* type, int width, int height, const char* options)
{
    if (!type || !*type) {
        LogCondition(__LINE__, "GetFrameDiskSize", "!pType || !*pType");
        return 0;
    }
    if (width <= 0 || height <= 0) {
        LogCondition(__LINE__, "GetFrameDiskSize", "width <= 0 || height <= 0");
        return 0;
    }
    if (!PlainText("GetFrameDiskSize", "frame type", type))
        return 0;
    if (std::strlen(type) + (options ? std::strlen(options) : 0) + 128 >= 4097) {
        LogCondition(__LINE__, "GetFrameDiskSize", "buffer overflow");
        return 0;
    }
    char line[4097];
    const int n = options ? std::snprintf(line, sizeof line, "#COMMAND=getframedisksize type=%s,x=%d,y=%d,%s", type,
                                          width, height, options)
                          : std::snprintf(line, sizeof line, "#COMMAND=getframedisksize type=%s,x=%d,y=%d", type,
                                          width, height);
    if (n < 0 || n + 1 > 4096) {
        LogCondition(__LINE__, "GetFrameDiskSize", "buffer overflow");
        return 0;
    }
    bool error = false;
    bool sized = false;
    unsigned long size = 0;
    const auto parse = [&](char* chunk, int, bool) {
        sized = std::sscanf(chunk, "%lu", &size) == 1;
        return Chunk::Continue;
    };
    if (!Exchange("GetFrameDiskSize", line, n, line, sizeof line, parse, error) || !sized || error)
        return 0;
    return static_cast<std::uint32_t>(size);
}

bool OmekClient::ScanClip(const char* name, const char* options, std::string& reply)
{
    if (!name) {
        LogCondition(__LINE__, "ScanClip", "!pName");
        return false;
    }
    if (std::strlen(name) > 4064) {
        LogCondition(__LINE__, "ScanClip", "pName string too long");
        return false;
    }
    std::string request = "#COMMAND=scanclip name=";
    std::string escaped;
    if (!QemCore::ToTrigraph(escaped, name, std::strlen(name))) {
        LogCondition(__LINE__, "ScanClip", "QemCore::ToTrigraph() failed");
        return false;
    }
    request += escaped;
    if (options) {
        request += ',';
        request += options;
    }
    if (request.size() >= 4096) {
        LogCondition(__LINE__, "ScanClip", "request does not fit the line buffer");
        return false;
    }
    reply.clear();
    char line[4096];
    bool error = false;
    bool exists = false;
    const auto parse = [&](char* chunk, int length, bool) {
        reply.append(chunk, static_cast<size_t>(length));
        bool value;
        if (OmekOption("exists", value, chunk))
            exists = value;
        return Chunk::Continue;
    };
    return Exchange("ScanClip", request.c_str(), static_cast<int>(request.size()), line, sizeof line, parse,
                    error) &&
           exists && !error;
}
