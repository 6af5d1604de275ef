// bc::OmekConnection: the operations over the engine client that do more
// than call it, grouped by what they add: answer parsing, argument checks,
// raw VTR command blocks and the slave commands, path and file checks with
// their logging, text conversions and renamed operations; and the plain
// forwards of the engine client's own operations.
#include "broadcast/lib/engine/OmekAnswer.h"
#include "broadcast/lib/engine/OmekConnection.h"
#include "broadcast/lib/engine/OmekConnectionLog.h"
#include "omek/client/OmekClient.h"
#include "omek/client/OmekTlParameters.h"
#include "omek/io/omek_io.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace bc {

namespace {

// Answers of the wrappers are read into this many bytes.
constexpr int kAnswerSize = 128;
// Bytes of a raw VTR reply.
constexpr int kRawReplySize = 18;

// Stores the low 32 bits of value at out, lowest byte first, so out must have room for four bytes.
// The conversion to unsigned works modulo 2^32: 100 becomes 64 00 00 00 in hex and -1 becomes FF
// FF FF FF. The slave commands use it to put 64-bit frame numbers into their data blocks.
void PutLittleEndian32(unsigned char* out, std::int64_t value)
{
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v >> 16);
    out[3] = static_cast<unsigned char>(v >> 24);
}

// Null for an empty text: the engine client then leaves its part out.
const char* OrNull(const QByteArray& text)
{
    // The pointer belongs to the text and is valid only while that text lives unchanged. Callers
    // therefore keep the converted text in a local variable until the client call has returned.
    return text.isEmpty() ? nullptr : text.constData();
}

