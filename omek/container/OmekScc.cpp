/*
 * Keeps closed captions as one byte pair per frame in mCaptions and converts them from and to the
 * text of an SCC file. For reading, AnalyzeHeader checks the signature and loads the whole file
 * through SetClosedCaptionMap; GetFrame then wraps the pair of the open frame in a caption packet.
 * For writing, PutFrame collects the pairs, and the file is made in one go by WriteSccFile, from
 * EndWriting or at the latest from the destructor. SccWriter turns the sorted pairs into lines,
 * where a timecode gives the first frame and each pair after it stands for one more.
 */
#include "omek/container/OmekScc.h"

#include "omek/codec/OmekAncTools.h"
#include "omek/container/OmekContainerLog.h"
#include "platform/os/BufferedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#define OMEK_SCC_SOURCE "vrel/omek/omek_scc: "
#define SCC_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_SCC_SOURCE text)

namespace {

constexpr char kHeader[] = "Scenarist_SCC V1.0";
// The length without the terminating zero. SetClosedCaptionMap also uses it as the index where the
// captions begin.
constexpr int kHeaderLength = 18;
// Limit in bytes for one line of the written file; SccWriter fails when a line has no room left.
constexpr int kLineSize = 4 * 4096;

// The command tests below compare whole bytes with odd parity in bit 7: 0x14 appears as 0x94 and
// 0x2E as 0xAE, while 0x2F with its five set bits stays. A pair without its parity bits is not
// recognised as a command.
bool Is(const OmekScc::BytePair& p, int b1, int b2)
{
    return p.mByte1 == b1 && p.mByte2 == b2;
}
bool IsPopOn(const OmekScc::BytePair& p) { return Is(p, 0x94, 0x20); }
bool IsEndOfCaption(const OmekScc::BytePair& p) { return Is(p, 0x94, 0x2F); }
bool IsEraseDisplayed(const OmekScc::BytePair& p) { return Is(p, 0x94, 0x2C); }
bool IsEraseNonDisplayed(const OmekScc::BytePair& p) { return Is(p, 0x94, 0xAE); }
bool IsErase(const OmekScc::BytePair& p) { return IsEraseDisplayed(p) || IsEraseNonDisplayed(p); }
bool IsRollUp(const OmekScc::BytePair& p) { return Is(p, 0x94, 0x25) || Is(p, 0x94, 0x26) || Is(p, 0x94, 0xA7); }
bool IsPaintOn(const OmekScc::BytePair& p) { return Is(p, 0x94, 0x29); }
bool IsDeleteToEndOfRow(const OmekScc::BytePair& p) { return Is(p, 0x94, 0xA4); }
bool Same(const OmekScc::BytePair& a, const OmekScc::BytePair& b) { return Is(a, b.mByte1, b.mByte2); }

// Bit 7 is rebuilt from the low seven bits, so a value that already has parity does not change.
// 0x14 has two bits set and becomes 0x94, 0x20 has one and stays, 0 becomes 0x80.
std::uint8_t WithOddParity(int value)
{
    const int low = value & 0x7F;
    return static_cast<std::uint8_t>(__builtin_popcount(static_cast<unsigned>(low)) % 2 == 0 ? low | 0x80 : low);
}

// Returns -1 for anything but a hex digit, which the reader treats as an invalid byte pair.
int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The file text of a caption map, line by line.
class SccWriter {
public:
    // Keeps references only, so both arguments must outlive the writer. The entries must be in
    // ascending frame order with one entry per frame, because groups are found by comparing
    // neighbours.
    SccWriter(const std::vector<std::pair<int, OmekScc::BytePair>>& entries, std::string& out)
        : mEntries(entries), mOut(out)
    {}

