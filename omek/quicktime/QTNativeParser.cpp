// The native atom parser: reads a movie's atom tree into a FileData.
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTNativeWriter.h"
#include "platform/os/UnbufferedFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace QemQuickTime {
namespace Native {

namespace {

constexpr std::int64_t Unit = qemos::kTransferUnit;
constexpr std::uint32_t MaxEntries = 10368000;

void Error(const char* text, int line = 0) { GlobalOmekLog.Log(OmekLogError, line, text); }
void Trace(const char* text, std::int64_t value) { GlobalOmekLog.Log(OmekLogTrace, value, text); }

bool IsSoundEntry(std::uint32_t type)
{
    return type == FourCC("in24") || type == FourCC("in32") || type == FourCC("twos") || type == FourCC("sowt") ||
           type == FourCC("ni24") || type == FourCC("ni32");
}

bool IsVideoEntry(std::uint32_t type)
{
    static const std::uint32_t codes[] = {
        0x18, 0x20, FourCC("raw "), FourCC("rle "), FourCC("dvc "), FourCC("mpeg"), FourCC("yuv2"), FourCC("2vuy"),
        FourCC("yuvs"), FourCC("yuvu"), FourCC("v210"), FourCC("v216"), FourCC("v308"), FourCC("v408"),
        FourCC("v410"), FourCC("r408"), FourCC("RGBA"), FourCC("BGRA"), FourCC("ABGR"), FourCC("24BG"),
        FourCC("YVYU"), FourCC("dvcp"), FourCC("dvpp"), FourCC("dv5n"), FourCC("dv5p"), FourCC("dvh2"),
        FourCC("dvh3"), FourCC("dvh5"), FourCC("dvh6"), FourCC("dvhp"), FourCC("dvhq"), FourCC("hdva"),
        FourCC("xdva"), FourCC("xdvb"), FourCC("xdvc"), FourCC("xdvd"), FourCC("xdve"), FourCC("xdvf"),
        FourCC("xd54"), FourCC("xd55"), FourCC("xd59"), FourCC("xd5a"), FourCC("xd5b"), FourCC("xd5c"),
        FourCC("xd5d"), FourCC("xd5e"), FourCC("xd5f"), FourCC("ai12"), FourCC("ai13"), FourCC("ai15"),
        FourCC("ai16"), FourCC("ai1p"), FourCC("ai1q"), FourCC("ai52"), FourCC("ai53"), FourCC("ai55"),
        FourCC("ai56"), FourCC("ai5p"), FourCC("ai5q"), FourCC("mx3n"), FourCC("mx4n"), FourCC("mx5n"),
        FourCC("mx3p"), FourCC("mx4p"), FourCC("mx5p"), FourCC("apch"), FourCC("apcn"), FourCC("apcs"),
        FourCC("apco"), FourCC("ap4h"), FourCC("AVdn"), FourCC("AVdh"), FourCC("AVdv"), FourCC("AVmp"),
    };
    for (std::uint32_t code : codes)
        if (code == type)
            return true;
    // 'hdv1' to 'hdv9' and 'xdv1' to 'xdv9'.
    const std::uint32_t head = type & 0xFFFFFF00u;
    const char last = char(type & 0xFF);
    return (head == (FourCC("hdv0") & 0xFFFFFF00u) || head == (FourCC("xdv0") & 0xFFFFFF00u)) && last >= '1' &&
           last <= '9';
}

// A timecode sample entry (e, entrySize bytes) of the layout movies of this
// library had before their entry kept QuickTime's 34 bytes: two more zero
// bytes, then the 'name' atom at 36. True only when no atom stands at 34
// and the one at 36 is a whole 'name' atom, its text inside the entry.
bool NameAtomBehindTwoZeros(const std::uint8_t* e, std::int64_t entrySize)
{
    if (entrySize < 36 + 12 || e[34] != 0 || e[35] != 0 || ReadBe32(e + 38) == FourCC("name"))
        return false;
    const std::int64_t size = ReadBe32(e + 36);
    return ReadBe32(e + 40) == FourCC("name") && size >= 12 && 36 + size <= entrySize && 12 + ReadBe16(e + 44) <= size;
}

// A 16.16 fixed-point value.
double Fixed1616(std::uint32_t value) { return double(value >> 16) + double(value & 0xFFFF) / 65536.0; }

void CopyText(char* dst, std::size_t capacity, const std::uint8_t* src, std::size_t length)
{
    length = std::min(length, capacity - 1);
    std::memcpy(dst, src, length);
    dst[length] = 0;
}

}  // namespace

Parser::Parser() = default;

Parser::~Parser() = default;

ReturnCode Parser::Parse(const char* path)
{
    if (!path) {
        Error(OMEK_QT_SOURCE "Native::Parser::Parse() ERROR - Invalid parameter(s)! Returning failure!", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (!mpFileData) {
        Error(OMEK_QT_SOURCE "Native::Parser::Parse(): ERROR - !mpFileData! Returning failure.", __LINE__);
        return ReturnCodeWrongState;
    }
    if (!Open(path)) {
        Error(OMEK_QT_SOURCE "Native::Parser::Parse() ERROR - UnbufferedIo::Open() failed! Returning failure!",
              __LINE__);
        return ReturnCodeFileNotFound;
    }
    mpFileData->mIsParsedFile = true;
    const ReturnCode rc = Parse();
    if (rc != ReturnCodeOk)
        Trace(OMEK_QT_SOURCE "Native::Parser::Parse() - Parse() failed", rc);
    Close();
    return rc;
}

ReturnCode Parser::Parse()
{
    GlobalOmekLog.Log(OmekLogTrace, 0, OMEK_QT_SOURCE "Native::Parser::Parse(): Entering.");
    ReturnCode rc = ReturnCodeOk;
    if (!mIsOpen) {
        Error(OMEK_QT_SOURCE "Native::Parser::Parse(): ERROR - !mIsOpen! Returning failure.", __LINE__);
        rc = ReturnCodeWrongState;
    } else if (!mpFileData) {
        Error(OMEK_QT_SOURCE "Native::Parser::Parse(): ERROR - !mpFileData! Returning failure.", __LINE__);
        rc = ReturnCodeWrongState;
    } else if (!Length(&mFileLength)) {
        Error(OMEK_QT_SOURCE "Native::Parser::Parse() ERROR - UnbufferedIo::Length() failed! Returning failure!",
              __LINE__);
        rc = ReturnCodeIoFailed;
    } else if (!mBlob.Request(int(Unit)) || mBlob.size != int(Unit) || mBlob.allocated < int(Unit)) {
        Error(OMEK_QT_SOURCE "Native::Parser::Parse() ERROR - QemCore::Blob::Request() failed! Returning failure!",
              __LINE__);
        rc = ReturnCodeOutOfMemory;
    } else if (mFileLength <= 0) {
        Error(OMEK_QT_SOURCE "Native::Parser::Parse() ERROR - empty file! Returning failure!", __LINE__);
        rc = ReturnCodeInvalidAtoms;
    } else {
        rc = ParseAtoms(mBlob, 0, mFileLength, 0);
        if (rc == ReturnCodeTrackLimitExceeded) {
            Trace(OMEK_QT_SOURCE "Native::Parser::Parse - track limit exceeded", rc);
            rc = ReturnCodeOk;
        } else if (rc != ReturnCodeOk) {
            GlobalOmekLog.Log(OmekLogError, rc,
                              OMEK_QT_SOURCE "Native::Parser::Parse(): ERROR - ParseAtoms() failed! See 'mInt' for "
                                             "return code. Returning failure.");
        }
    }
    if (mpFileData) {
        // A track without a data reference, or with only a 'url ' one, has
        // its media in this file.
        const int tracks = std::min(mpFileData->mTrackCount, QEM_QUICKTIME_TRACK_LIMIT);
        for (int id = 1; id <= tracks; ++id) {
            auto& dinf = mpFileData->mMdia[id].mDinf;
            if (!dinf.mIsSelfContained && !dinf.mIsValid)
                dinf.mIsSelfContained = true;
        }
    }
    GlobalOmekLog.Log(OmekLogTrace, rc, OMEK_QT_SOURCE "Native::Parser::Parse(): Leaving.");
    return rc;
}

ReturnCode Parser::GetData(QemCore::Blob& blob, std::int64_t offset, std::int32_t length,
                           std::int64_t& windowOffset, std::uint32_t& windowFilled, std::int32_t* dataOffset)
{
    if (windowOffset != -1 && offset >= windowOffset && offset + length <= windowOffset + std::int64_t(windowFilled)) {
        *dataOffset = std::int32_t(offset - windowOffset);
        return ReturnCodeOk;
    }
    const ReturnCode rc = ReadChunk(blob, offset, length, &windowOffset, &windowFilled, dataOffset);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Native::Parser::GetData - ReadChunk() failed", rc);
        windowFilled = 0;
        windowOffset = -1;
    }
    return rc;
}

ReturnCode Parser::ReadChunk(QemCore::Blob& blob, std::int64_t offset, std::int32_t length,
                             std::int64_t* windowOffset, std::uint32_t* windowFilled, std::int32_t* dataOffset)
{
    *windowOffset = -1;
    *windowFilled = 0;
    *dataOffset = 0;
    if (offset < 0 || length < 0 || !blob.data) {
        Error(OMEK_QT_SOURCE "Native::Parser::ReadChunk(): ERROR - Invalid parameter(s)! Returning failure.",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    const std::int64_t start = offset / Unit * Unit;
    std::int64_t bytes = length;
    if (offset % Unit != 0 || length % Unit != 0)
        bytes = (offset + length - start + Unit - 1) / Unit * Unit;
    if (bytes <= 0)
        bytes = Unit;
    if (bytes > MaxReadAtomSize + 2 * Unit) {
        Error(OMEK_QT_SOURCE "Native::Parser::ReadChunk(): ERROR - Invalid parameter(s)! Returning failure.",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (blob.size < bytes) {
        if (!blob.Request(int(bytes)) || blob.size != int(bytes) || blob.allocated < int(bytes)) {
            Error(OMEK_QT_SOURCE "Native::Parser::ReadChunk(): ERROR - QemCore::Blob::Request() failed! Returning "
                                 "failure!",
                  __LINE__);
            return ReturnCodeOutOfMemory;
        }
    }
    if (!Seek(start)) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_QT_SOURCE "Native::Parser::ReadChunk(): ERROR - OmekIo::Seek() to location 0x%08llX "
                                          "failed! Returning failure.",
                           static_cast<unsigned long long>(start));
        return ReturnCodeIoFailed;
    }
    unsigned int read = 0;
    if (!Read(blob.data, int(bytes), &read)) {
        // The file handle's reason, when the disk refused this read.
        const qemos::TransferFailure failure = Failures().LatestRead();
        const std::int64_t at = std::int64_t(start);
        const std::string reason = failure.Failed() && failure.offset >= at && failure.offset < at + std::int64_t(bytes)
                                       ? ": " + failure.Describe()
                                       : std::string();
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_QT_SOURCE "Native::Parser::ReadChunk(): ERROR - OmekIo::Read() location 0x%08llX "
                                          "failed! Requested %d, read: %d. Returning failure%s.",
                           static_cast<unsigned long long>(start), int(bytes), int(read), reason.c_str());
        return ReturnCodeIoFailed;
    }
    *windowOffset = start;
    *windowFilled = read;
    if (std::int64_t(read) < offset - start) {
        Error(OMEK_QT_SOURCE "Native::Parser::ReadChunk(): ERROR - data_offset > mBlobDataFilled! Returning failure.",
              __LINE__);
        return ReturnCodeBeyondEnd;
    }
    *dataOffset = std::int32_t(offset - start);
    return ReturnCodeOk;
}

ReturnCode Parser::FetchAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size, const char* failText,
                             Atom* atom)
{
    // Only the bytes the file holds are read: an atom that claims more than
    // the file never becomes a window of its claimed size.
    std::int64_t length = std::min(size, mFileLength - offset);
    if (length > MaxReadAtomSize) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%s (atom of %lld bytes too large to read)", failText,
                           static_cast<long long>(size));
        return ReturnCodeInvalidAtoms;
    }
    if (length < 0)
        length = 0;
    std::int32_t dataOffset = 0;
    const ReturnCode rc = GetData(blob, offset, std::int32_t(length), mBlobFileOffset, mBlobDataFilled, &dataOffset);
    if (rc != ReturnCodeOk) {
        Trace(failText, rc);
        return rc;
    }
    atom->p = reinterpret_cast<const std::uint8_t*>(blob.data) + dataOffset;
    atom->size = std::min<std::int64_t>(length, std::int64_t(mBlobDataFilled) - dataOffset);
    return ReturnCodeOk;
}

