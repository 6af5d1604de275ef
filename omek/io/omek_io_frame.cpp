// Whole frames in and out of a clip and the small base defaults around them:
// the record forms of GetFrame and PutFrame, the file of one frame of a
// sequence being written, effects appended by text, the auxiliary clip's
// per-frame data, the VDCP delete request and the DNxHD type names.

#include "omek/io/OmekImage.h"
#include "omek/io/OmekIoLog.h"
#include "omek/io/OmekWrapContext.h"
#include "omek/io/Raster.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/OmekEffect.h"
#include "qemcore/BlobPool.h"
#include "qemcore/OmekOption.h"
#include "qemcore/vastrelon/FileOperations.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <strings.h>

namespace {

// Restores mBypassCodec on every exit.
struct BypassGuard {
    bool& flag;
    bool saved;
    // The earlier value is saved in the initialiser list, before the body overwrites the flag, so
    // the destructor can put it back even when guards nest.
    BypassGuard(bool& f, bool value) : flag(f), saved(f) { flag = value; }
    ~BypassGuard() { flag = saved; }
};

QemCore::BlobPool& OptionTextPool()
{
    // The pool is built on the first call and lives until the program ends; AppendEffect requests
    // its buffer for long option texts from it.
    static QemCore::BlobPool pool;
    return pool;
}

bool IsDelimiter(char c)
{
    return c == '/' || c == '\\';
}

// The path with '/' separators, as this system's file calls take it.
std::string Generic(std::string path)
{
    // On POSIX systems std::filesystem takes a backslash for an ordinary character, so "a\..\b"
    // would be one single component and its ".." would go unseen by StaysInsideRoot.
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// The file lies inside the root once links and ".." are resolved.
bool StaysInsideRoot(const std::string& root, const std::string& file)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path filePath(Generic(file));
    // Any ".." is refused as written, before links are resolved, so "/media/a/../b" fails for the
    // root "/media" although it would resolve to a place inside it.
    for (const fs::path& part : filePath)
        if (part == "..")
            return false;
    // An empty root stands for "/". weakly_canonical resolves the part of a path that exists and
    // keeps the rest, so a file that is not there yields a path rather than an error.
    const fs::path realRoot = fs::weakly_canonical(fs::path(root.empty() ? std::string("/") : Generic(root)), error);
    if (error)
        return false;
    const fs::path realFile = fs::weakly_canonical(filePath, error);
    if (error)
        return false;
    // The paths are compared component by component, because a plain text prefix would let
    // "/media/clips/a" pass for the root "/media/clip".
    auto r = realRoot.begin(), f = realFile.begin();
    for (; r != realRoot.end(); ++r, ++f) {
        if (r->empty())
            continue;  // a trailing separator
        if (f == realFile.end() || *r != *f)
            return false;
    }
    // The file needs at least one component beyond the root, so the root itself does not count as
    // lying inside.
    return f != realFile.end();
}

}  // namespace

bool OmekIo::GetFrame(OmekImage* frame, int, bool bypassCodec)
{
    if (!frame) {
        OMEK_IO_ERROR("OmekIo::GetFrame - !pFrame");
        return false;
    }
    // The buffer form of GetFrame has no argument for the bypass, so the request travels through
    // this member for the length of the call. The guard must therefore stand before that call.
    BypassGuard bypass(mVideo.mBypassCodec, bypassCodec);
    int headerOffset = 0, headerSize = 0, dataOffset = 0, dataSize = 0;
    if (!GetFrame(frame->mpBuffer, frame->mAllocated, &headerOffset, &headerSize, &dataOffset, &dataSize))
        return false;
    if (!frame->SetAndClampSizes(headerOffset, headerSize, dataOffset, dataSize)) {
        OMEK_IO_ERROR("OmekIo::GetFrame - rFrame.SetAndClampSizes() failed");
        return false;
    }
    OmekImageProps& props = frame->mProps[1];
    props.mWidth = mX;
    props.mHeight = mY;
    props.mFieldMode = mFields == 1 ? 1 : (mFields == 2 ? 2 : 0);
    return true;
}

