#include "qemcore/XmlDocumentAssembler.h"

#include <algorithm>
#include <cstdint>

namespace QemCore {

namespace {

bool IsXmlSpace(std::uint16_t unit)
{
    return unit == 0x20 || unit == 0x09 || unit == 0x0A || unit == 0x0D;
}

const char kCDataOpen[] = "[CDATA[";
const int kCDataOpenLength = 7;

// Tag names are compared by their first units: enough to tell the elements
// of a real document apart, and a bound on what a long name costs.
const int kNameUnitsKept = 256;

} // namespace

XmlDocumentAssembler::XmlDocumentAssembler(int maxSize, int maxDepth)
    : mLimit(maxSize > 0 ? maxSize : 1), mMaxDepth(maxDepth > 0 ? maxDepth : 1)
{
}

bool XmlDocumentAssembler::HasPending() const
{
    if (mState != State::BetweenDocuments)
        return true;
    // White space (in any width) between documents is nothing pending.
    for (char byte : mPending)
        if (byte != 0 && !IsXmlSpace(static_cast<unsigned char>(byte)))
            return true;
    return false;
}

void XmlDocumentAssembler::Clear()
{
    mPending.clear();
    mScan = 0;
    mDocumentSize = 0;
    mRefusal = Refusal::None;
    mState = State::BetweenDocuments;
    mWidth = Width::Byte;
    mDepth = 0;
    mQuote = 0;
    mPrevious = mPrevious2 = 0;
    mBangText.clear();
    mBracketDepth = 0;
    mName.clear();
    mNameLength = 0;
    mInName = false;
    mOpenNames.clear();
    mOpenStarts.clear();
    mOpenLengths.clear();
    mRootName.clear();
    mRootLength = 0;
    mRootKnown = false;
    mCandidate = Candidate::None;
    mCandidateStart = 0;
    mMatched = 0;
    mRefusalSent = false;
}

std::uint16_t XmlDocumentAssembler::UnitAt(int offset) const
{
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

bool XmlDocumentAssembler::DetectEncoding(int at, int& markSize)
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

XmlDocumentAssembler::Output XmlDocumentAssembler::Append(const QByteArray& bytes)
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
            while ((ready = DetectEncoding(at, markSize)) && markSize == 0 && IsXmlSpace(UnitAt(at)))
                at += UnitSize();
            mPending.remove(0, at);
            mScan = markSize;
            if (!ready) {
                mScan = 0;
                break;
            }
            mState = State::Content;
            ResetDocument();
        }
        const int unit = UnitSize();
        while (mState != State::BetweenDocuments && mScan + unit <= mPending.size()) {
            const std::uint16_t value = UnitAt(mScan);
            mScan += unit;
            Step(value, out);
            if (mState != State::BetweenDocuments && mState != State::Resync && mDocumentSize + mScan > mLimit) {
                // Too large: no longer followed, only its end or the next
                // document is looked for.
                if (mRefusal == Refusal::None)
                    mRefusal = Refusal::TooLarge;
                BeginResync(mScan);
            }
        }
        if (mState != State::BetweenDocuments)
            break;
    }
    if (mState == State::Resync) {
        // Only a tag being matched is held.
        const int drop = mCandidate == Candidate::None ? mScan : mCandidateStart;
        mDocumentSize += drop;
        mPending.remove(0, drop);
        mScan -= drop;
        mCandidateStart -= drop;
    } else if (mState != State::BetweenDocuments && mRefusal != Refusal::None) {
        // Refused: keep following the document but hold none of its bytes
        // (a partial unit at the end stays for the next read, and so does a
        // tag a comment's matcher reads).
        const bool matching = (mState == State::Comment || mState == State::ProcessingInstruction) &&
                              mCandidate != Candidate::None;
        const int drop = matching ? mCandidateStart : mScan;
        mDocumentSize += drop;
        mPending.remove(0, drop);
        mScan -= drop;
        mCandidateStart -= drop;
    }
    return out;
}

void XmlDocumentAssembler::EndDocument(Output& out)
{
    Document document;
    document.size = mDocumentSize + mScan;
    document.refusal = mRefusal;
    if (document.refusal == Refusal::None && document.size > mLimit)
        document.refusal = Refusal::TooLarge;
    if (document.refusal == Refusal::None)
        document.bytes = mPending.left(mScan);
    out.append(document);
    mPending.remove(0, mScan);
    mScan = 0;
    ResetDocument();
    mState = State::BetweenDocuments;
}

void XmlDocumentAssembler::ResetDocument()
{
    mDocumentSize = 0;
    mRefusal = Refusal::None;
    mDepth = 0;
    mOpenNames.clear();
    mOpenStarts.clear();
    mOpenLengths.clear();
    mRootName.clear();
    mRootLength = 0;
    mRootKnown = false;
    mCandidate = Candidate::None;
    mCandidateStart = 0;
    mMatched = 0;
    mRefusalSent = false;
}