bool Parser::TrackIdValid(const char* text, ReturnCode* rc)
{
    if (mCurrentTrackId < 1) {
        Error(text, __LINE__);
        *rc = ReturnCodeInvalidAtoms;
        return false;
    }
    if (mCurrentTrackId > QEM_QUICKTIME_TRACK_LIMIT) {
        Error(text, __LINE__);
        *rc = ReturnCodeUnsupported;
        return false;
    }
    return true;
}

ReturnCode Parser::ParseAtoms(QemCore::Blob& blob, std::int64_t offset, std::int64_t size, std::int32_t depth)
{
    if (offset < 0 || size <= 0) {
        Error(OMEK_QT_SOURCE "Native::Parser::ParseAtoms - ParseAtoms() failed", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (depth > MaxDepth) {
        Error(OMEK_QT_SOURCE "Native::Parser::ParseAtoms - depth > MaxDepth", __LINE__);
        return ReturnCodeInvalidAtoms;
    }
    mCurrentDepth = depth;
    std::int64_t consumed = 0;
    while (consumed < size) {
        const std::int64_t at = offset + consumed;
        std::int64_t atomSize = 0;
        std::uint32_t type = 0;
        std::uint32_t headerSize = 0;
        ReturnCode rc = ParseAtomHeader(blob, at, &atomSize, &type, &headerSize);
        if (rc != ReturnCodeOk) {
            GlobalOmekLog.Log(OmekLogTrace, rc,
                              OMEK_QT_SOURCE "Native::Parser::ParseAtoms(): ERROR - ParseAtomHeader() failed! See "
                                             "'mInt' for return code. Returning failure.");
            return rc;
        }
        const bool wasUserData = mInUserData;
        const bool wasSampleDescription = mInSampleDescription;
        bool skipChildren = false;
        rc = ParseAtom(blob, at, type, atomSize, &skipChildren);
        if (rc != ReturnCodeOk) {
            GlobalOmekLog.Log(OmekLogTrace, rc,
                              OMEK_QT_SOURCE "Native::Parser::ParseAtoms(): ERROR - ParseAtom() failed! See 'mInt' "
                                             "for return code. Returning failure.");
            return rc;
        }
        if (type == FourCC("udta"))
            mInUserData = true;
        if (!IsLeafAtom(type) && !skipChildren) {
            std::uint32_t body = 0;
            if (!GetAtomBodyOffset(type, &body))
                body = 0;
            // A sound entry's fixed part depends on its version: reading a
            // version-0 or version-2 entry with the version-1 size would
            // take its fields for atoms.
            if (IsSoundEntry(type) && mInSampleDescription && mCurrentTrackId >= 1 &&
                mCurrentTrackId <= QEM_QUICKTIME_TRACK_LIMIT) {
                const auto& stsd = mpFileData->mStbl[mCurrentTrackId].mStsd;
                if (stsd.mpData && mCurrentSampleDescriptionIndex < stsd.mEntries &&
                    mpFileData->mMediaType[mCurrentTrackId] == MajorTypeSound) {
                    const int version = stsd.mpData[mCurrentSampleDescriptionIndex].mAudio.mVersion;
                    body = version == 0 ? 28 : version == 2 ? 64 : 44;
                }
            }
            const std::int64_t childStart = at + headerSize + body;
            // Children never reach past the end of the file.
            const std::int64_t childEnd = std::min(at + atomSize, mFileLength);
            const std::int64_t childSize = childEnd - childStart;
            if (childSize > 0) {
                rc = ParseAtoms(blob, childStart, childSize, depth + 1);
                if (rc != ReturnCodeOk) {
                    GlobalOmekLog.Log(OmekLogTrace, rc,
                                      OMEK_QT_SOURCE "Native::Parser::ParseAtoms(): ERROR - ParseAtoms() failed! See "
                                                     "'mInt' for return code. Returning failure.");
                    mInUserData = wasUserData;
                    return rc;
                }
            }
            mCurrentDepth = depth;
        }
        mInUserData = wasUserData;
        mInSampleDescription = wasSampleDescription;
        consumed += atomSize;
    }
    return ReturnCodeOk;
}

ReturnCode Parser::ParseAtomHeader(QemCore::Blob& blob, std::int64_t offset, std::int64_t* size, std::uint32_t* type,
                                   std::uint32_t* headerSize)
{
    *size = 0;
    *type = 0;
    *headerSize = 0;
    if (!blob.data || blob.size < 8 || offset < 0) {
        Error(OMEK_QT_SOURCE "Native::Parser::ParseAtomHeader(): ERROR - !rBlob.GetBuffer() || "
                             "rBlob.GetRequestedSize() < 8 || fileOffset < 0! Not enough data to evaluate atom "
                             "header. Returning failure.",
              __LINE__);
        return ReturnCodeAtomTooSmall;
    }
    std::int32_t dataOffset = 0;
    const std::int32_t want = std::int32_t(std::min<std::int64_t>(16, std::max<std::int64_t>(mFileLength - offset, 0)));
    ReturnCode rc = GetData(blob, offset, want, mBlobFileOffset, mBlobDataFilled, &dataOffset);
    if (rc != ReturnCodeOk) {
        GlobalOmekLog.Log(OmekLogTrace, rc,
                          OMEK_QT_SOURCE "Native::Parser::ParseAtomHeader(): ERROR - GetData() failed! See 'mInt' "
                                         "for return code. Returning failure.");
        return rc;
    }
    const std::int64_t available = std::int64_t(mBlobDataFilled) - dataOffset;
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(blob.data) + dataOffset;
    if (available >= 4 && ReadBe32(p) == 0 && (mInUserData || mInSampleDescription)) {
        *size = 4;
        *headerSize = 4;
        return ReturnCodeOk;
    }
    if (available < 8) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_QT_SOURCE "Native::Parser::ParseAtomHeader(): ERROR - Atom header cut off at "
                                          "location 0x%08llX! File corrupt. Returning failure.",
                           static_cast<unsigned long long>(offset));
        return ReturnCodeFailure;
    }
    std::int64_t atomSize = ReadBe32(p);
    *headerSize = 8;
    if (atomSize == 1) {
        if (available < 16) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__,
                               OMEK_QT_SOURCE "Native::Parser::ParseAtomHeader(): ERROR - Atom header cut off at "
                                              "location 0x%08llX! File corrupt. Returning failure.",
                               static_cast<unsigned long long>(offset));
            return ReturnCodeFailure;
        }
        const std::uint64_t wide = ReadBe64(p + 8);
        // Sizes beyond what a file offset can hold are as corrupt as small ones.
        atomSize = wide > std::uint64_t(INT64_MAX / 2) ? 0 : std::int64_t(wide);
        *headerSize = 16;
    } else if (atomSize == 0) {
        atomSize = mFileLength - offset;
    }
    if (atomSize < 8 || atomSize < std::int64_t(*headerSize)) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_QT_SOURCE "Native::Parser::ParseAtomHeader(): ERROR - Rogue atom size '0x%08llX' "
                                          "encountered at location 0x%08llX! File corrupt. Returning failure.",
                           static_cast<unsigned long long>(atomSize), static_cast<unsigned long long>(offset));
        return ReturnCodeFailure;
    }
    *size = atomSize;
    std::memcpy(type, p + 4, 4);
    *type = ReadBe32(p + 4);
    return ReturnCodeOk;
}