bool OmekIo::TakesTranswrappedFrames() const { return false; }

bool OmekIo::PutFrame(OmekImage* frame, const QemCore::Raster& raster, const OmekWrapContext* wrap)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!frame) {
        OMEK_IO_ERROR("OmekIo::PutFrame - !pFrame");
        return false;
    }
    // All three conditions must hold for a refusal: a null wrap, a wrap without a decoder or one
    // with a negative mFrame goes on as an ordinary frame.
    if (wrap && wrap->mpDecoder && wrap->mFrame >= 0 && !TakesTranswrappedFrames()) {
        OMEK_IO_ERROR("OmekIo::PutFrame - the module does not take transwrapped frames");
        return false;
    }
    // As unsigned values, the sum of two non-negative ints cannot overflow below, where a signed
    // sum could.
    const unsigned headerOffset = static_cast<unsigned>(frame->mHeaderOffset);
    const unsigned headerSize = static_cast<unsigned>(frame->mHeaderSize);
    const unsigned dataOffset = static_cast<unsigned>(frame->mDataOffset);
    const unsigned dataSize = static_cast<unsigned>(frame->mDataSize);
    // One span has to cover header and data. With header 0+512 and data 8192+1000, start is 0 and
    // end 9192, so the gap between them is written too. An absent header (0, 0) must not take
    // part, or the minimum would pull start down to 0.
    const unsigned start = headerOffset == 0 && headerSize == 0 ? dataOffset : std::min(headerOffset, dataOffset);
    const unsigned end = std::max(dataOffset + dataSize, headerOffset + headerSize);
    // A payload whose size differs from pitch times height is taken as already encoded and
    // bypasses the codec. With a pitch of 7680 and 1080 lines plain is 8294400, so a payload of
    // 900000 bytes sets the bypass. The product is formed in 64 bits.
    const long long plain = static_cast<long long>(GetLinePitch(mPixel, raster.width)) * raster.height;
    BypassGuard bypass(mVideo.mBypassCodec, plain != static_cast<long long>(dataSize));
    return PutFrame(frame->mpBuffer, frame->mAllocated, static_cast<int>(start), static_cast<int>(end - start));
}

bool OmekIo::CreateFrame(int frame, int x, int y)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mpFileTemplate) {
        OMEK_IO_ERROR("OmekIo::CreateFrame - !mpFileTemplate");
        return false;
    }
    // The 64 extra bytes are room for directives that expand beyond their own length. FileName is
    // given the capacity and fails when a name does not fit.
    const std::size_t capacity = std::strlen(mpFileTemplate) + 64;
    std::unique_ptr<char[]> name(new (std::nothrow) char[capacity]);
    if (!name) {
        OMEK_IO_ERROR("OmekIo::CreateFrame - new char[ n ] failed");
        return false;
    }
    // The frame counts from the start of the clip, the file name carries the number within the
    // sequence: frame 10 of a clip starting at 86400.5 becomes 86410. The sum is 64 bits wide so
    // that the range check sees the true value before it is narrowed; negative numbers are then
    // refused by FileName.
    const long long number = static_cast<long long>(frame) + static_cast<long long>(std::floor(mClipStart));
    if (number > INT32_MAX || number < INT32_MIN ||
        !FileName(name.get(), static_cast<int>(capacity), mpFileTemplate, mOptions, static_cast<int>(number),
                  mFramesPerDir)) {
        OMEK_IO_ERROR("OmekIo::CreateFrame - FileName() failed");
        GlobalOmekLog.Logf(OmekLogError, frame, OMEK_IO_SOURCE "OmekIo::CreateFrame - can't determine filename for %s [%d]!",
                           mpFileTemplate ? mpFileTemplate : "", frame);
        return false;
    }
    // From here on a failure also marks the clip invalid; the earlier exits, which have touched no
    // file, leave mIsValid as it was.
    if (!Create(name.get(), false)) {
        OMEK_IO_ERROR("OmekIo::CreateFrame - Create() failed");
        mIsValid = false;
        return false;
    }
    // A size of zero or less keeps the clip's present one. Sizes and pixel type are settled before
    // PatchHeader and CreateHeader run.
    if (x > 0)
        mX = x;
    if (y > 0)
        mY = y;
    if (mPixel == 0)
        OmekOption("pixel", mPixel, mOptions);
    PatchHeader();
    mOpenFrameId = frame;
    if (!CreateHeader()) {
        OMEK_IO_ERROR("OmekIo::CreateFrame - CreateHeader() failed");
        mIsValid = false;
        return false;
    }
    return true;
}