    // Splits the entries into groups and gives them lines. i is the next entry not yet handled,
    // and each branch moves it on, so the loop ends. At the first line that cannot be built it
    // returns false, with the earlier lines already in mOut.
    bool Run()
    {
        mLine = kHeader;
        if (!SetEndOfLine())
            return false;
        std::size_t i = 0;
        const std::size_t n = mEntries.size();
        while (i < n) {
            const int frame = mEntries[i].first;
            const OmekScc::BytePair& p = mEntries[i].second;
            if (IsPopOn(p)) {
                // A pop-on group runs up to its end-of-caption command. Frames without a pair are
                // filled with nulls on the way, since the place of a pair on the line is what
                // gives its frame.
                if (!Start(i++))
                    return false;
                while (i < n) {
                    const bool end = IsEndOfCaption(mEntries[i].second);
                    if (!Take(i++, true))
                        return false;
                    if (end)
                        break;
                }
                // Caption commands are commonly sent twice, so repeats and erases that follow
                // without a gap still belong to this line. Take moves mExpected on, and the run
                // stops at the first missing frame.
                while (i < n && mEntries[i].first == mExpected &&
                       (IsEraseDisplayed(mEntries[i].second) || IsEraseNonDisplayed(mEntries[i].second) ||
                        IsEndOfCaption(mEntries[i].second))) {
                    if (!Take(i++, false))
                        return false;
                }
                if (!SetEndOfLine())
                    return false;
            } else if (IsErase(p)) {
                // If the line is left open below, the next Start adds no new timecode: erases at
                // frames 100 and 101 and a pop-on at 102 give one line that starts at 100.
                if (!Start(i++))
                    return false;
                // An erase command and a group at the next frame share a line.
                if (i < n && mEntries[i].first == frame + 1 && StartsGroup(mEntries[i].second))
                    continue;
                if (!SetEndOfLine())
                    return false;
            } else if (IsRollUp(p) || IsPaintOn(p)) {
                const bool paintOn = IsPaintOn(p);
                const std::size_t first = i;
                if (!Start(i++))
                    return false;
                // The repeat of the opening command has to be taken here, because the loop below
                // would see it as the start of the next group.
                if (i < n && mEntries[i].first == frame + 1 && Same(mEntries[i].second, p) && !Take(i++, false))
                    return false;
                bool ended = false;
                while (i < n && !ended) {
                    const OmekScc::BytePair& c = mEntries[i].second;
                    if (IsRollUp(c) || IsPopOn(c) || IsPaintOn(c))
                        break;
                    if (!Take(i++, true))
                        return false;
                    if (paintOn && IsDeleteToEndOfRow(c)) {
                        // Only paint-on ends at this command. Its repeat, and then erases or
                        // further repeats at the frames directly after, still go on the line.
                        ended = true;
                        if (i < n && mEntries[i].first == mExpected && IsDeleteToEndOfRow(mEntries[i].second)) {
                            if (!Take(i++, false))
                                return false;
                            while (i < n && mEntries[i].first == mExpected &&
                                   (IsErase(mEntries[i].second) || IsDeleteToEndOfRow(mEntries[i].second))) {
                                if (!Take(i++, false))
                                    return false;
                            }
                        }
                    }
                }
                // If the start of another group stopped the loop, the erases just before it may
                // belong to the next line, which MoveTrailingErases settles.
                if (ended || i >= n) {
                    if (!SetEndOfLine())
                        return false;
                } else if (!MoveTrailingErases(first, i)) {
                    return false;
                }
            } else {
                // Not the start of a group and not taken by one.
                if (mOpen && !SetEndOfLine())
                    return false;
                ++i;
            }
        }
        return !mOpen || SetEndOfLine();
    }

private:
    static bool StartsGroup(const OmekScc::BytePair& p)
    {
        return IsPopOn(p) || IsErase(p) || IsRollUp(p) || IsPaintOn(p);
    }

    // A new line expects the frame of its first entry, so nothing is filled before it. An open
    // line keeps its timecode and mExpected, and Take fills the frames since the last pair.
    bool Start(std::size_t i)
    {
        if (!mOpen) {
            if (!SetTimecode(mEntries[i].first))
                return false;
            mExpected = mEntries[i].first;
        }
        return Take(i, true);
    }