bool Parser::IsLeafAtom(std::uint32_t type) const
{
    static const std::uint32_t containers[] = {
        FourCC("moov"), FourCC("trak"), FourCC("mdia"), FourCC("minf"), FourCC("stbl"), FourCC("dinf"),
        FourCC("edts"), FourCC("udta"), FourCC("gmhd"), FourCC("wave"), FourCC("dref"), FourCC("gmin"),
        FourCC("tmcd"),
    };
    for (std::uint32_t code : containers)
        if (code == type)
            return false;
    return !IsSoundEntry(type) && !IsVideoEntry(type);
}

bool Parser::GetAtomBodyOffset(std::uint32_t type, std::uint32_t* offset) const
{
    *offset = 0;
    if (type == FourCC("dref"))
        *offset = 8;
    else if (type == FourCC("gmin"))
        *offset = 16;
    else if (type == FourCC("tmcd") && mInSampleDescription)
        *offset = mTimeCodeEntryBody;
    else if (IsSoundEntry(type))
        *offset = 44;
    else if (IsVideoEntry(type))
        *offset = 78;
    else
        return false;
    return true;
}

ReturnCode Parser::ParseAtom(QemCore::Blob& blob, std::int64_t offset, std::uint32_t type, std::int64_t size,
                             bool* skipChildren)
{
    *skipChildren = false;
    if (!blob.data || !mpFileData || offset < 0) {
        Error(OMEK_QT_SOURCE "Native::Parser::ParseAtom - !rBlob.GetBuffer() || !mpFileData || fileOffset < 0",
              __LINE__);
        return ReturnCodeAtomTooSmall;
    }
    if (size < 8) {
        if (size == 4 && type == 0 && mInUserData) {
            GlobalOmekLog.Log(OmekLogTrace, 0,
                              OMEK_QT_SOURCE "Native::Parser::ParseAtom - Optional ending in 'udta' detected.");
            return ReturnCodeOk;
        }
        if (size == 4 && type == 0 && mInSampleDescription) {
            GlobalOmekLog.Log(OmekLogTrace, 0,
                              OMEK_QT_SOURCE "Native::Parser::ParseAtom - Sample description extension list "
                                             "terminator detected.");
            return ReturnCodeOk;
        }
        Error(OMEK_QT_SOURCE "Native::Parser::ParseAtom - size < 8", __LINE__);
        return ReturnCodeAtomTooSmall;
    }
    FileData& fd = *mpFileData;
    ReturnCode rc = ReturnCodeOk;
    const char* failText = nullptr;
    switch (type) {
    case FourCC("mvhd"):
        rc = ParseMvhdAtom(blob, offset, size);
        failText = "Native::Parser::ParseAtom(): ERROR - ParseMvhdAtom() failed! See 'mInt' for return code.";
        break;
    case FourCC("tkhd"):
        rc = ParseTkhdAtom(blob, offset, size);
        failText = "Native::Parser::ParseAtom(): ERROR - ParseTkhdAtom() failed! See 'mInt' for return code.";
        break;
    case FourCC("elst"):
        rc = ParseElstAtom(blob, offset, size);
        failText = "Native::Parser::ParseAtom - ParseElstAtom() failed";
        break;
    case FourCC("mdhd"):
        rc = ParseMdhdAtom(blob, offset, size);
        failText = "Native::Parser::ParseAtom - ParseMdhdAtom() failed";
        break;
    case FourCC("hdlr"):
        rc = ParseHdlrAtom(blob, offset, size);
        failText = "Native::Parser::ParseAtom - ParseHdlrAtom() failed";
        break;
    case FourCC("vmhd"):
    case FourCC("smhd"):
    case FourCC("tcmi"):
        rc = ParseMediaHeaderAtom(type);
        failText = type == FourCC("vmhd")   ? "Native::Parser::ParseAtom - ParseVmhdAtom() failed"
                   : type == FourCC("smhd") ? "Native::Parser::ParseAtom - ParseSmhdAtom() failed"
                                            : "Native::Parser::ParseAtom - ParseTcmiAtom() failed";
        break;
    case FourCC("alis"):
        rc = ParseAlisAtom(blob, offset, size);
        failText = "Native::Parser::ParseAtom - ParseAlisAtom() failed";
        break;
    case FourCC("url "):
        rc = ParseUrlAtom(blob, offset, size);
        failText = "Native::Parser::ParseAtom - ParseUrlAtom() failed";
        break;
    case FourCC("stsd"):
        rc = ParseStsdAtom(blob, offset, size);
        failText = "Native::Parser::ParseAtom(): ERROR - ParseStsdAtom() failed! See 'mInt' for return code.";
        break;
    case FourCC("fiel"):
    case FourCC("colr"):
    case FourCC("pasp"):
    case FourCC("clap"):
    case FourCC("Rnge"):
    case FourCC("gama"):
    case FourCC("ARES"):
    case FourCC("ACLR"):
    case FourCC("ADHR"):
    case FourCC("enda"):
        rc = ParseExtensionAtom(blob, offset, size, type);
        if (rc != ReturnCodeOk) {
            const char reader[5] = {char((type >> 24) & ~0x20), char((type >> 16) | 0x20), char((type >> 8) | 0x20),
                                    char(type | 0x20), 0};
            GlobalOmekLog.Logf(OmekLogTrace, rc, OMEK_QT_SOURCE "Native::Parser::ParseAtom - Parse%sAtom() failed",
                               reader);
        }
        break;
    case FourCC("name"):
        rc = ParseNameAtom(blob, offset, size);
        failText = "Native::Parser::ParseAtom - ParseNameAtom() failed";
        break;
    case FourCC("stco"):
    case FourCC("co64"):
        if (mSkipChunkOffsets) {
            ReadChunkOffsetCount(blob, offset, size);
            break;
        }
        rc = ParseChunkOffsetAtom(blob, offset, size, type == FourCC("co64"));
        failText = type == FourCC("stco")
                       ? "Native::Parser::ParseAtom(): ERROR - ParseStcoAtom() failed! See 'mInt' for return code."
                       : "Native::Parser::ParseAtom(): ERROR - ParseCo64Atom() failed! See 'mInt' for return code.";
        break;
    case FourCC("stts"):
        rc = ParseSttsAtom(blob, offset, size);
        failText = "Native::Parser::ParseAtom - ParseSttsAtom() failed";
        break;
    case FourCC("ctts"):
        rc = ParseCttsAtom(blob, offset, size);
        failText = "Native::Parser::ParseAtom - ParseCttsAtom() failed";
        break;
    case FourCC("stsz"):
        rc = ParseStszAtom(blob, offset, size);
        failText = "Native::Parser::ParseAtom - ParseStszAtom() failed";
        break;
    case FourCC("stsc"):
        rc = ParseStscAtom(blob, offset, size);
        failText = "Native::Parser::ParseAtom - ParseStscAtom() failed";
        break;
    case FourCC("stss"):
    case FourCC("stps"):
        rc = ParseSyncAtom(blob, offset, size, type == FourCC("stps"));
        failText = type == FourCC("stss") ? "Native::Parser::ParseAtom - ParseStssAtom() failed"
                                          : "Native::Parser::ParseAtom - ParseStpsAtom() failed";
        break;
    case FourCC("tPCS"):
    case FourCC("tBDL"):
    case FourCC("mSDO"):
        rc = ParseUdtaItemAtom(blob, offset, size, type);
        failText =
            "Native::Parser::ParseAtom(): ERROR - ParseUdtaItemAtom() failed! See 'mInt' for return code.";
        break;
    case FourCC("moov"):
        if (fd.mMetaDataAtomOffset == -1) {
            fd.mMetaDataAtomOffset = offset;
            fd.mMetaDataSize = std::int32_t(std::uint32_t(size));
            // Looked for before the tracks are parsed: the tables of a
            // fragmented movie may be empty, which the track's parse
            // refuses.
            if (AnnouncesFragments(blob, offset, size))
                fd.mIsFragmentedMovie = true;
        } else {
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               OMEK_QT_SOURCE "Native::Parser::ParseAtom(): Superfluous 'moov' atom detected at "
                                              "location 0x%08llX. Ignored.",
                               static_cast<unsigned long long>(offset));
            *skipChildren = true;
        }
        break;
    case FourCC("mdat"):
        if (fd.mSampleDataAtomOffset == -1) {
            std::int64_t at = offset;
            std::int64_t bytes = size;
            if (size <= (std::int64_t(1) << 32)) {
                // The 8 bytes in front of a 32-bit 'mdat' belong to the
                // sample data area; there must be 8 bytes in front of it.
                if (offset < 8) {
                    Error(OMEK_QT_SOURCE "Native::Parser::ParseAtom - 'mdat' below offset 8", __LINE__);
                    return ReturnCodeInvalidAtoms;
                }
                at -= 8;
                bytes += 8;
            }
            fd.mSampleDataAtomOffset = at;
            fd.mSampleDataSize = bytes;
        } else {
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               OMEK_QT_SOURCE "Native::Parser::ParseAtom(): Superfluous 'mdat' atom detected at "
                                              "location 0x%08llX. Ignored.",
                               static_cast<unsigned long long>(offset));
        }
        break;
    case FourCC("cmov"):
        fd.mIsCompressedMovie = true;
        break;
    case FourCC("moof"):
        if (!fd.mIsFragmentedMovie)
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               OMEK_QT_SOURCE "Native::Parser::ParseAtom(): movie fragment at location 0x%08llX.",
                               static_cast<unsigned long long>(offset));
        fd.mIsFragmentedMovie = true;
        break;
    default:
        break;
    }
    if (rc != ReturnCodeOk && failText) {
        std::string text = OMEK_QT_SOURCE;
        text += failText;
        GlobalOmekLog.Log(OmekLogTrace, rc, text.c_str());
    }
    return rc;
}