void XmlDocumentAssembler::RefuseMalformed(int at, Output& out)
{
    // A root start tag whose name was read is the root's even though it
    // never ended.
    if (!mRootKnown && mState == State::StartTag && mDepth == 0 && !mInName && !mName.isEmpty()) {
        mRootName = mName;
        mRootLength = mNameLength;
        mRootKnown = true;
    }
    Document document;
    document.refusal = Refusal::Malformed;
    document.size = mDocumentSize + at;
    out.append(document);
    mRefusal = Refusal::Malformed;
    mRefusalSent = true;
    BeginResync(at);
    // The '<' itself may begin the root's end tag or the next document.
    mScan = 0;
}

void XmlDocumentAssembler::BeginResync(int from)
{
    mDocumentSize += from;
    mPending.remove(0, from);
    mScan -= from;
    mCandidate = Candidate::None;
    mCandidateStart = 0;
    mMatched = 0;
    mState = State::Resync;
}

void XmlDocumentAssembler::EndRefused(int end, Output& out)
{
    if (!mRefusalSent) {
        Document document;
        document.refusal = mRefusal == Refusal::None ? Refusal::TooLarge : mRefusal;
        document.size = mDocumentSize + end;
        out.append(document);
    }
    mPending.remove(0, end);
    mScan = 0;
    ResetDocument();
    mState = State::BetweenDocuments;
}

XmlDocumentAssembler::RootTag XmlDocumentAssembler::MatchRootTag(std::uint16_t unit, int at, bool endTags)
{
    const auto startOver = [&] {
        mCandidate = unit == '<' ? Candidate::LessThan : Candidate::None;
        mCandidateStart = at;
        mMatched = 0;
    };
    switch (mCandidate) {
    case Candidate::None:
        startOver();
        return RootTag::None;
    case Candidate::LessThan:
        if (unit == '/' && endTags) {
            mCandidate = Candidate::EndName;
            mMatched = 0;
            return RootTag::None;
        }
        if (!mRootKnown) {
            // Any start tag: a name after the '<'.
            if (!IsXmlSpace(unit) && unit != '/' && unit != '>' && unit != '<' && unit != '!' && unit != '?')
                return RootTag::Start;
            startOver();
            return RootTag::None;
        }
        mCandidate = Candidate::StartName;
        mMatched = 0;
        break;
    case Candidate::AfterEndName:
        if (unit == '>')
            return RootTag::End;
        if (!IsXmlSpace(unit))
            startOver();
        return RootTag::None;
    case Candidate::StartName:
    case Candidate::EndName:
        break;
    }
    // A unit of the name, or what follows the name.
    const bool end = mCandidate == Candidate::EndName;
    if (mMatched == mRootLength) {
        if (!end && (IsXmlSpace(unit) || unit == '>' || unit == '/'))
            return RootTag::Start;
        if (end && unit == '>')
            return RootTag::End;
        if (end && IsXmlSpace(unit)) {
            mCandidate = Candidate::AfterEndName;
            return RootTag::None;
        }
        startOver();
        return RootTag::None;
    }
    const bool same = mMatched < mRootName.size() ? unit == mRootName[mMatched]
                                                   : !IsXmlSpace(unit) && unit != '>' && unit != '/' && unit != '<';
    if (same)
        ++mMatched;
    else
        startOver();
    return RootTag::None;
}

bool XmlDocumentAssembler::NameMatches(int level) const
{
    if (mOpenLengths[level] != mNameLength)
        return false;
    const int start = mOpenStarts[level];
    const int end = level + 1 < mOpenStarts.size() ? mOpenStarts[level + 1] : mOpenNames.size();
    if (end - start != mName.size())
        return false;
    return std::equal(mName.cbegin(), mName.cend(), mOpenNames.cbegin() + start);
}

void XmlDocumentAssembler::OpenElement(Output& out)
{
    const bool empty = mPrevious == '/';
    if (mDepth + 1 > mMaxDepth && mRefusal == Refusal::None)
        mRefusal = Refusal::TooDeep;
    if (mDepth == 0) {
        mRootName = mName;
        mRootLength = mNameLength;
        mRootKnown = true;
    }
    if (empty) {
        if (mDepth == 0)
            EndDocument(out);
        return;
    }
    ++mDepth;
    // Beyond the depth bound only the depth is counted: the document is
    // refused, and its end is found all the same.
    if (mDepth <= mMaxDepth) {
        mOpenStarts.append(mOpenNames.size());
        mOpenNames += mName;
        mOpenLengths.append(mNameLength);
    }
}