    // Writes entry i, with null pairs for the frames before it when gaps
    // are filled.
    bool Take(std::size_t i, bool fillGaps)
    {
        const int frame = mEntries[i].first;
        // The length is noted before the gap filling, so that MoveTrailingErases can cut an entry
        // together with the nulls in front of it.
        mStarts.emplace_back(i, mLine.size());
        if (fillGaps && !SetZeros(frame))
            return false;
        if (!SetBytePair(mEntries[i].second))
            return false;
        mExpected = frame + 1;
        return true;
    }

    bool SetTimecode(int frame)
    {
        if (mOpen)
            return true;
        if (kLineSize - static_cast<int>(mLine.size()) < 12) {
            SCC_ERROR("OmekScc::SetTimecode - ( lineSize - rFilled ) < 12 )");
            return false;
        }
        // Converted without drop-frame counting, which agrees with the colon written before the
        // frames; SetClosedCaptionMap reads a semicolon there as drop-frame.
        const int bcd = OmekIo::FrameToTc(frame, 30000.0 / 1001.0, false);
        if (bcd < 0) {
            SCC_ERROR("OmekScc::SetTimecode - FrameToTc() failed");
            return false;
        }
        char text[16];
        // The timecode is BCD with two digits per byte, so hex output shows the decimal digits:
        // 0x01023029 prints as 01:02:30:29. The mask 0x3F drops the two top bits of the frames
        // byte, which 0x29 does not need. With the tab these are the 12 bytes tested for above.
        std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X\t", (bcd >> 24) & 0xFF, (bcd >> 16) & 0xFF,
                      (bcd >> 8) & 0xFF, bcd & 0x3F);
        mLine += text;
        mOpen = true;
        mStarts.clear();
        return true;
    }

    bool SetBytePair(const OmekScc::BytePair& p)
    {
        if (kLineSize - static_cast<int>(mLine.size()) < 5) {
            SCC_ERROR("OmekScc::SetBytePair - ( lineSize - rFilled ) < 5");
            return false;
        }
        char text[8];
        std::snprintf(text, sizeof text, "%02x%02x ", p.mByte1, p.mByte2);
        mLine += text;
        return true;
    }

    bool SetZeros(int frame)
    {
        // One null pair for each missing frame: with mExpected at 21 and frame at 28, seven are
        // added. A line has room for about 3270 pairs, some 109 seconds, and a longer group fails.
        for (int f = mExpected; f < frame; ++f) {
            if (kLineSize - static_cast<int>(mLine.size()) < 6) {
                SCC_ERROR("OmekScc::SetZeros - ( lineSize - rFilled ) < 6");
                return false;
            }
            mLine += "8080 ";
        }
        return true;
    }

    bool SetEndOfLine()
    {
        if (kLineSize - static_cast<int>(mLine.size()) < 5) {
            SCC_ERROR("OmekScc::SetEndOfLine - ( lineSize - rFilled ) < 5");
            return false;
        }
        // The separator after the last pair is removed, then two line ends close the line and
        // leave an empty one behind it. Text reaches mOut only here, so a line that fails leaves
        // no part of itself there.
        if (!mLine.empty() && (mLine.back() == ' ' || mLine.back() == '\t'))
            mLine.pop_back();
        mLine += "\r\n\r\n";
        mOut += mLine;
        mLine.clear();
        mOpen = false;
        mStarts.clear();
        return true;
    }