bool Parser::AnnouncesFragments(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    std::int64_t atomSize = 0;
    std::uint32_t type = 0, headerSize = 0;
    if (ParseAtomHeader(blob, offset, &atomSize, &type, &headerSize) != ReturnCodeOk)
        return false;
    const std::int64_t end = std::min(offset + size, mFileLength);
    for (std::int64_t at = offset + headerSize; at + 8 <= end; at += atomSize) {
        if (ParseAtomHeader(blob, at, &atomSize, &type, &headerSize) != ReturnCodeOk)
            return false;
        if (type == FourCC("mvex")) {
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               OMEK_QT_SOURCE "Native::Parser::ParseAtom(): movie extends atom at location 0x%08llX: "
                                              "the movie is fragmented.",
                               static_cast<unsigned long long>(at));
            return true;
        }
    }
    return false;
}

ReturnCode Parser::ParseMvhdAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    Atom a;
    ReturnCode rc = FetchAtom(blob, offset, size,
                              OMEK_QT_SOURCE "Native::Parser::ParseMvhdAtom(): ERROR - GetData() failed! See 'mInt' "
                                             "for return code. Returning failure.",
                              &a);
    if (rc != ReturnCodeOk)
        return rc;
    if (a.size < 28) {
        Error(OMEK_QT_SOURCE "Native::Parser::ParseMvhdAtom - invalid atom", __LINE__);
        return ReturnCodeInvalidAtoms;
    }
    auto& mvhd = mpFileData->mMoov.mMvhd;
    mvhd.mCreationTime = ReadBe32(a.p + 12);
    mvhd.mTimeScale = std::int32_t(ReadBe32(a.p + 20));
    mvhd.mDuration = std::int32_t(ReadBe32(a.p + 24));
    return ReturnCodeOk;
}

ReturnCode Parser::ParseTkhdAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    Atom a;
    ReturnCode rc = FetchAtom(blob, offset, size,
                              OMEK_QT_SOURCE "Native::Parser::ParseTkhdAtom(): ERROR - GetData() failed! See 'mInt' "
                                             "for return code. Returning failure.",
                              &a);
    if (rc != ReturnCodeOk)
        return rc;
    if (a.size < 32) {
        Error(OMEK_QT_SOURCE "Native::Parser::ParseTkhdAtom - invalid atom", __LINE__);
        return ReturnCodeInvalidAtoms;
    }
    const std::uint32_t id = ReadBe32(a.p + 20);
    if (id < 1) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseTkhdAtom - id < 1", __LINE__);
        return ReturnCodeInvalidAtoms;
    }
    if (id > QEM_QUICKTIME_TRACK_LIMIT) {
        // Refused before any per-track slot is touched.
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseTkhdAtom - id > QEM_QUICKTIME_TRACK_LIMIT",
              __LINE__);
        return ReturnCodeTrackLimitExceeded;
    }
    FileData& fd = *mpFileData;
    fd.mTrackCount = std::min(std::max(fd.mTrackCount + 1, std::int32_t(id)), QEM_QUICKTIME_TRACK_LIMIT);
    mCurrentTrackId = std::int32_t(id);
    fd.mTrak[id].mTkhd.mDuration = std::int32_t(ReadBe32(a.p + 28));
    return ReturnCodeOk;
}

ReturnCode Parser::ParseElstAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(OMEK_QT_SOURCE "Native::Parser::ParseElstAtom - id < 1 || id > QEM_QUICKTIME_TRACK_LIMIT", &rc))
        return rc;
    const int id = mCurrentTrackId;
    FileData& fd = *mpFileData;
    auto& elst = fd.mTrak[id].mElst;
    if (elst.mpData) {
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseElstAtom - p_elst->mpData", id);
        return ReturnCodeWrongState;
    }
    Atom a;
    rc = FetchAtom(blob, offset, size, OMEK_QT_SOURCE "Native::Parser::ParseElstAtom - GetData() failed", &a);
    if (rc != ReturnCodeOk)
        return rc;
    const std::uint32_t count = a.size >= 16 ? ReadBe32(a.p + 12) : 0;
    if (count < 1 || count > MaxEntries || 16 + std::int64_t(count) * 12 > a.size) {
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseElstAtom - invalid atom", count);
        fd.mTrackInvalid[id] = true;
        return ReturnCodeInvalidAtoms;
    }
    elst.mpData.reset(new (std::nothrow) EditListEntry[count]);
    if (!elst.mpData) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseElstAtom - !p_elst->mpData", __LINE__);
        fd.mTrackInvalid[id] = true;
        return ReturnCodeFailure;
    }
    elst.mEntries = std::int32_t(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = a.p + 16 + i * 12;
        elst.mpData[i].mTrackDuration = std::int32_t(ReadBe32(e));
        elst.mpData[i].mMediaTime = std::int32_t(ReadBe32(e + 4));
        const std::int32_t rate = std::int32_t(ReadBe32(e + 8));
        elst.mpData[i].mMediaRate = double(rate) / 65536.0;
    }
    return ReturnCodeOk;
}

ReturnCode Parser::ParseMdhdAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(OMEK_QT_SOURCE "Native::Parser::ParseMdhdAtom - (mCurrentTrackId < 1 || mCurrentTrackId > "
                                     "QEM_QUICKTIME_TRACK_LIMIT). Invalid or unsupported track id. Returning failure.",
                      &rc))
        return rc;
    Atom a;
    rc = FetchAtom(blob, offset, size,
                   OMEK_QT_SOURCE "Native::Parser::ParseMdhdAtom - GetData() failed! See 'mInt' for return code. "
                                  "Returning failure.",
                   &a);
    if (rc != ReturnCodeOk)
        return rc;
    if (a.size < 28) {
        Error(OMEK_QT_SOURCE "Native::Parser::ParseMdhdAtom - invalid atom", __LINE__);
        return ReturnCodeInvalidAtoms;
    }
    auto& mdhd = mpFileData->mMdia[mCurrentTrackId].mMdhd;
    mdhd.mTimeScale = std::int32_t(ReadBe32(a.p + 20));
    mdhd.mDuration = std::int32_t(ReadBe32(a.p + 24));
    return ReturnCodeOk;
}

ReturnCode Parser::ParseHdlrAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseHdlrAtom - id < 1 || id > "
                                     "QEM_QUICKTIME_TRACK_LIMIT",
                      &rc))
        return rc;
    Atom a;
    rc = FetchAtom(blob, offset, size,
                   OMEK_QT_SOURCE "Native::Parser::ParseHdlrAtom - GetData() failed! See 'mInt' for return code. "
                                  "Returning failure.",
                   &a);
    if (rc != ReturnCodeOk)
        return rc;
    if (a.size < 20) {
        Error(OMEK_QT_SOURCE "Native::Parser::ParseHdlrAtom - invalid atom", __LINE__);
        return ReturnCodeInvalidAtoms;
    }
    const std::uint32_t component = ReadBe32(a.p + 12);
    if ((component == FourCC("mhlr") || component == 0) && ReadBe32(a.p + 16) == FourCC("clcp"))
        mpFileData->mMediaType[mCurrentTrackId] = MajorTypeClosedCaption;
    return ReturnCodeOk;
}

ReturnCode Parser::ParseMediaHeaderAtom(std::uint32_t type)
{
    const char* text =
        type == FourCC("vmhd")
            ? OMEK_QT_SOURCE "Native::Parser::ParseVmhdAtom - (mCurrentTrackId < 1 || mCurrentTrackId > "
                             "QEM_QUICKTIME_TRACK_LIMIT). Invalid or unsupported track id. Returning failure."
        : type == FourCC("smhd")
            ? OMEK_QT_SOURCE "Native::Parser::ParseSmhdAtom - (mCurrentTrackId < 1 || mCurrentTrackId > "
                             "QEM_QUICKTIME_TRACK_LIMIT). Invalid or unsupported track id. Returning failure."
            : OMEK_QT_SOURCE "Native::Parser::ParseTcmiAtom - (mCurrentTrackId < 1 || mCurrentTrackId > "
                             "QEM_QUICKTIME_TRACK_LIMIT). Invalid or unsupported track id. Returning failure.";
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(text, &rc))
        return rc;
    mpFileData->mMediaType[mCurrentTrackId] = type == FourCC("vmhd")   ? MajorTypeVideo
                                              : type == FourCC("smhd") ? MajorTypeSound
                                                                       : MajorTypeTimeCode;
    return ReturnCodeOk;
}