bool OmekIo::AppendEffect(const char* name, const char* options)
{
    // The effect goes to the predecessor if there is one, otherwise to this clip, and there to the
    // end of the mSecondary chain. A clip with a successor but no predecessor is refused.
    OmekIo* target = mPred;
    if (!target) {
        if (mSucc) {
            OMEK_IO_ERROR("OmekIo::AppendEffect - !mPred && mSucc");
            return false;
        }
        target = this;
    }
    while (target->mSecondary)
        target = target->mSecondary;

    std::string text = options ? options : "";
    double dstart = 0, dcount = 0;
    const char* targetOptions = target->mOptions;
    // Both keys are needed for this branch; with one of them missing, the text goes through the
    // stereoscopic branch below.
    if (OmekOption("dstart", dstart, options) && OmekOption("dcount", dcount, options)) {
        double speed = 1;
        if (OmekOption("speed", speed, targetOptions)) {
            if (speed == 0)
                speed = 1;
            // A clip played backwards has a negative speed, but start and count need its
            // magnitude. Zero was replaced by 1 above, as it would wipe out both values.
            speed = std::fabs(speed);
        }
        // With dstart=10, dcount=50 and a speed of -2 the text begins
        // "start=20.000,count=100.000,". A dcount of -1 is passed on unscaled, since it is a
        // marker and not a length.
        const double start = dstart * speed;
        const double count = dcount == -1 ? -1 : dcount * speed;
        std::string rest = text;
        // Each key is removed until none is left, so that the values put in front are the only
        // ones in the text.
        for (const char* key : { "start", "count", "dstart", "dcount" })
            while (OmekOptionRemove(rest, key)) {
            }
        char head[96];
        std::snprintf(head, sizeof head, "start=%.3f,count=%.3f,", start, count);
        text = head + rest;
        GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_IO_SOURCE "OmekIo::AppendEffect - %s", text.c_str());
    } else {
        int stereoscopic = 0;
        if (OmekOption("stereoscopictype", stereoscopic, targetOptions) && stereoscopic > 0) {
            const std::size_t length = text.size();
            QemCore::PooledBlob backup(OptionTextPool());
            if (length > 4032 && !backup.Request(static_cast<int>(length) + 64)) {
                OMEK_IO_ERROR("OmekIo::AppendEffect - !backup.Request( option_length + 64 )");
                return false;
            }
            double speed = 1;
            OmekOption("speed", speed, targetOptions);
            // At exactly double speed a subtitle effect has its start and count doubled in place,
            // the other options keeping their text and order.
            if (speed == 2.0 && name && std::strstr(name, "subtitlestr")) {
                int start = 0, count = 0;
                OmekOption("start", start, text.c_str());
                OmekOption("count", count, text.c_str());
                const std::size_t s = text.find("start=");
                const std::size_t comma = s == std::string::npos ? s : text.find(',', s);
                if (s != std::string::npos && comma == std::string::npos) {
                    OMEK_IO_ERROR("OmekIo::AppendEffect - malformed subtitlestr (no option after 'start')");
                } else if (s != std::string::npos) {
                    const std::size_t c = text.find("count=", comma);
                    // The 6 is the length of "start=" and of "count=". For "start=10,count=5,x=1"
                    // s is 0, comma 8, c 9 and after 16, which gives "start=20,count=10,x=1".
                    std::string rewritten = text.substr(0, s + 6) + std::to_string(start * 2);
                    if (c != std::string::npos) {
                        std::size_t after = text.find(',', c);
                        rewritten += text.substr(comma, c + 6 - comma) + std::to_string(count * 2) +
                                     (after == std::string::npos ? std::string() : text.substr(after));
                    } else {
                        rewritten += text.substr(comma);
                    }
                    text = rewritten;
                }
            }
        }
    }
    std::unique_ptr<OmekEffect> effect(
        new (std::nothrow) OmekEffect(name, text.c_str(), target->GetScaledClipCount(name)));
    if (!effect) {
        OMEK_IO_ERROR("OmekIo::AppendEffect - new OmekEffect() failed");
        return false;
    }
    if (!target->AddEffect(effect.get()))
        return false;  // logged by AddEffect; the effect is destroyed here
    // Once AddEffect has succeeded the target holds the pointer, so the unique_ptr has to let go
    // of it or the effect would be deleted twice.
    effect.release();
    return true;
}

