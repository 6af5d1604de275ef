/*
 * Cuts a byte stream into whole XML documents with a state machine that keeps its place between
 * reads. Append adds a read to mPending, lets DetectEncoding fix the unit width at the start of
 * each document, then feeds Step one unit at a time through UnitAt. Step follows the markup and
 * the element depth, and calls EndDocument when the root closes, which hands out or drops the
 * bytes and returns the state to BetweenDocuments. Append then looks for another document in what
 * remains of the buffer.
 */
#include "broadcast/lib/mos/MOSDocumentAssembler.h"

namespace bc {

namespace {

bool IsSpace(std::uint16_t unit)
{
    return unit == 0x20 || unit == 0x09 || unit == 0x0A || unit == 0x0D;
}

// What follows "<!" in a CDATA section; "<!" itself is consumed before mBangText starts to
// collect. The length leaves out the terminating null.
const char kCDataOpen[] = "[CDATA[";
const int kCDataOpenLength = 7;

} // namespace

// A zero or negative limit selects the default.
MOSDocumentAssembler::MOSDocumentAssembler(int limit) : mLimit(limit > 0 ? limit : kDefaultLimit) {}

bool MOSDocumentAssembler::HasPending() const
{
    // Holds for a document over the limit too, when mPending may be empty.
    if (mState != State::BetweenDocuments)
        return true;
    // White space (in any width) between documents is nothing pending.
    for (char byte : mPending)
        if (byte != 0 && !IsSpace(static_cast<unsigned char>(byte)))
            return true;
    return false;
}

// The limit stays. After a call in mid-document, the next bytes are read as the start of a new
// document.
void MOSDocumentAssembler::Clear()
{
    mPending.clear();
    mScan = 0;
    mDocumentSize = 0;
    mOverflow = false;
    mState = State::BetweenDocuments;
    mWidth = Width::Byte;
    mDepth = 0;
    mQuote = 0;
    mPrevious = mPrevious2 = 0;
    mBangText.clear();
    mBracketDepth = 0;
    mRootSeen = false;
}

// The caller must make sure that the whole unit is in the buffer; in the UTF-16 widths offset + 1
// is read too.
std::uint16_t MOSDocumentAssembler::UnitAt(int offset) const
{
    // Without the unsigned step a signed char such as 0xFE would widen to 0xFFFE and spoil the
    // other half of a UTF-16 unit.
    const auto byte = [this](int at) { return static_cast<std::uint16_t>(static_cast<unsigned char>(mPending[at])); };
    switch (mWidth) {
    case Width::Byte:
        return byte(offset);
    case Width::Utf16Le:
        return static_cast<std::uint16_t>(byte(offset) | (byte(offset + 1) << 8));
    case Width::Utf16Be:
        return static_cast<std::uint16_t>((byte(offset) << 8) | byte(offset + 1));
    }
    return 0;
}

bool MOSDocumentAssembler::DetectEncoding(int at, int& markSize)
{
    markSize = 0;
    if (mPending.size() - at < 2)
        return false;
    const auto b0 = static_cast<unsigned char>(mPending[at]);
    const auto b1 = static_cast<unsigned char>(mPending[at + 1]);
    if (b0 == 0xFE && b1 == 0xFF) {
        mWidth = Width::Utf16Be;
        markSize = 2;
    } else if (b0 == 0xFF && b1 == 0xFE) {
        mWidth = Width::Utf16Le;
        markSize = 2;
    } else if (b0 == 0xEF && b1 == 0xBB) {
        // EF BB may be the start of a three-byte UTF-8 mark, so the decision waits for the third
        // byte.
        if (mPending.size() - at < 3)
            return false;
        mWidth = Width::Byte;
        if (static_cast<unsigned char>(mPending[at + 2]) == 0xBF)
            markSize = 3;
    } else if (b0 != 0 && b1 == 0) {
        mWidth = Width::Utf16Le;
    } else if (b0 == 0 && b1 != 0) {
        mWidth = Width::Utf16Be;
    } else {
        mWidth = Width::Byte;
    }
    return true;
}

MOSDocumentAssembler::Output MOSDocumentAssembler::Append(const QByteArray& bytes)
{
    Output out;
    mPending.append(bytes);
    for (;;) {
        if (mState == State::BetweenDocuments) {
            // The first bytes tell the width (of white space between
            // documents too); white space is skipped in that width, and the
            // next character starts a document.
            int at = 0;
            int markSize = 0;
            bool ready = false;
            while ((ready = DetectEncoding(at, markSize)) && markSize == 0 && IsSpace(UnitAt(at)))
                at += UnitSize();
            mPending.remove(0, at);
            // The mark is stepped over but stays in mPending, so it is handed out with the
            // document and counts towards its size.
            mScan = markSize;
            if (!ready) {
                mScan = 0;
                break;
            }
            mState = State::Content;
            mDepth = 0;
            mRootSeen = false;
            mDocumentSize = 0;
            mOverflow = false;
        }
        const int unit = UnitSize();
        // The width holds for the whole document. The loop must stop when one ends, as the next
        // may have another width; a UTF-16 unit split between reads waits here for its second
        // byte.
        while (mState != State::BetweenDocuments && mScan + unit <= mPending.size()) {
            const std::uint16_t value = UnitAt(mScan);
            mScan += unit;
            Step(value, out);
        }
        if (mState != State::BetweenDocuments)
            break;
    }
    if (mState != State::BetweenDocuments && (mOverflow || mDocumentSize + mPending.size() > mLimit)) {
        // Too long: keep following the document but hold none of its bytes
        // (a partial unit at the end stays for the next read).
        mOverflow = true;
        mDocumentSize += mScan;
        mPending.remove(0, mScan);
        mScan = 0;
    }
    return out;
}

void MOSDocumentAssembler::EndDocument(Output& out)
{
    // mDocumentSize counts the bytes already discarded, mScan those still held. With a limit of
    // 10, an unfinished 11-byte read is discarded and a final byte gives 11 + 1 = 12, reported as
    // dropped. A document of exactly 10 bytes is kept.
    const std::int64_t size = mDocumentSize + mScan;
    if (mOverflow || size > mLimit)
        out.droppedSizes.append(size);
    else
        out.documents.append(mPending.left(mScan));
    mPending.remove(0, mScan);
    mScan = 0;
    mDocumentSize = 0;
    mOverflow = false;
    mDepth = 0;
    mState = State::BetweenDocuments;
}

void MOSDocumentAssembler::Step(std::uint16_t unit, Output& out)
{
    switch (mState) {
    case State::BetweenDocuments:
        break;
    case State::Content:
        if (unit == '<')
            mState = State::LessThan;
        break;
    case State::LessThan:
        // Clearing the history keeps the opening characters from counting towards the close:
        // "<!-->" does not end a comment, nor "<?>" an instruction.
        mPrevious = mPrevious2 = 0;
        mQuote = 0;
        if (unit == '?') {
            mState = State::ProcessingInstruction;
        } else if (unit == '!') {
            mBangText.clear();
            mState = State::Bang;
        } else if (unit == '/') {
            mState = State::EndTag;
        } else {
            mPrevious = unit;
            mState = State::StartTag;
        }
        break;
    case State::Bang:
        // A plain cast would cut a wide unit to its low byte, turning 0x015B into '['; '?' matches
        // no prefix tested below.
        mBangText.append(unit < 0x80 ? static_cast<char>(unit) : '?');
        if (mBangText == "--") {
            mState = State::Comment;
        } else if (mBangText == "-") {
        } else if (QByteArray(kCDataOpen).startsWith(mBangText)) {
            if (mBangText.size() == kCDataOpenLength)
                mState = State::CData;
        } else {
            // A declaration (DOCTYPE and the like): the units read so far
            // hold no quote or bracket that matters but the last one.
            mState = State::Declaration;
            mBracketDepth = 0;
            mQuote = 0;
            Step(unit, out);
        }
        break;
    case State::Comment:
        // Tested before the history shifts, so both dashes must come directly before '>'.
        if (unit == '>' && mPrevious == '-' && mPrevious2 == '-')
            mState = State::Content;
        mPrevious2 = mPrevious;
        mPrevious = unit;
        break;
    case State::ProcessingInstruction:
        if (unit == '>' && mPrevious == '?')
            mState = State::Content;
        mPrevious = unit;
        break;
    case State::CData:
        if (unit == '>' && mPrevious == ']' && mPrevious2 == ']')
            mState = State::Content;
        mPrevious2 = mPrevious;
        mPrevious = unit;
        break;
    case State::Declaration:
        if (mQuote) {
            if (unit == mQuote)
                mQuote = 0;
        } else if (unit == '"' || unit == '\'') {
            mQuote = unit;
        } else if (unit == '[') {
            ++mBracketDepth;
        } else if (unit == ']') {
            --mBracketDepth;
        } else if (unit == '>' && mBracketDepth <= 0) {
            mState = State::Content;
        }
        break;
    case State::StartTag:
        if (mQuote) {
            if (unit == mQuote)
                mQuote = 0;
        } else if (unit == '"' || unit == '\'') {
            mQuote = unit;
        } else if (unit == '>') {
            // Set before EndDocument, which must have the last word on the state; the same order
            // holds for end tags.
            mState = State::Content;
            mRootSeen = true;
            // A '/' directly before '>' marks an empty element, which leaves the depth alone and
            // ends the document only as the root. In <a b="/"> the previous unit is the quote, so
            // the depth rises.
            if (mPrevious != '/')
                ++mDepth;
            else if (mDepth == 0)
                EndDocument(out);
            break;
        }
        mPrevious = unit;
        break;
    case State::EndTag:
        if (unit == '>') {
            mState = State::Content;
            --mDepth;
            if (mDepth <= 0)
                EndDocument(out);
        }
        break;
    }
}

} // namespace bc