ReturnCode Parser::ParseAlisAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseAlisAtom - id < 1 || id > "
                                     "QEM_QUICKTIME_TRACK_LIMIT",
                      &rc))
        return rc;
    Atom a;
    rc = FetchAtom(blob, offset, size,
                   OMEK_QT_SOURCE "Native::Parser::ParseAlisAtom - GetData() failed! See 'mInt' for return code. "
                                  "Returning failure.",
                   &a);
    if (rc != ReturnCodeOk)
        return rc;
    auto& dinf = mpFileData->mMdia[mCurrentTrackId].mDinf;
    dinf.mIsSelfContained = a.size < 13 || (a.size >= 12 && (a.p[11] & 1) != 0);
    dinf.mIsValid = true;
    if (a.size >= 162) {
        const std::size_t length = std::min<std::size_t>(a.p[62], 63);  // the name field holds 63 characters
        CopyText(dinf.mFilename, sizeof dinf.mFilename, a.p + 63, length);
        dinf.mNextLevelUpFromAlias = ReadBe16(a.p + 142);
        dinf.mNextLevelDownToTarget = ReadBe16(a.p + 144);
    }
    std::int64_t at = 162;
    while (at + 4 <= a.size) {
        const std::uint16_t tag = ReadBe16(a.p + at);
        const std::uint16_t length = ReadBe16(a.p + at + 2);
        if (tag == 0xFFFF)
            break;
        // Only the bytes inside the atom are taken.
        const std::size_t have = std::size_t(std::min<std::int64_t>(length, a.size - at - 4));
        if (tag == 0)
            CopyText(dinf.mDirectoryName, sizeof dinf.mDirectoryName, a.p + at + 4, have);
        else if (tag == 2)
            CopyText(dinf.mAbsolutePath, sizeof dinf.mAbsolutePath, a.p + at + 4, have);
        at += 4 + ((length + 1) & ~1);
    }
    return ReturnCodeOk;
}

ReturnCode Parser::ParseUrlAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseUrlAtom - id < 1 || id > "
                                     "QEM_QUICKTIME_TRACK_LIMIT",
                      &rc))
        return rc;
    Atom a;
    rc = FetchAtom(blob, offset, size, OMEK_QT_SOURCE "Native::Parser::ParseUrlAtom - GetData() failed", &a);
    if (rc != ReturnCodeOk)
        return rc;
    mpFileData->mMdia[mCurrentTrackId].mDinf.mIsSelfContained = a.size < 13 || (a.size >= 12 && (a.p[11] & 1) != 0);
    return ReturnCodeOk;
}

void Parser::ParseSoundDescription(SampleDescription& d, const std::uint8_t* e, std::int64_t n)
{
    const int id = mCurrentTrackId;
    FileData& fd = *mpFileData;
    auto corrupt = [&](std::int64_t value) {
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseStsdAtom - sound sample description is corrupt", value);
        fd.mTrackInvalid[id] = true;
    };
    if (n < 36) {
        corrupt(-1);
        return;
    }
    const int version = ReadBe16(e + 16);
    d.mAudio.mVersion = version;
    d.mVendor = ReadBe32(e + 20);
    std::int64_t bits = 0, channels = 0, rate = 0;
    if (version == 2) {
        if (n < 64) {
            corrupt(version);
            return;
        }
        double sampleRate = 0;
        const std::uint64_t raw = ReadBe64(e + 40);
        std::memcpy(&sampleRate, &raw, sizeof sampleRate);
        channels = std::int32_t(ReadBe32(e + 48));
        bits = std::int32_t(ReadBe32(e + 56));
        rate = (sampleRate > 0 && sampleRate < 2147483647.0) ? std::int64_t(sampleRate) : 0;
        d.mAudio.mFormatFlags = ReadBe32(e + 60);
    } else if (version == 1) {
        if (n < 52) {
            corrupt(version);
            return;
        }
        const std::uint32_t bytesPerPacket = ReadBe32(e + 40);
        const std::uint32_t bytesPerFrame = ReadBe32(e + 44);
        if (bytesPerFrame && bytesPerPacket) {
            channels = bytesPerFrame / bytesPerPacket;
        } else {
            channels = ReadBe16(e + 24);
            if (channels == 0) {
                Error(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseStsdAtom - invalid channel count detected",
                      __LINE__);
                fd.mTrackInvalid[id] = true;
                return;
            }
        }
        if (bytesPerPacket)
            bits = std::int64_t(bytesPerPacket) * 8;
        else if (bytesPerFrame && channels > 0)
            bits = std::int64_t(bytesPerFrame) / channels * 8;
        else if (ReadBe16(e + 26))
            bits = ReadBe16(e + 26);
    } else if (version == 0) {
        bits = ReadBe16(e + 26);
        channels = ReadBe16(e + 24);
    } else {
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseStsdAtom - unknown version encountered", version);
        fd.mTrackInvalid[id] = true;
        return;
    }
    if (version < 2)
        rate = ReadBe32(e + 32) >> 16;
    if (bits < 0 || bits > 1024 || channels <= 0 || channels > 65535 || rate <= 0) {
        corrupt(version);
        return;
    }
    if (bits == 0) {
        if (version < 2 || IsUncompressed(d.mSubType)) {
            Error(OMEK_QT_SOURCE "p_stsd->mAudio.mBits <= 0 && (version < 2 || QemQuickTime::IsUncompressed( "
                                 "p_stsd->mSubType )",
                  __LINE__);
            fd.mTrackInvalid[id] = true;
            return;
        }
        bits = d.mSubType == FourCC("mp4a") ? 16 : 32;
    }
    const bool standard = bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const char* patched16 =
        OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseStsdAtom - audio sample size patched to 16 for 16-bit "
                       "integer audio";
    const char* patched24 =
        OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseStsdAtom - audio sample size patched to 24 for 24-bit "
                       "integer audio";
    const char* patched32 =
        OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseStsdAtom - audio sample size patched to 32 for 32-bit "
                       "integer audio";
    if (d.mSubType == FourCC("sowt") && bits != 16) {
        bits = 16;
        Error(patched16, __LINE__);
    } else if (d.mSubType == FourCC("twos") && !standard) {
        bits = 16;
        Error(patched16, __LINE__);
    } else if ((d.mSubType == FourCC("in24") && !standard) || (d.mSubType == FourCC("ni24") && bits != 24)) {
        bits = 24;
        Error(patched24, __LINE__);
    } else if ((d.mSubType == FourCC("in32") && !standard) || (d.mSubType == FourCC("ni32") && bits != 32)) {
        bits = 32;
        Error(patched32, __LINE__);
    }
    if (version == 1 && IsUncompressed(d.mSubType) && ReadBe16(e + 24) > channels) {
        channels = ReadBe16(e + 24);
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseStsdAtom - inconsitent audio channel count patched",
              __LINE__);
    }
    d.mAudio.mBits = std::int32_t(bits);
    d.mAudio.mChannels = std::int32_t(channels);
    d.mAudio.mSampleRate = std::int32_t(rate);
}

ReturnCode Parser::ParseStsdAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(OMEK_QT_SOURCE "Native::Parser::ParseStsdAtom - id < 1 || id > QEM_QUICKTIME_TRACK_LIMIT", &rc))
        return rc;
    const int id = mCurrentTrackId;
    FileData& fd = *mpFileData;
    auto& stsd = fd.mStbl[id].mStsd;
    if (stsd.mpData) {
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseStsdAtom - mpFileData->mStbl[ id ].mStsd.mpData", id);
        return ReturnCodeWrongState;
    }
    Atom a;
    rc = FetchAtom(blob, offset, size,
                   OMEK_QT_SOURCE "Native::Parser::ParseStsdAtom(): ERROR - GetData() failed! See 'mInt' for return "
                                  "code. Returning failure.",
                   &a);
    if (rc != ReturnCodeOk)
        return rc;
    const std::uint32_t count = a.size >= 16 ? ReadBe32(a.p + 12) : 0;
    // Each entry needs at least its 8-byte header inside the atom.
    if (count < 1 || count > MaxEntries || 16 + std::int64_t(count) * 8 > a.size) {
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseStsdAtom - invalid atom", count);
        fd.mTrackInvalid[id] = true;
        return ReturnCodeInvalidAtoms;
    }
    stsd.mpData.reset(new (std::nothrow) SampleDescription[count]);
    if (!stsd.mpData) {
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseStsdAtom - !mpFileData->mStbl[ id ].mStsd.mpData", count);
        fd.mTrackInvalid[id] = true;
        return ReturnCodeOutOfMemory;
    }
    stsd.mEntries = std::int32_t(count);
    const std::int32_t depth = mCurrentDepth;
    std::int64_t at = 16;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The window may move while the entry's extensions are parsed: the
        // atom is fetched again for every entry.
        rc = FetchAtom(blob, offset, size,
                       OMEK_QT_SOURCE "Native::Parser::ParseStsdAtom(): ERROR - GetData() failed! See 'mInt' for "
                                      "return code. Returning failure.",
                       &a);
        if (rc != ReturnCodeOk)
            return rc;
        if (at + 8 > a.size) {
            Trace(OMEK_QT_SOURCE "Native::Parser::ParseStsdAtom - invalid atom", i);
            fd.mTrackInvalid[id] = true;
            return ReturnCodeInvalidAtoms;
        }
        const std::uint8_t* e = a.p + at;
        const std::int64_t entrySize = ReadBe32(e);
        if (entrySize < 8 || at + entrySize > a.size) {
            Trace(OMEK_QT_SOURCE "Native::Parser::ParseStsdAtom - invalid atom", entrySize);
            fd.mTrackInvalid[id] = true;
            return ReturnCodeInvalidAtoms;
        }
        SampleDescription& d = stsd.mpData[i];
        mTimeCodeEntryBody = 26;
        d.mSubType = ReadBe32(e + 4);
        d.mValid = true;
        const std::uint32_t mediaType = fd.mMediaType[id];
        if (mediaType == MajorTypeVideo) {
            if (entrySize >= 84) {
                d.mVersion = std::int16_t(ReadBe16(e + 16));
                d.mRevision = std::int16_t(ReadBe16(e + 18));
                d.mVendor = ReadBe32(e + 20);
                d.mWidth = std::int16_t(ReadBe16(e + 32));
                d.mHeight = std::int16_t(ReadBe16(e + 34));
                d.mDepth = std::int16_t(ReadBe16(e + 82));
            }
        } else if (mediaType == MajorTypeTimeCode) {
            if (entrySize >= 33) {
                d.mTimeCode.mFlags = ReadBe32(e + 20);
                d.mTimeCode.mTimeScale = std::int32_t(ReadBe32(e + 24));
                d.mTimeCode.mFrameDuration = std::int32_t(ReadBe32(e + 28));
                d.mTimeCode.mNumberOfFrames = e[32];
            }
            if (NameAtomBehindTwoZeros(e, entrySize))
                mTimeCodeEntryBody = 28;
        } else if (mediaType == MajorTypeSound) {
            ParseSoundDescription(d, e, entrySize);
        }
        mInSampleDescription = true;
        mCurrentSampleDescriptionIndex = std::int32_t(i);
        rc = ParseAtoms(blob, offset + at, entrySize, depth + 1);
        mCurrentDepth = depth;
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Parser::ParseStsdAtom - ParseAtoms() failed", rc);
            fd.mTrackInvalid[id] = true;
            return rc;
        }
        at += entrySize;
    }
    return ReturnCodeOk;
}