    // A roll-up or paint-on line ends at the command of entry `end`: up to
    // four erase commands directly before it leave the line, with the gap
    // filling before them, and begin the next line.
    bool MoveTrailingErases(std::size_t first, std::size_t end)
    {
        const int endFrame = mEntries[end].first;
        std::size_t k = 0;
        // Counts back over erases whose frames directly precede endFrame without a gap. The test
        // against first keeps the group's opening command on its line and stops the index from
        // running below zero.
        while (k < 4 && end - k - 1 > first && IsErase(mEntries[end - k - 1].second) &&
               mEntries[end - k - 1].first == endFrame - static_cast<int>(k) - 1)
            ++k;
        if (k == 0)
            return SetEndOfLine();
        // For a roll-up with text up to frame 20, erases at 28 and 29 and the next group at 30, k
        // is 2. The cut lies before the nulls for 21 to 27, so the old line ends with frame 20 and
        // the new one starts at 28.
        const std::size_t from = end - k;
        std::size_t cut = std::string::npos;
        for (const auto& s : mStarts)
            if (s.first == from)
                cut = s.second;
        if (cut == std::string::npos || cut > mLine.size()) {
            SCC_ERROR("OmekScc::WriteSccFile - reduce < 0 || reduce > filled");
            return false;
        }
        mLine.resize(cut);
        if (!SetEndOfLine())
            return false;
        if (!SetTimecode(mEntries[from].first))
            return false;
        mExpected = mEntries[from].first;
        // The line stays open after this, so the group at end continues it under the timecode of
        // the first moved erase.
        for (std::size_t j = from; j < end; ++j)
            if (!Take(j, false))
                return false;
        return true;
    }

    const std::vector<std::pair<int, OmekScc::BytePair>>& mEntries;
    std::string& mOut;
    std::string mLine;
    bool mOpen = false;
    int mExpected = 0;
    std::vector<std::pair<std::size_t, std::size_t>> mStarts;  // entry, line length before its gap filling
};

}  // namespace

OmekScc::OmekScc() = default;

// Writes the captions if EndWriting was not called. WriteSccFile sets mFileWritten at its start,
// so an attempt that failed in EndWriting is not repeated here.
OmekScc::~OmekScc()
{
    if (mIsRecordable && !mFileWritten && !WriteSccFile())
        SCC_ERROR("OmekScc::~OmekScc - !WriteSccFile( )");
}

// The captions are written before the base ends the writing; if that fails, the base's part is not
// run. Once the file has been tried, a further call goes straight to the base.
bool OmekScc::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (!mIsRecordable || mFileWritten)
        return OmekIo::EndWriting();
    if (!WriteSccFile()) {
        SCC_ERROR("OmekScc::EndWriting - !WriteSccFile( )");
        return false;
    }
    return OmekIo::EndWriting();
}

// The pointer is kept for GetFrame, which asks the parent for its height, so the parent must live
// as long as frames are read.
bool OmekScc::SetParent(OmekIo* parent)
{
    if (!parent) {
        SCC_ERROR("OmekScc::SetParent - !pParent");
        return false;
    }
    mpParent = parent;
    return true;
}

bool OmekScc::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