void XmlDocumentAssembler::CloseElement(Output& out)
{
    if (mDepth == 0) {
        // Nothing is open: a malformed document of its own.
        EndDocument(out);
        return;
    }
    if (mDepth > mOpenStarts.size()) {
        --mDepth;
        return;
    }
    for (int level = mDepth - 1; level >= 0; --level) {
        if (!NameMatches(level))
            continue;
        // The element closes, and whatever was left open inside it.
        mOpenNames.resize(mOpenStarts[level]);
        mOpenStarts.resize(level);
        mOpenLengths.resize(level);
        mDepth = level;
        if (mDepth == 0)
            EndDocument(out);
        return;
    }
    // No open element has that name: passed over.
}

void XmlDocumentAssembler::Step(std::uint16_t unit, Output& out)
{
    const auto addNameUnit = [this](std::uint16_t value) {
        if (mName.size() < kNameUnitsKept)
            mName.append(value);
        if (mNameLength < INT32_MAX)
            ++mNameLength;
    };
    // Offset of this unit in mPending.
    const int at = mScan - UnitSize();
    switch (mState) {
    case State::BetweenDocuments:
        break;
    case State::Resync:
        switch (MatchRootTag(unit, at, mRootKnown)) {
        case RootTag::Start:
            // The next document begins at this tag's '<'.
            EndRefused(mCandidateStart, out);
            break;
        case RootTag::End:
            EndRefused(mScan, out);
            break;
        case RootTag::None:
            break;
        }
        break;
    case State::Content:
        if (unit == '<')
            mState = State::LessThan;
        break;
    case State::LessThan:
        if (unit == '<') {
            RefuseMalformed(at, out);
            break;
        }
        mPrevious = mPrevious2 = 0;
        mQuote = 0;
        mName.clear();
        mNameLength = 0;
        mInName = false;
        if (unit == '?') {
            mState = State::ProcessingInstruction;
            mCandidate = Candidate::None;
        } else if (unit == '!') {
            mBangText.clear();
            mState = State::Bang;
        } else if (unit == '/') {
            mInName = true;
            mState = State::EndTag;
        } else {
            mPrevious = unit;
            mState = State::StartTag;
            if (!IsXmlSpace(unit) && unit != '/' && unit != '>') {
                mInName = true;
                addNameUnit(unit);
            }
        }
        break;
    case State::Bang:
        mBangText.append(unit < 0x80 ? static_cast<char>(unit) : '?');
        if (mBangText == "--") {
            mState = State::Comment;
            mCandidate = Candidate::None;
        } else if (mBangText == "-") {
        } else if (QByteArray(kCDataOpen).startsWith(mBangText)) {
            if (mBangText.size() == kCDataOpenLength)
                mState = State::CData;
        } else if (mRootKnown) {
            // Declarations belong before the root element.
            RefuseMalformed(at - static_cast<int>(mBangText.size() + 1) * UnitSize(), out);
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
        // The root's own start tag: the comment never ended, and the next
        // document begins there.
        if (mRootKnown && MatchRootTag(unit, at, false) == RootTag::Start) {
            const int start = mCandidateStart;
            RefuseMalformed(start, out);
            EndRefused(0, out);
            break;
        }
        if (unit == '>' && mPrevious == '-' && mPrevious2 == '-')
            mState = State::Content;
        mPrevious2 = mPrevious;
        mPrevious = unit;
        break;
    case State::ProcessingInstruction:
        if (mRootKnown && MatchRootTag(unit, at, false) == RootTag::Start) {
            RefuseMalformed(mCandidateStart, out);
            EndRefused(0, out);
            break;
        }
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
        if (unit == '<') {
            // Not allowed in a tag, nor in an attribute value.
            RefuseMalformed(at, out);
            break;
        }
        if (mInName) {
            if (!IsXmlSpace(unit) && unit != '/' && unit != '>') {
                addNameUnit(unit);
                mPrevious = unit;
                break;
            }
            mInName = false;
        }
        if (mQuote) {
            if (unit == mQuote)
                mQuote = 0;
        } else if (unit == '"' || unit == '\'') {
            mQuote = unit;
        } else if (unit == '>') {
            // The document may end here (an empty root element).
            mState = State::Content;
            OpenElement(out);
            break;
        }
        mPrevious = unit;
        break;
    case State::EndTag:
        if (unit == '<') {
            RefuseMalformed(at, out);
        } else if (unit == '>') {
            mState = State::Content;
            CloseElement(out);
        } else if (mInName) {
            if (IsXmlSpace(unit))
                mInName = false;
            else
                addNameUnit(unit);
        }
        break;
    }
}

} // namespace QemCore