ReturnCode Parser::ParseExtensionAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size, std::uint32_t type)
{
    char name[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
    // The reader's name: "Fiel", "Colr", "Ares", ...
    const char reader[5] = {char(name[0] & ~0x20), char(name[1] | 0x20), char(name[2] | 0x20), char(name[3] | 0x20), 0};
    const bool qualified = type == FourCC("ARES") || type == FourCC("ACLR");
    const char* prefix = qualified ? "QemQuickTime::Native::Parser::Parse" : "Native::Parser::Parse";
    char idText[200];
    std::snprintf(idText, sizeof idText, OMEK_QT_SOURCE "%s%sAtom - id < 1 || id > QEM_QUICKTIME_TRACK_LIMIT", prefix,
                  reader);
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(idText, &rc))
        return rc;
    const int id = mCurrentTrackId;
    auto& stsd = mpFileData->mStbl[id].mStsd;
    if (!stsd.mpData || mCurrentSampleDescriptionIndex < 0 || mCurrentSampleDescriptionIndex >= stsd.mEntries) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_QT_SOURCE "%s%sAtom - !mpFileData->mStbl[ id ].mStsd.mpData",
                           prefix, reader);
        return ReturnCodeInvalidAtoms;
    }
    char fetchText[120];
    std::snprintf(fetchText, sizeof fetchText, OMEK_QT_SOURCE "Native::Parser::Parse%sAtom - GetData() failed", reader);
    Atom a;
    rc = FetchAtom(blob, offset, size, fetchText, &a);
    if (rc != ReturnCodeOk)
        return rc;
    static const struct {
        std::uint32_t type;
        int bytes;
    } needs[] = {{FourCC("fiel"), 10}, {FourCC("colr"), 18}, {FourCC("pasp"), 16}, {FourCC("clap"), 40},
                 {FourCC("Rnge"), 12}, {FourCC("gama"), 12}, {FourCC("ARES"), 32}, {FourCC("ACLR"), 20},
                 {FourCC("ADHR"), 16}, {FourCC("enda"), 10}};
    for (const auto& need : needs) {
        if (need.type == type && a.size < need.bytes) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_QT_SOURCE "Native::Parser::Parse%sAtom - invalid atom",
                               reader);
            return ReturnCodeInvalidAtoms;
        }
    }
    SampleDescription& d = stsd.mpData[mCurrentSampleDescriptionIndex];
    const std::uint8_t* p = a.p;
    switch (type) {
    case FourCC("fiel"):
        d.mFiel.mFields = p[8];
        d.mFiel.mDetail = p[9];
        d.mFiel.mValid = true;
        break;
    case FourCC("colr"):
        if (ReadBe32(p + 8) != FourCC("nclc")) {
            Trace(OMEK_QT_SOURCE "Native::Parser::ParseColrAtom - colour type other than 'nclc' ignored",
                  ReadBe32(p + 8));
            break;
        }
        d.mColr.mPrimaries = ReadBe16(p + 12);
        d.mColr.mTransferFunction = ReadBe16(p + 14);
        d.mColr.mMatrix = ReadBe16(p + 16);
        d.mColr.mValid = true;
        break;
    case FourCC("pasp"):
        d.mPasp.mHSpacing = std::int32_t(ReadBe32(p + 8));
        d.mPasp.mVSpacing = std::int32_t(ReadBe32(p + 12));
        d.mPasp.mValid = true;
        break;
    case FourCC("clap"): {
        std::int32_t* v[8] = {&d.mClap.mWidthN,   &d.mClap.mWidthD,   &d.mClap.mHeightN,  &d.mClap.mHeightD,
                              &d.mClap.mHOffsetN, &d.mClap.mHOffsetD, &d.mClap.mVOffsetN, &d.mClap.mVOffsetD};
        for (int i = 0; i < 8; ++i)
            *v[i] = std::int32_t(ReadBe32(p + 8 + 4 * i));
        d.mClap.mValid = true;
        break;
    }
    case FourCC("Rnge"):
        d.mRnge.mValue = std::int32_t(ReadBe32(p + 8));
        d.mRnge.mValid = true;
        break;
    case FourCC("gama"):
        d.mGama.mGamma = Fixed1616(ReadBe32(p + 8));
        d.mGama.mValid = true;
        break;
    case FourCC("ARES"):
        if (ReadBe32(p + 8) != FourCC("ARES"))
            Error(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseAresAtom - Swap32( p_atom->ares.mType1 ) != "
                                 "'ARES'",
                  __LINE__);
        if (ReadBe32(p + 12) != FourCC("0001"))
            Error(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseAresAtom - Swap32( p_atom->ares.mType2 ) != "
                                 "'0001'",
                  __LINE__);
        for (int i = 0; i < 4; ++i)
            d.mAres.mValues[i] = std::int32_t(ReadBe32(p + 16 + 4 * i));
        d.mAres.mValid = true;
        break;
    case FourCC("ACLR"):
        if (ReadBe32(p + 8) != FourCC("ACLR"))
            Error(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseAclrAtom - Swap32( p_atom->aclr.mType1 ) != "
                                 "'ACLR'",
                  __LINE__);
        if (ReadBe32(p + 12) != FourCC("0001"))
            Error(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseAclrAtom - Swap32( p_atom->aclr.mType2 ) != "
                                 "'0001'",
                  __LINE__);
        d.mAclr.mValue = std::int32_t(ReadBe32(p + 16));
        d.mAclr.mValid = true;
        break;
    case FourCC("ADHR"):
        // "0001", then the compression id of the DNxHR frames.
        d.mAdhr.mCompressionId = std::int32_t(ReadBe32(p + 12));
        d.mAdhr.mValid = true;
        break;
    case FourCC("enda"):
        d.mEnda.mLittleEndian = ReadBe16(p + 8) == 1;
        d.mEnda.mValid = true;
        break;
    default:
        break;
    }
    return ReturnCodeOk;
}

ReturnCode Parser::ParseNameAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(OMEK_QT_SOURCE "Native::Parser::ParseNameAtom - id < 1 || id > QEM_QUICKTIME_TRACK_LIMIT", &rc))
        return rc;
    const int id = mCurrentTrackId;
    FileData& fd = *mpFileData;
    bool* valid = nullptr;
    char* text = nullptr;
    if (mInUserData) {
        valid = &fd.mTrak[id].mName.mValid;
        text = fd.mTrak[id].mName.mText;
    } else {
        auto& stsd = fd.mStbl[id].mStsd;
        if (!stsd.mpData || mCurrentSampleDescriptionIndex < 0 || mCurrentSampleDescriptionIndex >= stsd.mEntries) {
            Error(OMEK_QT_SOURCE "Native::Parser::ParseNameAtom - !mpFileData->mStbl[ id ].mStsd.mpData", __LINE__);
            return ReturnCodeInvalidAtoms;
        }
        valid = &stsd.mpData[mCurrentSampleDescriptionIndex].mName.mValid;
        text = stsd.mpData[mCurrentSampleDescriptionIndex].mName.mText;
    }
    if (size <= 8) {
        Trace(OMEK_QT_SOURCE "Parser::ParseNameAtom - size <= 8", id);
        return ReturnCodeOk;
    }
    Atom a;
    rc = FetchAtom(blob, offset, size, OMEK_QT_SOURCE "Native::Parser::ParseNameAtom - GetData() failed", &a);
    if (rc != ReturnCodeOk)
        return rc;
    if (a.size < 12)
        return ReturnCodeOk;
    const std::size_t length = ReadBe16(a.p + 8);
    if (length == 0)
        return ReturnCodeOk;
    // Only the characters inside the atom are taken.
    CopyText(text, 48, a.p + 12, std::min<std::size_t>(length, std::size_t(a.size - 12)));
    *valid = true;
    return ReturnCodeOk;
}

void Parser::ReadChunkOffsetCount(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    // The table is skipped: a count that cannot be read is left at 0 and
    // fails nothing here.
    if (!mpFileData || mCurrentTrackId < 1 || mCurrentTrackId > QEM_QUICKTIME_TRACK_LIMIT)
        return;
    Atom a;
    if (FetchAtom(blob, offset, std::min<std::int64_t>(size, 16),
                  OMEK_QT_SOURCE "Native::Parser::ReadChunkOffsetCount - GetData() failed", &a) == ReturnCodeOk &&
        a.size >= 16)
        mpFileData->mChunkOffsetEntries[mCurrentTrackId] = ReadBe32(a.p + 12);
}