bool OmekScc::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    // The map is loaded once; later calls succeed here without looking at their arguments.
    if (mMapLoaded)
        return true;
    mRate = 30000.0 / 1001.0;
    mFrameRate = mRate;
    if (!header || fileOffset != 0) {
        SCC_ERROR("OmekScc::AnalyzeHeader - !pHeader || fileOffset != 0");
        return false;
    }
    if (filled < kHeaderLength) {
        SCC_ERROR("OmekScc::AnalyzeHeader - filled < 18");
        SetErrorMessage("missing header (empty file?)", 2);
        return false;
    }
    if (std::memcmp(header, kHeader, kHeaderLength) != 0) {
        SCC_ERROR("OmekScc::AnalyzeHeader - invalid header");
        SetErrorMessage("invalid header (not scc)", 2);
        return false;
    }
    // The header buffer serves only to check the signature. The captions can reach far beyond it,
    // so the file is opened by name and read from its start.
    std::unique_ptr<char[]> name(GetName(static_cast<int>(mClipStart)));
    if (!name) {
        SCC_ERROR("OmekScc::AnalyzeHeader - !p_file_name");
        return false;
    }
    // The caption file is small: read whole through the media I/O layer.
    qemos::BufferedFile file;
    if (const int error = file.Open(name.get(), qemos::BufferedFile::ReadOnly)) {
        errno = error;
        LogSystemError(OMEK_SCC_SOURCE "OmekScc::AnalyzeHeader - !OmekIo::Open( p_file_name, false )", name.get());
        return false;
    }
    std::int64_t size = 0;
    if (const int error = file.Size(&size)) {
        errno = error;
        LogSystemError(OMEK_SCC_SOURCE "OmekScc::AnalyzeHeader - !Length( file_size )", name.get());
        return false;
    }
    // SetClosedCaptionMap takes the size as an int, so a larger file is refused before memory is
    // taken for it.
    if (size > 0x7FFFFFFF) {
        SCC_ERROR("OmekScc::AnalyzeHeader - file_size > INT_MAX");
        return false;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    if (const int error = file.ReadAt(0, &text[0], text.size(), &got)) {
        errno = error;
        LogSystemError(OMEK_SCC_SOURCE "OmekScc::AnalyzeHeader - !Read( blob.GetBuffer( ), file_size, read )",
                       name.get());
        return false;
    }
    text.resize(got);
    if (text.size() > 0x7FFFFFFFu) {
        SCC_ERROR("OmekScc::AnalyzeHeader - file_size > INT_MAX");
        return false;
    }
    if (!SetClosedCaptionMap(text.data(), static_cast<int>(text.size()), mRate)) {
        SCC_ERROR("OmekScc::AnalyzeHeader - !SetClosedCaptionMap( )");
        return false;
    }
    mMapLoaded = true;
    mEssenceType = Omek::EssenceTypeMetadata;
    return true;
}