// Past the argument check the result is true even when no data was read. The caller learns of data
// through filled, which is written on success alone, so it should be preset before the call.
bool OmekIo::GetAuxMxfData(char* buffer, int allocated, int* filled, double frame)
{
    if (!buffer || allocated <= 0)
        return false;
    if (!mpAuxMxf)
        return true;
    OmekIo* aux = mpAuxMxf;
    if (!aux->Lock())
        return true;
    // Both clips are aligned by their start numbers: frame 5 of a clip starting at 100 is frame 15
    // of an auxiliary clip starting at 90.
    const int id = static_cast<int>(mClipStart + frame - aux->mClipStart);
    if (!aux->OpenFrame(id)) {
        OMEK_IO_ERROR("OmekIo::GetAuxMxfData - mpAuxMxf->OpenFrame() failed");
    } else {
        int headerOffset = 0, headerSize = 0, dataOffset = 0, dataSize = 0;
        if (!aux->GetFrame(buffer, allocated, &headerOffset, &headerSize, &dataOffset, &dataSize)) {
            OMEK_IO_ERROR("OmekIo::GetAuxMxfData - mpAuxMxf->GetFrame() failed");
        } else {
            // The data is moved to the front of the buffer; source and destination may overlap,
            // which memmove allows and memcpy does not.
            if (dataOffset > 0 && dataSize > 0)
                std::memmove(buffer, buffer + dataOffset, static_cast<std::size_t>(dataSize));
            if (filled)
                *filled = dataSize;
        }
    }
    // Reached after success and failure alike, so that a lock once taken is given back.
    aux->CloseFrame();
    aux->Unlock();
    return true;
}

