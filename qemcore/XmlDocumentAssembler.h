// QemCore::XmlDocumentAssembler: cuts the byte stream of one connection into
// whole XML documents.
//
// Protocols that send bare XML documents over TCP (MOS, the command server)
// have no length prefix and no terminator: a message ends where its root
// element ends. The assembler scans each byte once, as it arrives, with a
// small markup scanner (tags, attribute quotes, comments, processing
// instructions, CDATA sections and the document type declaration) that keeps
// the names of the open elements; when the root element closes, the bytes up
// to there are one document and what follows starts the next. A read may so
// hold part of a message, one message, or several.
//
// An end tag closes the innermost open element of its name, and with it the
// elements left open inside that one: a document that ends in its root's end
// tag is cut there even when an element inside was never closed, so one
// malformed message cannot swallow the messages behind it. An end tag that
// names no open element is passed over (at the top level, where nothing is
// open, it ends a malformed document of its own).
//
// Every document finds its own encoding, as XML 1.0 Appendix F describes: a
// byte-order mark FE FF or FF FE selects UTF-16 of that order; a first '<' or
// white-space character as one 16-bit unit (3C 00, 00 3C) selects UTF-16LE or
// UTF-16BE; anything else is scanned as an ASCII-compatible encoding (UTF-8,
// or what the declaration names), whose multi-byte sequences never hold a
// markup character.
//
// What one document may hold is bounded in bytes and in element nesting:
// beyond the depth bound its bytes are dropped while the scanner still
// follows it to its end (counting the depth only), and the document is handed
// out as refused, with its size, instead of its bytes. Beyond the size bound
// the scanner stops following it: it looks only for the end tag of the
// document's root element or for the next start tag of that name (which
// begins the next document), so that a document left open for good cannot
// hold the ones behind it. Memory stays within the size bound plus the names
// of the open elements up to the depth bound.
//
// XML allows '<' neither inside a tag (an attribute value included) nor
// right after another '<': such a '<' ends the malformed document at once,
// handed out as refused, and the scanner looks for the document's root end
// tag or next root start tag as above (the next start tag of any name when
// the root was not read yet); so does a declaration ("<!" other than a
// comment or CDATA section) after the root's start tag. A comment or
// processing instruction that holds a start tag of the document's root
// element is taken for one that never ended: the document is refused and
// that start tag begins the next one. No well-formed document is changed by
// any of this but one whose comment or processing instruction holds its own
// root's start tag; a CDATA section may hold anything, and one that never
// ends is bounded by the size bound.
#pragma once

#include <QByteArray>
#include <QList>
#include <QVector>

#include <cstdint>

namespace QemCore {

class XmlDocumentAssembler {
public:
    enum class Refusal {
        None,
        TooLarge, // more bytes than the size bound
        TooDeep,  // elements nested deeper than the depth bound
        Malformed // a '<' where XML allows none, or a comment that never ended
    };

    // One document, in arrival order: its bytes (with its own leading bytes,
    // byte-order mark or declaration, and without the white space between
    // documents), or, when refused, none and the reason.
    struct Document {
        QByteArray bytes;
        Refusal refusal = Refusal::None;
        std::int64_t size = 0; // bytes the document took on the stream
    };
    using Output = QList<Document>;

    // maxSize: the largest document held, in bytes; maxDepth: the deepest
    // element nesting taken, the root being at depth 1.
    XmlDocumentAssembler(int maxSize, int maxDepth);

    int MaxSize() const { return mLimit; }
    int MaxDepth() const { return mMaxDepth; }

    // Scans the new bytes; the documents they complete are handed out.
    Output Append(const QByteArray& bytes);
    // Bytes of a document that has begun and not yet ended.
    bool HasPending() const;
    int PendingSize() const { return mPending.size(); }
    // Forgets everything pending.
    void Clear();

private:
    enum class State {
        BetweenDocuments, // white space; the next character starts a document
        Content,          // character data
        LessThan,         // after '<'
        Bang,             // after "<!": comment, CDATA or declaration
        StartTag,
        EndTag,
        Comment,
        ProcessingInstruction,
        CData,
        Declaration,
        Resync // after a refusal: looking for the root's end or next start tag
    };
    // What the root-tag matcher is reading.
    enum class Candidate { None, LessThan, StartName, EndName, AfterEndName };
    // What the matcher found with the last unit.
    enum class RootTag { None, Start, End };
    enum class Width { Byte, Utf16Le, Utf16Be };

    // Bytes a unit of the current width needs; its value.
    int UnitSize() const { return mWidth == Width::Byte ? 1 : 2; }
    std::uint16_t UnitAt(int offset) const;
    // Works out the width at offset at and the size of a byte-order mark
    // there; false when more bytes are needed.
    bool DetectEncoding(int at, int& markSize);
    void Step(std::uint16_t unit, Output& out);
    void OpenElement(Output& out);
    void CloseElement(Output& out);
    void EndDocument(Output& out);
    // Whether the name of the open element at level (0: the root) is the
    // one just read.
    bool NameMatches(int level) const;
    // Feeds the unit at offset at to the matcher of the root's tags (end
    // tags only when asked).
    RootTag MatchRootTag(std::uint16_t unit, int at, bool endTags);
    // Ends the document as malformed at offset at (handed out now) and looks
    // for the next document from there.
    void RefuseMalformed(int at, Output& out);
    // Drops the bytes before offset from and goes on in Resync.
    void BeginResync(int from);
    // The refused document ends at offset end: handed out unless it was
    // already, and what follows is between documents.
    void EndRefused(int end, Output& out);
    void ResetDocument();

    int mLimit;
    int mMaxDepth;
    QByteArray mPending; // the document so far (kept only within the bounds)
    int mScan = 0;       // next offset of mPending to scan
    std::int64_t mDocumentSize = 0;
    Refusal mRefusal = Refusal::None;
    State mState = State::BetweenDocuments;
    Width mWidth = Width::Byte;
    int mDepth = 0;               // open elements
    std::uint16_t mQuote = 0;     // open attribute quote in a tag, else 0
    std::uint16_t mPrevious = 0;  // last unit inside the current construct
    std::uint16_t mPrevious2 = 0; // the unit before it
    QByteArray mBangText;         // units after "<!" read to tell the kind (ASCII)
    int mBracketDepth = 0;        // '[' nesting of a declaration
    // The tag name being read (its first units) and whether it still goes on.
    QVector<std::uint16_t> mName;
    int mNameLength = 0;
    bool mInName = false;
    // Names of the open elements up to the depth bound, one after the other
    // (their first units), with where each starts and its full length.
    QVector<std::uint16_t> mOpenNames;
    QVector<int> mOpenStarts;
    QVector<int> mOpenLengths;
    // The root element's name (its first units and full length) once read.
    QVector<std::uint16_t> mRootName;
    int mRootLength = 0;
    bool mRootKnown = false;
    // The root-tag matcher: where its '<' is in mPending and how much of the
    // name matched.
    Candidate mCandidate = Candidate::None;
    int mCandidateStart = 0;
    int mMatched = 0;
    bool mRefusalSent = false; // the refused document was handed out already
};

} // namespace QemCore
