// Bounds on XML that comes from outside: a peer of the content network, a
// newsroom system, a client of the command server.
//
// QDom builds, walks and prints its trees recursively, and its parse time
// grows with the square of the nesting depth: one document nested some ten
// thousand levels deep stalls the thread that parses it for minutes or runs
// it off its stack. So a document from outside is read once with a streaming
// reader, which keeps no tree and needs no recursion, and only a document
// within its bounds is handed to QDom.
#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QString>

namespace QemCore {

struct XmlBounds {
    // The deepest element nesting taken; the root element is at depth 1.
    int maxDepth = 64;
    // The largest document taken, in bytes (characters for a QString).
    qint64 maxSize = 64 * 1024 * 1024;
    // Whether SetBoundedContent refuses every document that holds a
    // character XML 1.0 excludes, as CheckXmlBounds always does: a lone
    // surrogate of UTF-16, a control character other than tab, line feed
    // and carriage return, U+FFFE or U+FFFF, literal or as a character
    // reference, and bytes that are not of the document's encoding. QDom
    // takes them all (and makes U+FFFD of bytes it cannot decode), so that
    // without this check such a document becomes a tree holding them.
    bool xmlCharactersOnly = false;
};

// Why a document was refused, for the caller's log line.
struct XmlRefusal {
    QString reason;  // e.g. "elements nested deeper than 64 levels"
    int line = 0;    // where the reader stopped; 0 when it did not start
    int column = 0;
    // The document was too large or nested too deep (whether or not the rest
    // of it is well formed); false when it was refused as not well formed.
    bool outOfBounds = false;
};

// Whether text is well-formed XML within bounds, read once by
// QXmlStreamReader without building a tree. A refused document (too large,
// too deep, or not well formed) leaves the reason and position in *refusal
// when refusal is given. A document that is not well formed is refused here
// too: it could not become a tree either, and a reader that gave up early
// has not seen how deep the rest goes. A character XML 1.0 excludes makes a
// document not well formed (the reader itself lets a lone surrogate of
// UTF-16 pass, which is looked for in the document's 16-bit units).
bool CheckXmlBounds(const QByteArray& text, const XmlBounds& bounds, XmlRefusal* refusal = nullptr);
bool CheckXmlBounds(const QString& text, const XmlBounds& bounds, XmlRefusal* refusal = nullptr);

// QDomDocument::setContent behind CheckXmlBounds: document holds the parsed
// text when true is returned, and is left empty otherwise. A text with no
// more '<' than maxDepth cannot nest deeper and goes to QDom at once (which
// refuses it when it is not well formed), unless bounds.xmlCharactersOnly
// asks for the characters to be checked first.
bool SetBoundedContent(QDomDocument& document, const QByteArray& text, const XmlBounds& bounds,
                       XmlRefusal* refusal = nullptr, bool namespaceProcessing = false);
bool SetBoundedContent(QDomDocument& document, const QString& text, const XmlBounds& bounds,
                       XmlRefusal* refusal = nullptr, bool namespaceProcessing = false);

}  // namespace QemCore