bool OmekIo::VdcpDeleteKludge(const std::string& root, const std::vector<std::string>& extensions, int levels)
{
    if (!mpFileTemplate) {
        OMEK_IO_ERROR("OmekIo::VdcpDeleteKludge - !mpFileTemplate");
        return false;
    }
    if (!extensions.size()) {
        OMEK_IO_ERROR("OmekIo::VdcpDeleteKludge - !rExtensions.size()");
        return false;
    }
    GlobalOmekLog.Logf(OmekLogTrace, levels, OMEK_IO_SOURCE "OmekIo::VdcpDeleteKludge - %s", mpFileTemplate);
    std::size_t n = root.size();
    // The prefix is compared without regard to case, while StaysInsideRoot later compares the
    // resolved paths exactly; a name has to pass both.
    if (n > 0 && 0 != strncasecmp(root.c_str(), mpFileTemplate, n)) {
        OMEK_IO_ERROR("OmekIo::VdcpDeleteKludge - n > 0 && 0 != strnicmp( rRoot.c_str(), mpFileTemplate, n )");
        return false;
    }
    // Without a closing delimiter in the root, the next character of the template must be one, or
    // "/media/clip" would match "/media/clips/a". After the prefix match index n is at most the
    // terminating zero.
    if (n == 0 || !IsDelimiter(root[n - 1])) {
        if (!IsDelimiter(mpFileTemplate[n])) {
            OMEK_IO_ERROR("OmekIo::VdcpDeleteKludge - mpFileTemplate[ n ] is NOT a path delimiter!");
            return false;
        }
        ++n;
    }
    int level = 0;
    // Counts the folders below the root: for "/media" and "/media/a/b.mov" the rest is "a/b.mov"
    // with one delimiter, so levels must be at least 1.
    for (const char* p = mpFileTemplate + n; *p; ++p)
        if (IsDelimiter(*p))
            ++level;
    if (level > levels) {
        OMEK_IO_ERROR("OmekIo::VdcpDeleteKludge - level > levels");
        return false;
    }
    // The request comes from outside: a name that climbs out of the root
    // through ".." or a link is refused.
    if (!StaysInsideRoot(root, mpFileTemplate)) {
        OMEK_IO_ERROR("OmekIo::VdcpDeleteKludge - the file lies outside the root");
        return false;
    }
    if (!vastrelon::FileOperations::DeleteFile(Generic(mpFileTemplate))) {
        OMEK_IO_ERROR("OmekIo::VdcpDeleteKludge - vastrelon::FileOperations::DeleteFile() failed");
        return false;
    }
    return true;
}

std::string OmekIo::GetDnxhdName(int type, int rate)
{
    int frameBytes = 0;
    switch (type) {
    case 96: case 98: case 102: case 104: frameBytes = 917504; break;
    case 97: case 103: case 105: frameBytes = 606208; break;
    case 99: case 100: frameBytes = 458752; break;
    case 101: frameBytes = 303104; break;
    case 106: frameBytes = 188416; break;
    case 185: frameBytes = 1835008; break;
    default: break;
    }
    // An unknown type or a rate of zero or less falls back to the general pixel name, and a null
    // name becomes an empty string.
    if (!frameBytes || rate <= 0) {
        const char* name = GetPixelName(type);
        return name ? name : "";
    }
    const char* prefix = type == 105 ? "DNxHD-TR " : (type == 185 ? "DNx444 " : "DNxHD ");
    const bool tenBit = type == 96 || type == 99 || type == 102 || type == 185;
    // The rate is in thousandths of a frame per second. Type 96 at 25000 gives 25 * 917504 * 8 =
    // 183.5 million bits, rounded to 184 and then to the nearest multiple of 5: "DNxHD 185 10Bit".
    long long mbit = static_cast<long long>(rate / 1000.0 * frameBytes * 8 / 1000000.0 + 0.5);
    const long long remainder = mbit % 5;
    if (remainder == 1 || remainder == 2)
        mbit -= remainder;
    else if (remainder == 3 || remainder == 4)
        mbit += 5 - remainder;
    // Type 106 would end up as 40 at a rate of 25000 and as 35 at 24000; both are named 36.
    if (type == 106 && mbit <= 40)
        mbit = 36;
    return std::string(prefix) + std::to_string(mbit) + (tenBit ? " 10Bit" : " 8Bit");
}

bool OmekIo::IsMxfCompressedPixelType(int type)
{
    // The same type numbers as in the switch of GetDnxhdName; a type added there belongs here too.
    if ((type >= 96 && type <= 106) || type == 185)
        return true;
    switch (type) {
    case 126: case 136: case 137: case 138:  // XDCAM HD
    case 142: case 143: case 168:            // AVC-Intra
    case 166: case 167:                      // XDCAM EX
    case 169: case 170: case 204:            // MPEG-2
        return true;
    default: break;
    }
    return IsImxPixelType(type) || IsXAVCPixelType(type);
}