// Adds the pairs of the text to mCaptions, line by line, and returns false at the first malformed
// line. A signature followed only by two or more line-end characters is valid and adds nothing.
bool OmekScc::SetClosedCaptionMap(const char* text, int size, double rate)
{
    if (!text || size <= 0) {
        SCC_ERROR("OmekScc::SetClosedCaptionMap - read <= 0");
        return false;
    }
    int index = kHeaderLength;
    if (index + 1 >= size) {
        SCC_ERROR("OmekScc::SetClosedCaptionMap - index+1 >= read");
        return false;
    }
    while (index < size) {
        while (index < size && (text[index] == '\r' || text[index] == '\n'))
            ++index;
        if (index >= size)
            return true;
        // The line ends at the next CR, else at the next LF; a rest without
        // either ends the reading.
        const char* start = text + index;
        const int rest = size - index;
        const void* cr = std::memchr(start, '\r', static_cast<std::size_t>(rest));
        const void* lf = std::memchr(start, '\n', static_cast<std::size_t>(rest));
        const char* stop = static_cast<const char*>(cr ? cr : lf);
        if (!stop)
            return true;
        const int length = static_cast<int>(stop - start);
        // Must come before the line is looked at, since start[8] and the copy into tc need 11
        // characters.
        if (size - index < 11 || length < 11) {
            SCC_ERROR("OmekScc::SetClosedCaptionMap - read - index < 11");
            return false;
        }
        bool dropFrame = false;
        const char* format = nullptr;
        // The character before the frames selects the counting: 01:00:00:00 is non-drop,
        // 01:00:00;00 is drop-frame.
        if (start[8] == ':') {
            format = "%02d:%02d:%02d:%02d";
        } else if (start[8] == ';') {
            format = "%02d:%02d:%02d;%02d";
            dropFrame = true;
        } else {
            SCC_ERROR("OmekScc::SetClosedCaptionMap - No correct timecode not found.");
            return false;
        }
        char tc[12];
        std::memcpy(tc, start, 11);
        tc[11] = 0;
        int h = 0, m = 0, s = 0, f = 0;
        // sscanf needs a terminated string, hence the copy in tc. Values from 0 to 99 are what the
        // two BCD digits below can hold.
        if (std::sscanf(tc, format, &h, &m, &s, &f) != 4 || h < 0 || h > 99 || m < 0 || m > 99 || s < 0 ||
            s > 99 || f < 0 || f > 99) {
            SCC_ERROR("OmekScc::SetClosedCaptionMap - check != 4");
            return false;
        }
        // 29 becomes 2 << 4 | 9 = 0x29. Four such bytes form the timecode, with the hours on top.
        auto bcd = [](int v) { return (v / 10) << 4 | (v % 10); };
        int timecode = bcd(h) << 24 | bcd(m) << 16 | bcd(s) << 8 | bcd(f);
        OmekIo::SetDropFrameTc(&timecode, dropFrame);
        int frame = 0;
        bool isDrop = dropFrame;
        if (!OmekIo::TcToFrame(&frame, &isDrop, timecode, rate)) {
            SCC_ERROR("OmekScc::SetClosedCaptionMap - !TcToFrame( frame, is_dropframe, bcd_timecode, framerate )");
            return false;
        }
        if (length < 12 + 4) {
            SCC_ERROR("OmekScc::SetClosedCaptionMap - read - index < 5");
            return false;
        }
        // Pairs begin after the 11 characters of the timecode and one separator, at 12, 17, 22 and
        // so on. Three pairs on a line at frame 100 stand for frames 100 to 102; fewer than four
        // characters left at the end are ignored.
        for (int pos = 12; pos + 4 <= length; pos += 5) {
            int digits[4];
            for (int k = 0; k < 4; ++k)
                digits[k] = Hex(start[pos + k]);
            if (digits[0] < 0 || digits[1] < 0 || digits[2] < 0 || digits[3] < 0) {
                SCC_ERROR("OmekScc::SetClosedCaptionMap - invalid byte pair");
                return false;
            }
            BytePair pair;
            pair.mByte1 = WithOddParity(digits[0] << 4 | digits[1]);
            pair.mByte2 = WithOddParity(digits[2] << 4 | digits[3]);
            // Null pairs, also those given as 0000, which parity turns into 8080, are not stored
            // but still use up their frame. GetFrame supplies them again for frames without an
            // entry.
            if (!(pair.mByte1 == 0x80 && pair.mByte2 == 0x80))
                mCaptions.emplace(frame, pair);  // a later pair for the same frame is dropped
            ++frame;
        }
        // Stops at the line's CR or LF, which the loop at the top skips together with empty lines.
        index += length;
    }
    return true;
}

bool OmekScc::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                       int* dataSize)
{
    if (!buffer || allocated <= 0) {
        SCC_ERROR("OmekScc::GetFrame - !pBuffer || allocated <= 0");
        return false;
    }
    const int frame = mOpenFrameId + static_cast<int>(mClipStart);
    OmekCdpPacket packet{};
    packet.header.cdp_identifier = 0x9669;
    packet.header.ccdata_present = 1;
    packet.data.cc_data_id = 0x72;
    packet.data.cc_count = 2;
    packet.footer.cdp_footer_id = 0x74;
    const auto it = mCaptions.find(frame);
    // Two CEA-708 entries: type 0, for field 1, carries the pair from the map, and type 1, for
    // field 2, is always null. A frame without a caption therefore gives a packet of nulls and no
    // failure.
    packet.data.cc_data[0] = {0x1F, 1, 0, it != mCaptions.end() ? it->second.mByte1 : 0x80,
                              it != mCaptions.end() ? it->second.mByte2 : 0x80};
    packet.data.cc_data[1] = {0x1F, 1, 1, 0x80, 0x80};
    int filled = 0;
    const int height = mpParent ? mpParent->GetY() : -1;
    // A header that does not fit the buffer fails the frame.
    if (!OmekAncTools::EncodeClosedCaptionToQemExtensionHeader(buffer, allocated, &packet, frame, height, &filled)) {
        SCC_ERROR("OmekScc::GetFrame - !OmekAncTools::EncodeClosedCaptionToQemExtensionHeader( )");
        return false;
    }
    if (headerOffset)
        *headerOffset = 0;
    if (headerSize)
        *headerSize = 0;
    if (dataOffset)
        *dataOffset = 0;
    if (dataSize)
        *dataSize = filled;
    return true;
}