ReturnCode Parser::ParseChunkOffsetAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size, bool wide)
{
    const char* name = wide ? "ParseCo64Atom" : "ParseStcoAtom";
    char text[200];
    if (!mpFileData) {
        std::snprintf(text, sizeof text, OMEK_QT_SOURCE "Native::Parser::%s - !mpFileData", name);
        Error(text, __LINE__);
        return ReturnCodeWrongState;
    }
    std::snprintf(text, sizeof text, OMEK_QT_SOURCE "Native::Parser::%s - id < 1 || id > QEM_QUICKTIME_TRACK_LIMIT",
                  name);
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(text, &rc))
        return rc;
    const int id = mCurrentTrackId;
    FileData& fd = *mpFileData;
    std::snprintf(text, sizeof text,
                  OMEK_QT_SOURCE "Native::Parser::%s(): ERROR - GetData() failed! See 'mInt' for return code. "
                                 "Returning failure.",
                  name);
    Atom a;
    rc = FetchAtom(blob, offset, size, text, &a);
    if (rc != ReturnCodeOk)
        return rc;
    const int width = wide ? 8 : 4;
    const std::uint32_t count = a.size >= 16 ? ReadBe32(a.p + 12) : 0;
    if (count < 1 || count > MaxEntries || 16 + std::int64_t(count) * width > a.size) {
        fd.mTrackInvalid[id] = true;
        std::snprintf(text, sizeof text, OMEK_QT_SOURCE "Native::Parser::%s - invalid atom", name);
        Trace(text, count);
        return ReturnCodeInvalidAtoms;
    }
    fd.mChunkOffsetEntries[id] = count;
    if (!fd.mpChunkIndex[id]) {
        fd.mpChunkIndex[id].reset(new (std::nothrow) std::int64_t[count]);
        if (!fd.mpChunkIndex[id]) {
            std::snprintf(text, sizeof text, OMEK_QT_SOURCE "Native::Parser::%s - !mpFileData->mpChunkIndex[ id ]",
                          name);
            Error(text, __LINE__);
            return ReturnCodeOutOfMemory;
        }
        fd.mChunkIndexSize[id] = std::int32_t(count * 8);
    }
    const std::int32_t n = std::min<std::int32_t>(std::int32_t(count), fd.mChunkIndexSize[id] / 8);
    rc = fd.SetHighestChunkIndex(id, n - 1);
    if (rc != ReturnCodeOk) {
        std::snprintf(text, sizeof text,
                      OMEK_QT_SOURCE "Native::Parser::%s(): ERROR - Native::FileData::SetHighestChunkIndex() failed! "
                                     "See 'mInt' for return code. Returning failure.",
                      name);
        GlobalOmekLog.Log(OmekLogError, rc, text);
        return rc;
    }
    std::int64_t* index = fd.mpChunkIndex[id].get();
    for (std::int32_t i = 0; i < n; ++i)
        index[i] = wide ? std::int64_t(ReadBe64(a.p + 16 + 8 * i)) : std::int64_t(ReadBe32(a.p + 16 + 4 * i));
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Native::Parser::%s(): Done parsing chunk offset table. %d chunk index entries "
                                      "filled for track #%d.",
                       name, int(count), id);
    return ReturnCodeOk;
}

ReturnCode Parser::ParseSttsAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(OMEK_QT_SOURCE "Native::Parser::ParseSttsAtom - id < 1 || id > QEM_QUICKTIME_TRACK_LIMIT", &rc))
        return rc;
    const int id = mCurrentTrackId;
    FileData& fd = *mpFileData;
    auto& stts = fd.mStbl[id].mStts;
    if (stts.mpData) {
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseSttsAtom - p_stts->mpData", id);
        return ReturnCodeWrongState;
    }
    Atom a;
    rc = FetchAtom(blob, offset, size, OMEK_QT_SOURCE "Native::Parser::ParseSttsAtom - GetData() failed", &a);
    if (rc != ReturnCodeOk)
        return rc;
    const std::uint32_t count = a.size >= 16 ? ReadBe32(a.p + 12) : 0;
    if (count < 1 || count > MaxEntries || 16 + std::int64_t(count) * 8 > a.size) {
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseSttsAtom - invalid atom", count);
        fd.mTrackInvalid[id] = true;
        return ReturnCodeInvalidAtoms;
    }
    stts.mpData.reset(new (std::nothrow) SttsEntry[count]);
    if (!stts.mpData) {
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseSttsAtom - !p_stts->mpData", count);
        return ReturnCodeOutOfMemory;
    }
    stts.mEntries = std::int32_t(count);
    // Compressed sound counts its length in media time-scale units.
    const auto& stsd = fd.mStbl[id].mStsd;
    const bool compressedSound = fd.mMediaType[id] == MajorTypeSound && stsd.mpData && stsd.mEntries > 0 &&
                                 !IsUncompressed(stsd.mpData[0].mSubType);
    // Both totals, samples and media time, are summed with checks: a table
    // whose total does not fit 64 bits signed is refused.
    std::int64_t total = 0, time = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t samples = ReadBe32(a.p + 16 + 8 * i);
        const std::uint32_t duration = ReadBe32(a.p + 20 + 8 * i);
        stts.mpData[i].mSampleCount = samples;
        stts.mpData[i].mSampleDuration = duration;
        std::int64_t span = 0;
        if (__builtin_mul_overflow(std::int64_t(samples), std::int64_t(duration), &span) ||
            __builtin_add_overflow(time, span, &time) ||
            __builtin_add_overflow(total, compressedSound ? span : std::int64_t(samples), &total)) {
            GlobalOmekLog.Logf(OmekLogError, std::int64_t(i),
                               OMEK_QT_SOURCE "Native::Parser::ParseSttsAtom - track %d refused: the time-to-sample "
                                              "table's total passes 64 bits at entry %u of %u (%u samples of "
                                              "duration %u)",
                               id, unsigned(i + 1), unsigned(count), unsigned(samples), unsigned(duration));
            stts.mpData.reset();
            stts.mEntries = 0;
            fd.mTrackInvalid[id] = true;
            return ReturnCodeInvalidAtoms;
        }
    }
    stts.mTotalSamples = total;
    stts.mSampleDuration =
        (count == 1 && !compressedSound) ? std::int32_t(stts.mpData[0].mSampleDuration) : -1;
    return ReturnCodeOk;
}

ReturnCode Parser::ParseCttsAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(OMEK_QT_SOURCE "Native::Parser::ParseCttsAtom - id < 1 || id > QEM_QUICKTIME_TRACK_LIMIT", &rc))
        return rc;
    Atom a;
    rc = FetchAtom(blob, offset, size, OMEK_QT_SOURCE "Native::Parser::ParseCttsAtom - GetData() failed", &a);
    if (rc != ReturnCodeOk)
        return rc;
    // Only the first run matters here: the offset of the first sample.
    // Version 1 offsets are signed; version 0 ones that ffmpeg writes
    // negative are read the same way.
    const std::uint32_t count = a.size >= 16 ? ReadBe32(a.p + 12) : 0;
    if (count < 1 || a.size < 24) {
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseCttsAtom - no composition offsets", count);
        return ReturnCodeOk;
    }
    mpFileData->mStbl[mCurrentTrackId].mFirstCompositionOffset = std::int32_t(ReadBe32(a.p + 20));
    return ReturnCodeOk;
}

ReturnCode Parser::ParseStszAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(OMEK_QT_SOURCE "Native::Parser::ParseStszAtom - id < 1 || id > QEM_QUICKTIME_TRACK_LIMIT", &rc))
        return rc;
    const int id = mCurrentTrackId;
    FileData& fd = *mpFileData;
    auto& stsz = fd.mStbl[id].mStsz;
    Atom a;
    rc = FetchAtom(blob, offset, size, OMEK_QT_SOURCE "Native::Parser::ParseStszAtom - GetData() failed", &a);
    if (rc != ReturnCodeOk)
        return rc;
    const std::int32_t sampleSize = a.size >= 20 ? std::int32_t(ReadBe32(a.p + 12)) : -1;
    // A constant size may stand for more than 2^31 samples (a day of 48 kHz
    // sound): the count is unsigned, kept as far as the record can hold it.
    const std::uint32_t rawCount = a.size >= 20 ? ReadBe32(a.p + 16) : 0;
    const std::int32_t count = std::int32_t(std::min<std::uint32_t>(rawCount, 0x7FFFFFFFu));
    if (sampleSize < 0 || rawCount == 0 || (sampleSize == 0 && (size <= 20 || rawCount > MaxEntries))) {
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseStszAtom - invalid atom", sampleSize);
        fd.mTrackInvalid[id] = true;
        return ReturnCodeInvalidAtoms;
    }
    if (stsz.mpData) {
        // A second table would leave the first's entries behind a new count.
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseStszAtom - p_stsz->mpData", id);
        fd.mTrackInvalid[id] = true;
        return ReturnCodeWrongState;
    }
    stsz.mEntries = count;
    stsz.mSampleSize = sampleSize;
    if (sampleSize == 1 && fd.mMediaType[id] == MajorTypeSound) {
        const auto& stsd = fd.mStbl[id].mStsd;
        if (!stsd.mpData || stsd.mEntries < 1) {
            Error(OMEK_QT_SOURCE "Native::Parser::ParseStszAtom - !p_stsd", __LINE__);
            fd.mTrackInvalid[id] = true;
            return ReturnCodeFailure;
        }
        fd.mStszPatched[id] |= 1;
        stsz.mSampleSize = stsd.mpData[0].mAudio.mBits / 8 * stsd.mpData[0].mAudio.mChannels;
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseStszAtom - dumping patched sample size", stsz.mSampleSize);
        if (stsz.mSampleSize <= 0) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseStszAtom - sample_size == 1 && "
                                 "p_stsz->mSampleSize <= 0",
                  __LINE__);
            fd.mTrackInvalid[id] = true;
            return ReturnCodeFailure;
        }
        return ReturnCodeOk;
    }
    if (sampleSize != 0)
        return ReturnCodeOk;
    const std::int64_t physical = (a.size - 20) / 4;
    if (physical < count) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseStszAtom - FATAL: physical_entries < entries",
              __LINE__);
        fd.mTrackInvalid[id] = true;
        stsz.mEntries = 0;
        return ReturnCodeFailure;
    }
    if ((size - 20) / 4 > count && offset + size > mFileLength) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseStszAtom - FATAL: physical_entries > filesize",
              __LINE__);
        fd.mTrackInvalid[id] = true;
        stsz.mEntries = 0;
        return ReturnCodeFailure;
    }
    stsz.mpData.reset(new (std::nothrow) std::int32_t[count]);
    if (!stsz.mpData) {
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseStszAtom - new() failed", count);
        fd.mTrackInvalid[id] = true;
        stsz.mEntries = 0;
        return ReturnCodeOutOfMemory;
    }
    for (std::int32_t i = 0; i < count; ++i)
        stsz.mpData[i] = std::int32_t(ReadBe32(a.p + 20 + 4 * i));
    return ReturnCodeOk;
}