const char* OrNull(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

// ---- Queries whose answers are parsed ----------------------------------------------
// The engine's answer is read into the caller's values: a number after its
// key, fixed-size timecode and status fields, 64-bit counters; an answer
// that does not parse is a failure (and logged where the engine gave one).

bool OmekConnection::QueryValue(const char* operation, const QString& text, const char* key, int& value,
                                bool* answered)
{
    // Cleared before the first check, so a missing connection and a failed query both report that
    // no answer came. A false result with answered set to true means that an answer arrived but
    // did not parse.
    if (answered)
        *answered = false;
    if (!IsConnected())
        return false;
    char answer[kAnswerSize] = {};
    if (!mpOmekClient->Query(text.toUtf8().constData(), answer, sizeof answer))
        return false;
    if (answered)
        *answered = true;
    // Parsed into a separate number, so the caller's value stays as it was when the answer is
    // refused.
    std::int32_t parsed = 0;
    if (!ParseAnswerValue(answer, sizeof answer, key, parsed)) {
        // For RS422GetId the line begins with "RS422GetId - unexpected answer to query
        // vtrdevicetype" and then names the key that was looked for. A query that the client
        // itself reports as failed returns earlier and is not logged here.
        const std::string line = std::string(operation) + " - unexpected answer to query " +
                                 text.toStdString() + " (no \"" + key + " <number>\")";
        OMEKCONNECTION_LOG(QemCore::LogError, line.c_str(), "bc::OmekConnection::QueryValue");
        return false;
    }
    value = parsed;
    return true;
}

// Folds the two results of QueryValue into one number. An answer that really holds -1 cannot be
// told from a failure, so callers that need the difference must use QueryValue.
int OmekConnection::QueryInt(const char* operation, const QString& text, const char* key)
{
    int value = -1;
    return QueryValue(operation, text, key, value) ? value : -1;
}

// The status is set to -1 before the connection check, so each failing path leaves it at -1. Only
// a successful client call replaces it.
bool OmekConnection::GetJp2kStatus(int& status)
{
    status = -1;
    if (!IsConnected())
        return false;
    std::int32_t value = -1;
    if (!mpOmekClient->GetJp2kStatus(value))
        return false;
    status = value;
    return true;
}

// An answer such as "devicetype 7" gives 7; no connection, a failed query or an unreadable answer
// gives -1.
int OmekConnection::RS422GetId()
{
    return QueryInt("RS422GetId", QStringLiteral("vtrdevicetype"), "devicetype");
}

bool OmekConnection::GetSlaveRecPreset(int& preset)
{
    preset = -1;
    int value = -1;
    if (!QueryValue("GetSlaveRecPreset", QStringLiteral("vtremulationrecpreset"), "recpreset", value))
        return false;
    preset = value;
    // The answer can parse and still hold -1. That counts as no preset, so a true result comes
    // with a value other than -1.
    return preset != -1;
}

// Only an answer of exactly 1 counts as locked. False therefore covers an unlocked input as well
// as a missing connection and an answer that did not parse.
bool OmekConnection::GetVideoSyncLocked()
{
    int locked = 0;
    return QueryValue("GetVideoSyncLocked", QStringLiteral("videosynclocked"), "locked", locked) && locked == 1;
}

// Either buffer may be null; one that is given must hold 12 bytes, since the whole field is
// copied. A text such as "10:00:00:00" fills it with its 11 characters and the terminating zero.
bool OmekConnection::RS422GetTimecode(char* timecode, char* userData)
{
    if (!IsConnected())
        return false;
    char tc[12] = {}, ub[12] = {};
    const bool result = mpOmekClient->RS422GetTimecode(tc, ub);
    // The copy depends on the text and not on the result: an empty field leaves the caller's
    // buffer as it was, and a text that was filled in is handed over even when the client reports
    // a failure.
    if (timecode && tc[0])
        std::memcpy(timecode, tc, sizeof tc);
    if (userData && ub[0])
        std::memcpy(userData, ub, sizeof ub);
    return result;
}

// Needs room for at least three status words. With a count of 20 the words 0 to 15 are written and
// 16 to 19 keep what they held, so a caller must not take its own count as the number of words
// filled. Timecode and user data follow the 12-byte rule of RS422GetTimecode.
bool OmekConnection::RS422GetStatus(unsigned* status, int count, char* timecode, char* userData)
{
    if (!IsConnected() || !status || count <= 2)
        return false;
    // The engine's status line holds 16 words: they are read into 16 and
    // at most the caller's count of them is copied.
    std::int32_t words[16] = {};
    char tc[12] = {}, ub[12] = {};
    if (!mpOmekClient->RS422GetStatus(words, 16, tc, ub))
        return false;
    const int copy = std::min(count, 16);
    for (int i = 0; i < copy; ++i)
        status[i] = static_cast<unsigned>(words[i]);
    if (timecode && tc[0])
        std::memcpy(timecode, tc, sizeof tc);
    if (userData && ub[0])
        std::memcpy(userData, ub, sizeof ub);
    return true;
}

// The caller's values are written only after the client has succeeded; on failure they keep what
// they held. The 64-bit counters stay 64 bits wide on the way out. The last two numbers read, afd0
// and afd1, are needed for the client call but are not passed on.
bool OmekConnection::GetRecordInfo(long long& a, int& b, int& c, long long& d, int& e, long long& f, int& g)
{
    if (!IsConnected())
        return false;
    std::int64_t v1 = -1, v4 = -1, v6 = -1;
    std::int32_t v2 = -1, v3 = -1, v5 = -1, ooo = -1, afd0 = 0, afd1 = 0;
    if (!mpOmekClient->GetRecordInfo(v1, v2, v3, v4, v5, v6, ooo, afd0, afd1))
        return false;
    a = v1;
    b = v2;
    c = v3;
    d = v4;
    e = v5;
    f = v6;
    g = ooo;
    return true;
}

// Takes the third value of the record info: an answer that starts with "6000000000 2 3" gives 3.
// The other locals start without a value, which is harmless because c is read only after
// GetRecordInfo has filled them all.
int OmekConnection::GetRecordedFrames()
{
    long long a, d, f;
    int b, c, e, g;
    return GetRecordInfo(a, b, c, d, e, f, g) ? c : -1;
}

bool OmekConnection::GetTransWrappingStatus(long long& frame, long long& bytes, bool& running, int& tag,
                                            std::vector<std::int64_t>& drops, std::vector<double>& fullness)
{
    if (!IsConnected())
        return false;
    std::int64_t f = 0, b = 0;
    // Starts as true, so a client call that returns without setting it is reported as a failure.
    bool error = true;
    std::int32_t t = -1;
    const bool result = mpOmekClient->GetTransWrappingStatus(f, b, running, error, t, drops, fullness);
    // Frame, bytes and tag are handed over even when the result is false, so they mean something
    // only together with a true result. Without a connection they are not touched.
    frame = f;
    bytes = b;
    tag = t;
    return result && !error;
}

bool OmekConnection::GetPresentTimecode(int& timecode, int& userData, bool& valid, const char* type)
{
    if (!IsConnected() || !type)
        return false;
    // The caller's present values go in as the starting values, so whatever the client leaves
    // alone comes back unchanged.
    std::int32_t tc = timecode, ub = userData;
    const bool result = mpOmekClient->GetPresentTimecode(tc, ub, valid, type);
    timecode = tc;
    userData = ub;
    return result;
}

bool OmekConnection::GetFileFormatAtIndex(int index, OmekFileFormat** format)
{
    // The negative index has to be refused before the cast below, which would turn -1 into
    // 4294967295. The caller's pointer is written only on success.
    if (!IsConnected() || index < 0 || !format)
        return false;
    OmekFileFormat* record = nullptr;
    if (!mpOmekClient->GetFileFormatAtIndex(static_cast<unsigned>(index), record))
        return false;
    *format = record;
    return true;
}

// Zero stands for every failure, including a size above 2147483647, which an int cannot hold. For
// 1920 by 1080 in uyvy the size is 4147200, two bytes for each pixel.
int OmekConnection::GetFrameDiskSize(const QString& type, int width, int height, const QString& options)
{
    if (!IsConnected())
        return 0;
    const QByteArray o = options.toUtf8();
    const std::uint32_t bytes =
        mpOmekClient->GetFrameDiskSize(type.toUtf8().constData(), width, height, OrNull(o));
    if (bytes > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        OMEKCONNECTION_LOG(QemCore::LogError, "GetFrameDiskSize() - frame size does not fit an int",
                           "bc::OmekConnection::GetFrameDiskSize");
        return 0;
    }
    return static_cast<int>(bytes);
}

// ---- Arguments checked before they are sent ----------------------------------------
// Counts, buffers and texts are checked here first. Timecode and preroll
// texts go to the engine client, which refuses a text holding a separator
// or a line end: it cannot add options or commands.

bool OmekConnection::SetJp2kPrecincts(bool usePrecincts, const unsigned* precincts, unsigned count)
{
    if (!IsConnected())
        return false;
    // The client takes the count as an int. A larger unsigned count would change its value in the
    // cast, so it is refused before anything is sent.
    if (count > static_cast<unsigned>(std::numeric_limits<int>::max()))
        return false;
    return mpOmekClient->Jp2kSetPrecincts(usePrecincts, precincts, static_cast<int>(count));
}

bool OmekConnection::SetJp2kQsteps(unsigned component, const double* qsteps, unsigned count)
{
    if (!IsConnected())
        return false;
    // The same bound as for the precincts, since this count is cast to int as well.
    if (count > static_cast<unsigned>(std::numeric_limits<int>::max()))
        return false;
    return mpOmekClient->Jp2kSetQsteps(static_cast<int>(component), qsteps, static_cast<int>(count));
}

// The checks run from left to right, so a null text never reaches the client. The other timecode
// calls and the preroll call below follow the same order.
bool OmekConnection::RS422Goto(const char* timecode)
{
    return IsConnected() && timecode && mpOmekClient->RS422Goto(timecode);
}

bool OmekConnection::RS422Moveto(const char* timecode)
{
    return IsConnected() && timecode && mpOmekClient->RS422Moveto(timecode);
}

bool OmekConnection::RS422Inpoint(const char* timecode)
{
    return IsConnected() && timecode && mpOmekClient->RS422Inpoint(timecode);
}

bool OmekConnection::RS422Outpoint(const char* timecode)
{
    return IsConnected() && timecode && mpOmekClient->RS422Outpoint(timecode);
}

bool OmekConnection::RS422SetPreroll(const char* preroll)
{
    return IsConnected() && preroll && mpOmekClient->RS422SetPreroll(preroll);
}

bool OmekConnection::GetAudioPeakLevels(double* levels, int& count, int capacity)
{
    // Zeroed before the checks, so a call refused for its connection, buffer or capacity reports
    // no levels instead of an old count.
    count = 0;
    return IsConnected() && levels && capacity > 0 && mpOmekClient->AudioPeakLevels(levels, count, capacity);
}

// ---- Raw VTR command blocks and the slave commands built on them -------------------

bool OmekConnection::VtrRawCommand(unsigned short command, int count, const unsigned char* data)
{
    if (!IsConnected())
        return false;
    // The count travels in the low four bits of the first byte, so 15 data bytes are the most a
    // block can announce. The largest block is 2 + 15 + 1 = 18 bytes and fits the buffer below.
    if (count < 0 || count >= 16 || (count > 0 && !data))
        return false;
    unsigned char block[19];
    // Bits 8 to 11 of the command become the upper half of the first byte and the count its lower
    // half; the low command byte follows as the second. Command 0x414 with four data bytes gives
    // 0x44 and 0x14, which is 68 and 20.
    block[0] = static_cast<unsigned char>(((command >> 4) & 0xF0) | (count & 0x0F));
    block[1] = static_cast<unsigned char>(command & 0xFF);
    if (count > 0)
        std::memcpy(block + 2, data, static_cast<size_t>(count));
    // The checksum is the sum of the header and data bytes modulo 256. It has to be formed after
    // both are in place: 68 + 20 + 1 + 2 + 3 + 4 gives 98.
    unsigned sum = 0;
    for (int i = 0; i < count + 2; ++i)
        sum += block[i];
    block[count + 2] = static_cast<unsigned char>(sum & 0xFF);
    unsigned char reply[kRawReplySize];
    int replied = 0;
    // The length is two header bytes, the data and the checksum. At least one reply byte must have
    // come back, but its value is not looked at, so true means that the device replied and not
    // that it carried the command out.
    return mpOmekClient->VtrRaw(reply, replied, kRawReplySize, block, count + 3) && replied >= 1;
}

bool OmekConnection::SlaveStop()
{
    if (!IsConnected() || !mSetup.mSlaveMode)
        return false;
    // Waits for the engine first and sends nothing when that wait fails. The other slave commands
    // here send their block without waiting.
    return WaitForEngineRunning() && VtrRawCommand(0x200);
}

bool OmekConnection::SlavePlay(bool useRange, double speed, bool loop)
{
    if (!IsConnected() || !mSetup.mSlaveMode || speed < 0.0)
        return false;
    // Plain play is a block without data. Asking for a loop alone is enough to take the longer
    // form below, because a loop needs its two ends.
    if (!useRange && !loop)
        return VtrRawCommand(0x201);
    unsigned char data[9];
    // Both ends are moved by the same mSetup.mMinFrame, so the length of the range is kept: 0 to
    // 100 with a minimum of 1000 goes out as 1000 to 1100.
    PutLittleEndian32(data, mVtrMinFrame + mSetup.mMinFrame);
    PutLittleEndian32(data + 4, mVtrMaxFrame + mSetup.mMinFrame);
    data[8] = loop ? 7 : 3;
    return VtrRawCommand(0xA80, 9, data);
}

bool OmekConnection::SlaveRecord()
{
    if (!IsConnected() || !mSetup.mSlaveMode)
        return false;
    unsigned char data[12];
    // The recorder gets the stored range as it is, without the mSetup.mMinFrame shift that
    // SlavePlay applies. The data bytes are two frame numbers of four bytes and four fixed bytes,
    // 12 in all.
    PutLittleEndian32(data, mVtrMinFrame);
    PutLittleEndian32(data + 4, mVtrMaxFrame);
    data[8] = 1;
    data[9] = 80;
    data[10] = 255;
    data[11] = 255;
    return VtrRawCommand(0xA81, 12, data);
}

bool OmekConnection::SlaveGoto(int frame)
{
    if (!IsConnected() || !mSetup.mSlaveMode || frame < 0)
        return false;
    unsigned char data[4];
    // With mFlowMultiDevice the frame goes out unchanged, otherwise it is moved by
    // mSetup.mMinFrame. It is widened to 64 bits before the addition, which could otherwise
    // overflow an int.
    PutLittleEndian32(data, mSetup.mFlowMultiDevice ? std::int64_t(frame) : std::int64_t(frame) + mSetup.mMinFrame);
    return VtrRawCommand(0xA01, 4, data);
}

bool OmekConnection::SlaveFieldStep(int fields)
{
    if (!IsConnected() || !mSetup.mSlaveMode || fields == 0)
        return false;
    // The direction lies in the command code and the data byte holds the bare count. Three fields
    // back are sent as 0xA84 with the data byte 3.
    unsigned char data = fields > 0 ? static_cast<unsigned char>(fields) : static_cast<unsigned char>(-fields);
    return VtrRawCommand(fields > 0 ? 0xA83 : 0xA84, 1, &data);
}

// The timecode is four raw bytes, not a text. The same bytes go out under two commands, and the
// second is sent only if the first got its reply, so a false result can mean that one of the two
// has already gone out.
bool OmekConnection::SlaveSetInPoint(const unsigned char* timecode)
{
    if (!IsConnected() || !mSetup.mSlaveMode || !timecode)
        return false;
    return VtrRawCommand(0x414, 4, timecode) && VtrRawCommand(0x416, 4, timecode);
}

// Works as SlaveSetInPoint does, with the neighbouring command codes 0x415 and 0x417.
bool OmekConnection::SlaveSetOutPoint(const unsigned char* timecode)
{
    if (!IsConnected() || !mSetup.mSlaveMode || !timecode)
        return false;
    return VtrRawCommand(0x415, 4, timecode) && VtrRawCommand(0x417, 4, timecode);
}

// ---- Path and file checks ----------------------------------------------------------
// One engine path check answers them all; a failed check is logged.

bool OmekConnection::ClientCheckPath(const char* operation, bool& exists, bool& created, bool& writable,
                                     Omek::Huge& used, Omek::Huge& free, const QString& path, bool folder,
                                     bool create, bool size, const QString& fileFormat, const std::string& options)
{
    (void)operation;
    // Set before the call, so the flags and sizes have known values whatever the client fills in;
    // -1 marks a size that was not reported. The connection is not checked here: each caller must
    // do so first, because the client is used directly.
    exists = created = writable = false;
    used = free = -1;
    const QByteArray p = path.toUtf8();
    const QByteArray f = fileFormat.toUtf8();
    return mpOmekClient->CheckPath(exists, created, writable, used, free, p.constData(), folder, create, size,
                                   OrNull(f), OrNull(options));
}

// False means either that the path does not exist or that the check failed; only the failed check
// is logged. The writable flag is filled when the check itself went through, also for a path that
// does not exist.
bool OmekConnection::CheckExists(const QString& path, bool isFolder, const QString& fileFormat,
                                 const std::string& options, bool* writable)
{
    if (!IsConnected())
        return false;
    bool exists, created, canWrite;
    Omek::Huge used, free;
    if (!ClientCheckPath("CheckExists", exists, created, canWrite, used, free, path, isFolder, false, false,
                         fileFormat, options)) {
        OMEKCONNECTION_OMEK_ERROR("bc::OmekConnection::CheckExists - OmekClient::CheckPath() failed");
        return false;
    }
    if (writable)
        *writable = canWrite;
    return exists;
}

bool OmekConnection::CreateFolder(const QString& path, const QString& fileFormat, const std::string& options)
{
    if (!IsConnected() || path.isEmpty())
        return false;
    bool exists, created, writable;
    Omek::Huge used, free;
    if (!ClientCheckPath("CreateFolder", exists, created, writable, used, free, path, true, true, false,
                         fileFormat, options)) {
        OMEKCONNECTION_OMEK_ERROR("bc::OmekConnection::CreateFolder - OmekClient::CheckFolder() failed");
        return false;
    }
    // A folder that was there before must be writable to count as success; one created by this
    // call is accepted as it is.
    return (exists && writable) || created;
}

bool OmekConnection::CheckVolumeSize(Omek::Huge& used, Omek::Huge& free, const QString& path,
                                     const QString& fileFormat, const std::string& options)
{
    if (!IsConnected() || path.isEmpty())
        return false;
    bool exists, created, writable;
    if (!ClientCheckPath("CheckVolumeSize", exists, created, writable, used, free, path, true, false, true,
                         fileFormat, options))
        return false;
    // An existing folder whose volume reports 0 used and 0 free fails, and so do the preset sizes
    // of -1, whose sum is -2. The two values are still left with the caller.
    return exists && used + free > 0;
}

// The file's size comes back in the place where a volume check returns its used space; the free
// space is dropped. An empty file with size 0 is a success, while -1 means that no size was
// reported.
bool OmekConnection::CheckFileSize(Omek::Huge& size, const QString& path, const QString& fileFormat,
                                   const std::string& options)
{
    if (!IsConnected() || path.isEmpty())
        return false;
    bool exists, created, writable;
    Omek::Huge free;
    if (!ClientCheckPath("CheckFileSize", exists, created, writable, size, free, path, false, false, true,
                         fileFormat, options))
        return false;
    return exists && size >= 0;
}

bool OmekConnection::ScanClip(const QString& name, const QString& options, const QString& fileFormat,
                              std::string& reply)
{
    reply.clear();
    if (!IsConnected())
        return false;
    QString text = options;
    // The format is added as one more option, with a comma only if there is something before it:
    // "checkprefix=1" with DPX becomes "checkprefix=1,fileformat=DPX". With neither options nor
    // format the client gets null.
    if (!fileFormat.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += QStringLiteral("fileformat=") + fileFormat;
    }
    const QByteArray n = name.toUtf8();
    const QByteArray o = text.toUtf8();
    return mpOmekClient->ScanClip(n.constData(), OrNull(o), reply);
}

bool OmekConnection::CountFilesWithPrefix(const QString& pattern, const QString& fileFormat, int& count,
                                          const std::string& options)
{
    count = 0;
    const int percent = pattern.indexOf(QLatin1Char('%'));
    // The name is cut at the first percent sign, so "clip_%05d.dpx" is counted by "clip_". A name
    // without one is used whole.
    const QString name = percent < 0 ? pattern : pattern.left(percent);
    QString text = QStringLiteral("checkprefix=1");
    if (!options.empty())
        text += QLatin1Char(',') + QString::fromStdString(options);
    std::string reply;
    if (!ScanClip(name, text, fileFormat, reply))
        return false;
    int found = 0;
    // A reply without a count still makes the call succeed, with the count at 0. False is kept for
    // a scan that failed.
    if (OmekOption("count", found, reply.c_str()))
        count = found;
    return true;
}

// ---- Text conversions, state and operations the engine client names otherwise ------
// Qt texts become the engine client's UTF-8 texts; the record range
// follows the last primary clip count; the rest call an engine client
// operation of another name or form.

bool OmekConnection::StartTransWrapping(int& tag, const QString& input, const QString& inputOptions,
                                        const QString& output, const QString& outputOptions, int fps, long long bps)
{
    if (!IsConnected())
        return false;
    // The tag goes in with the caller's value and comes back with whatever the client made of it,
    // also when the result is false. Without a connection it is not touched.
    std::int32_t t = tag;
    const bool result =
        mpOmekClient->StartTransWrapping(t, input.toUtf8().constData(), inputOptions.toUtf8().constData(),
                                         output.toUtf8().constData(), outputOptions.toUtf8().constData(), fps, bps);
    tag = t;
    return result;
}

// The form for several inputs, given as lists of UTF-8 texts. The tag is handled as in the form
// for a single input.
bool OmekConnection::StartTransWrapping(int& tag, const std::vector<std::string>& inputs,
                                        const std::vector<std::string>& inputOptions, const QString& output,
                                        const QString& outputOptions, int fps, long long bps)
{
    if (!IsConnected())
        return false;
    std::int32_t t = tag;
    const bool result = mpOmekClient->StartTransWrapping(t, inputs, inputOptions, output.toStdString(),
                                                         outputOptions.toStdString(), fps, bps);
    tag = t;
    return result;
}

bool OmekConnection::GetTlParameters(const OmekTlRequest& request, OmekTlParameters& status)
{
    return IsConnected() && mpOmekClient->GetTlParameters(status, request);
}

bool OmekConnection::SetLastPrimaryVideoClipCount(double count)
{
    // The range follows the clip count only on a record channel that is not a slave; otherwise
    // neither the stored range nor the engine is changed.
    if (!IsConnected() || !mSetup.mRecordMode || mSetup.mSlaveMode)
        return false;
    // A fraction of a frame is cut off for the stored end, while the client gets the full value.
    // With a first frame of 100 a count of 25.0 gives 125. The end is stored before the client is
    // asked and stays even if that call fails.
    mVtrMaxFrame = mVtrMinFrame + static_cast<std::int64_t>(count);
    return mpOmekClient->SetLastPrimaryVideoClipCount(count);
}

bool OmekConnection::WriteMetaClipFile(const QString& name, int slot)
{
    return IsConnected() && mpOmekClient->WriteOmekMetaClipFile(name.toUtf8().constData(), slot, true);
}

bool OmekConnection::GatherLogs(const QString& fileName)
{
    return IsConnected() && mpOmekClient->GatherLogs(fileName.toUtf8().constData(), nullptr, nullptr);
}

bool OmekConnection::SetSlaveId(int preset) { return IsConnected() && mpOmekClient->SetVtrEmulationDeviceType(preset); }

bool OmekConnection::GetCurrentDropList(std::list<Omek::OmekLogMsgFiFo>& list)
{
    return IsConnected() && mpOmekClient->GetDropList(list);
}

bool OmekConnection::ClearDropCounter()
{
    // Sets the engine's drops option to 0 instead of calling an operation of its own.
    return IsConnected() && mpOmekClient->Option("drops=0");
}

bool OmekConnection::IsCompressedPixelType(int pixelType)
{
    // The test does not go through the client, yet it answers false while disconnected. False is
    // therefore no proof of an uncompressed type unless the connection is up.
    return IsConnected() && OmekIo::IsCompressedPixelType(pixelType);
}

}  // namespace bc