bool OmekScc::GetQemExtensionHeader(char* out, int allocated, int* filled)
{
    int h = 0, hs = 0, d = 0, ds = 0;
    // Zeroed before the attempt, so a failed call reports no bytes.
    if (filled)
        *filled = 0;
    if (!GetFrame(out, allocated, &h, &hs, &d, &ds) || ds <= 0) {
        SCC_ERROR("OmekScc::GetQemExtensionHeader - !GetFrame( ) || filled <= 0");
        return false;
    }
    if (filled)
        *filled = ds;
    return true;
}

// Only collects; nothing reaches the disk before WriteSccFile. The packet is taken from the start
// of buffer, and just its first caption entry is kept.
bool OmekScc::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    OmekCdpPacket packet;
    if (!OmekAncTools::GetClosedCaptionFromQemExtensionHeader(buffer, allocated, &packet)) {
        SCC_ERROR("OmekScc::PutFrame - !OmekAncTools::GetClosedCaptionFromQemExtensionHeader( pBuffer, allocated, "
                  "&packet )");
        return false;
    }
    const int start = static_cast<int>(mClipStart);
    // Without an open frame (-1) the running counter gives the number. It advances before the test
    // for an empty packet, so a frame without caption data still takes its place in time.
    const int frame = mOpenFrameId == -1 ? ++mRunningFrame + start : mOpenFrameId + start;
    if (packet.data.cc_count < 1)
        return true;
    BytePair pair;
    pair.mByte1 = static_cast<std::uint8_t>(packet.data.cc_data[0].cc_data_1);
    pair.mByte2 = static_cast<std::uint8_t>(packet.data.cc_data[0].cc_data_2);
    // A second pair for the same frame does not replace the first.
    if (!(pair.mByte1 == 0x80 && pair.mByte2 == 0x80))
        mCaptions.emplace(frame, pair);
    return true;
}

bool OmekScc::WriteSccText(std::string& out) const
{
    // Copied into a vector because SccWriter looks ahead and back by index. The text is appended
    // to whatever out already holds.
    std::vector<std::pair<int, BytePair>> entries(mCaptions.begin(), mCaptions.end());
    SccWriter writer(entries, out);
    return writer.Run();
}

bool OmekScc::WriteSccFile()
{
    mFileWritten = true;
    std::string text;
    // What the writer made before a failure is still written.
    const bool complete = WriteSccText(text);
    std::unique_ptr<char[]> name(GetName(static_cast<int>(mClipStart)));
    if (!name) {
        SCC_ERROR("OmekScc::WriteSccFile - !p_file_name");
        return false;
    }
    // Written whole through the media I/O layer; a refused write or close
    // fails the file.
    qemos::BufferedFile file;
    if (const int error = file.Open(name.get(), qemos::BufferedFile::Create)) {
        errno = error;
        LogSystemError(OMEK_SCC_SOURCE "OmekScc::WriteSccFile - !Create( p_file_name )", name.get());
        return false;
    }
    if (const int error = file.WriteAt(0, text.data(), text.size())) {
        errno = error;
        LogSystemError(OMEK_SCC_SOURCE "OmekScc::WriteSccFile - !Write( )", name.get());
        return false;
    }
    if (const int error = file.Close()) {
        errno = error;
        LogSystemError(OMEK_SCC_SOURCE "OmekScc::WriteSccFile - !Close( )", name.get());
        return false;
    }
    // False here means that the file was written but ends with the last line the writer completed.
    return complete;
}

const OmekFormatModule& OmekSccFormat()
{
    // Built on the first call; later calls return the same object.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "scc";
        m.typeKey = "scc";
        m.create = OmekCreate<OmekScc>;
        return m;
    }();
    return module;
}
