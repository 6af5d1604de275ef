// bc::MOSDocumentAssembler: cuts the byte stream of one MOS connection into
// whole XML documents.
//
// MOS messages travel over TCP with no length prefix and no terminator: a
// message ends where its root element ends. The assembler scans each byte
// once, as it arrives, with a small markup scanner (tags, attribute quotes,
// comments, processing instructions, CDATA sections and the document type
// declaration) that counts the element depth; when the root element closes,
// the bytes up to there are one document and what follows starts the next.
// A read may so hold part of a message, one message, or several.
//
// Every document finds its own encoding, as XML 1.0 Appendix F describes: a
// byte-order mark FE FF or FF FE selects UTF-16 of that order; a first '<' or
// white-space character as one 16-bit unit (3C 00, 00 3C) selects UTF-16LE or
// UTF-16BE; anything else is scanned as an ASCII-compatible encoding (UTF-8,
// or what the declaration names), whose multi-byte sequences never hold a
// markup character.
//
// What one document may hold is bounded: beyond the limit its bytes are
// dropped while the scanner still follows it to its end, and the document is
// reported as dropped instead of handed out.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace bc {

class MOSDocumentAssembler {
public:
    // A 1,000-story running order is about 3 MB in UTF-16; 32 MiB leaves room.
    static constexpr int kDefaultLimit = 32 * 1024 * 1024;

    struct Output {
        // Whole documents in arrival order, each with its own leading bytes
        // (byte-order mark, declaration) and without the white space between
        // documents.
        QList<QByteArray> documents;
        // Documents that ran over the limit and were dropped, with their size.
        QList<std::int64_t> droppedSizes;
    };

    explicit MOSDocumentAssembler(int limit = kDefaultLimit);

    // Scans the new bytes; what completes documents is handed out.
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
        Declaration
    };
    enum class Width { Byte, Utf16Le, Utf16Be };

    // Bytes a unit of the current width needs; its value.
    int UnitSize() const { return mWidth == Width::Byte ? 1 : 2; }
    std::uint16_t UnitAt(int offset) const;
    // Works out the width at offset at and the size of a byte-order mark
    // there; false when more bytes are needed.
    bool DetectEncoding(int at, int& markSize);
    void Step(std::uint16_t unit, Output& out);
    void EndDocument(Output& out);

    int mLimit;
    QByteArray mPending; // the document so far (kept only below the limit)
    int mScan = 0;       // next offset of mPending to scan
    std::int64_t mDocumentSize = 0;
    bool mOverflow = false;
    State mState = State::BetweenDocuments;
    Width mWidth = Width::Byte;
    int mDepth = 0;
    std::uint16_t mQuote = 0;     // open attribute quote in a tag, else 0
    std::uint16_t mPrevious = 0;  // last unit inside the current construct
    std::uint16_t mPrevious2 = 0; // the unit before it
    int mBangCount = 0;           // units after "<!" read to tell the kind
    QByteArray mBangText;         // those units (ASCII)
    int mBracketDepth = 0;        // '[' nesting of a declaration
    bool mRootSeen = false;
};

} // namespace bc