ReturnCode Parser::ParseStscAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size)
{
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseStscAtom - id < 1 || id > "
                                     "QEM_QUICKTIME_TRACK_LIMIT",
                      &rc))
        return rc;
    const int id = mCurrentTrackId;
    FileData& fd = *mpFileData;
    auto& stsc = fd.mStbl[id].mStsc;
    Atom a;
    rc = FetchAtom(blob, offset, size, OMEK_QT_SOURCE "Native::Parser::ParseStscAtom - GetData() failed", &a);
    if (rc != ReturnCodeOk)
        return rc;
    const std::uint32_t count = a.size >= 16 ? ReadBe32(a.p + 12) : 0;
    if (count < 1 || count > MaxEntries || 16 + std::int64_t(count) * 12 > a.size) {
        Trace(OMEK_QT_SOURCE "Native::Parser::ParseStscAtom - invalid atom", count);
        fd.mTrackInvalid[id] = true;
        return ReturnCodeInvalidAtoms;
    }
    // A chunk of no samples would stop every sample lookup. The samples of
    // the runs of chunks up to the last entry are counted with checks: a
    // table whose count does not fit 64 bits signed is refused.
    std::int64_t samples = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t firstChunk = ReadBe32(a.p + 16 + 12 * i);
        const std::uint32_t perChunk = ReadBe32(a.p + 16 + 12 * i + 4);
        if (perChunk == 0 || firstChunk == 0) {
            Error(OMEK_QT_SOURCE "Native::Parser::ParseStscAtom - samples per chunk or first chunk 0", __LINE__);
            fd.mTrackInvalid[id] = true;
            return ReturnCodeInvalidAtoms;
        }
        if (i + 1 == count)
            break;
        const std::int64_t chunks = std::int64_t(ReadBe32(a.p + 16 + 12 * (i + 1))) - firstChunk;
        std::int64_t span = 0;
        if (chunks > 0 && (__builtin_mul_overflow(chunks, std::int64_t(perChunk), &span) ||
                           __builtin_add_overflow(samples, span, &samples))) {
            GlobalOmekLog.Logf(OmekLogError, std::int64_t(i),
                               OMEK_QT_SOURCE "Native::Parser::ParseStscAtom - track %d refused: the "
                                              "sample-to-chunk table's sample count passes 64 bits at entry %u of %u "
                                              "(%lld chunks of %u samples)",
                               id, unsigned(i + 1), unsigned(count), static_cast<long long>(chunks),
                               unsigned(perChunk));
            fd.mTrackInvalid[id] = true;
            return ReturnCodeInvalidAtoms;
        }
    }
    if (stsc.mAllocated < std::int32_t(count)) {
        if (stsc.mpData)
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               OMEK_QT_SOURCE "Parser::ParseStscAtom - reallocating mpData: %d -> %d entries",
                               stsc.mAllocated, int(count));
        stsc.mpData.reset(new (std::nothrow) StscEntry[count]());
        stsc.mAllocated = 0;
        if (!stsc.mpData) {
            Error(OMEK_QT_SOURCE "Native::Parser::ParseStscAtom - !p_stsc->mpData", __LINE__);
            stsc.mEntries = 0;
            return ReturnCodeOutOfMemory;
        }
    }
    stsc.mEntries = std::int32_t(count);
    stsc.mAllocated = std::max(stsc.mAllocated, std::int32_t(count));
    // A replaced table starts the lookup afresh.
    stsc.mLastChunk = 0;
    stsc.mLastStscIndex = 0;
    stsc.mLastChunkFirstSample = 0;
    stsc.mLastChunkOffset = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = a.p + 16 + 12 * i;
        stsc.mpData[i] = StscEntry{ReadBe32(e), ReadBe32(e + 4), ReadBe32(e + 8)};
    }
    return ReturnCodeOk;
}

ReturnCode Parser::ParseSyncAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size, bool partial)
{
    ReturnCode rc = ReturnCodeOk;
    if (!TrackIdValid(partial ? OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseStpsAtom - id < 1 || id > "
                                               "QEM_QUICKTIME_TRACK_LIMIT"
                              : OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseStssAtom - id < 1 || id > "
                                               "QEM_QUICKTIME_TRACK_LIMIT",
                      &rc))
        return rc;
    const int id = mCurrentTrackId;
    FileData& fd = *mpFileData;
    auto& table = partial ? fd.mStbl[id].mStps : fd.mStbl[id].mStss;
    if (table.mpData) {
        Error(partial ? OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseStpsAtom - mpFileData->mStbl[ id "
                                       "].mStps.mpData"
                      : OMEK_QT_SOURCE "QemQuickTime::Native::Parser::ParseStssAtom - mpFileData->mStbl[ id "
                                       "].mStss.mpData",
              __LINE__);
        return ReturnCodeUnsupported;
    }
    Atom a;
    rc = FetchAtom(blob, offset, size,
                   partial ? OMEK_QT_SOURCE "Native::Parser::ParseStpsAtom - GetData() failed"
                           : OMEK_QT_SOURCE "Native::Parser::ParseStssAtom - GetData() failed",
                   &a);
    if (rc != ReturnCodeOk)
        return rc;
    const std::uint32_t count = a.size >= 16 ? ReadBe32(a.p + 12) : 0xFFFFFFFFu;
    if (count > MaxEntries || 16 + std::int64_t(count) * 4 > a.size) {
        Trace(partial ? OMEK_QT_SOURCE "Native::Parser::ParseStpsAtom - invalid atom"
                      : OMEK_QT_SOURCE "Native::Parser::ParseStssAtom - invalid atom",
              count);
        fd.mTrackInvalid[id] = true;
        return ReturnCodeInvalidAtoms;
    }
    if (count == 0) {
        GlobalOmekLog.Log(OmekLogTrace, id,
                          partial ? OMEK_QT_SOURCE "Parser::ParseStpsAtom - entries == 0 - leaving."
                                  : OMEK_QT_SOURCE "Parser::ParseStssAtom - entries == 0 - leaving.");
        return ReturnCodeOk;
    }
    table.mpData.reset(new (std::nothrow) std::uint32_t[count]);
    if (!table.mpData) {
        Error(partial ? OMEK_QT_SOURCE "Native::Parser::ParseStpsAtom - !mpFileData->mStbl[ id ].mStps.mpData"
                      : OMEK_QT_SOURCE "Native::Parser::ParseStssAtom - !mpFileData->mStbl[ id ].mStss.mpData",
              __LINE__);
        return ReturnCodeOutOfMemory;
    }
    table.mEntries = std::int32_t(count);
    for (std::uint32_t i = 0; i < count; ++i)
        table.mpData[i] = ReadBe32(a.p + 16 + 4 * i);
    return ReturnCodeOk;
}

ReturnCode Parser::ParseUdtaItemAtom(QemCore::Blob& blob, std::int64_t offset, std::int64_t size, std::uint32_t type)
{
    ReturnCode rc = ReturnCodeOk;
    if (type != FourCC("mSDO") &&
        !TrackIdValid(OMEK_QT_SOURCE "Native::Parser::ParseUdtaItemAtom(): ERROR - (mCurrentTrackId < 1 || "
                                     "mCurrentTrackId > QEM_QUICKTIME_TRACK_LIMIT). Invalid or unsupported track id. "
                                     "Returning failure.",
                      &rc))
        return rc;
    Atom a;
    rc = FetchAtom(blob, offset, size, OMEK_QT_SOURCE "Native::Parser::ParseUdtaItemAtom - GetData() failed", &a);
    if (rc != ReturnCodeOk)
        return rc;
    if (a.size < 16) {
        Error(OMEK_QT_SOURCE "Native::Parser::ParseUdtaItemAtom - invalid atom", __LINE__);
        return ReturnCodeInvalidAtoms;
    }
    const std::uint64_t value = ReadBe64(a.p + 8);
    FileData& fd = *mpFileData;
    if (type == FourCC("tBDL"))
        fd.mBlackDataOffset[mCurrentTrackId] = std::int64_t(value);
    else if (type == FourCC("tPCS"))
        fd.mPhysicalChunkCount[mCurrentTrackId] = std::int32_t(std::uint32_t(value));
    else
        fd.mSampleDataOffset = std::int32_t(std::uint32_t(value));
    return ReturnCodeOk;
}

}  // namespace Native
}  // namespace QemQuickTime
