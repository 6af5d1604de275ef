// QemCore::XmlArchive: reads and writes small XML records below a DOM element
// with one code path per record. A record's XML form is a sequence of calls
// that enter a child element, write or read named values (each either an
// attribute of the current element or a child element holding the value as
// text) and leave the element again.
//
// Reading repeated children works as a loop:
//     if (archive.Enter("list")) {
//         while (archive.Enter("item")) { ...read...; archive.Leave(); }
//         archive.Leave();
//     }
// Enter looks at the element that the last Leave removed: when it has the
// same name, the next sibling of that name is entered.
//
// No operation throws or logs; missing or malformed values give the caller's
// default. An archive is used by one thread.
#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QList>

#include <cstdint>
#include <string>

namespace QemCore {

class XmlArchive {
public:
    enum Direction { ForReading, ForWriting };

    // Writing: open when the node is not null and has an owner document.
    // Reading: open when the node is not null.
    XmlArchive(const QDomNode& node, Direction direction);
    ~XmlArchive();
    XmlArchive(const XmlArchive&) = delete;
    XmlArchive& operator=(const XmlArchive&) = delete;

    bool IsWriting() const { return mWriting; }
    bool IsReading() const { return mReading; }

    // Writing: appends a new child element and makes it current (true).
    // Reading: enters the next equally named sibling of the element left
    // last, or else the first child element of that name; false when there
    // is none or the archive is closed.
    bool Enter(const char* name);
    // Makes the parent current again; the start node is never left.
    void Leave();

    // Writers: attribute N of the current element, or a child element N
    // holding the value as text. They do nothing on an archive not open for
    // writing.
    void WriteInt(const char* name, std::int32_t value, bool asAttribute);
    void WriteUInt(const char* name, std::uint32_t value, bool asAttribute);
    void WriteDouble(const char* name, double value, bool asAttribute);
    void WriteBool(const char* name, bool value, bool asAttribute);
    void WriteString(const char* name, const std::string& value, bool asAttribute);

    // Readers: the converted value, or the default when the value is missing,
    // does not convert or the archive is not open for reading.
    std::int32_t ReadInt(const char* name, std::int32_t defaultValue, bool asAttribute) const;
    std::uint32_t ReadUInt(const char* name, std::uint32_t defaultValue, bool asAttribute) const;
    double ReadDouble(const char* name, double defaultValue, bool asAttribute) const;
    bool ReadBool(const char* name, bool defaultValue, bool asAttribute) const;
    std::string ReadString(const char* name, const std::string& defaultValue, bool asAttribute) const;

    // Brings a node built elsewhere into the archive's document and appends it
    // as the last child of the current element.
    void AppendNode(const QDomNode& node);
    // The first child element of the current element with that name, or the
    // fallback.
    QDomElement FindChildElement(const char* name, const QDomElement& fallback) const;

private:
    QDomNode Current() const;
    void Write(const char* name, const QString& text, bool asAttribute);
    // The text of value N; false when it is absent.
    bool Find(const char* name, bool asAttribute, QString& text) const;

    QDomDocument mDocument;
    QList<QDomNode> mStack;  // first: the start node; last: the current element
    QDomElement mLastLeft;
    bool mReading = false;
    bool mWriting = false;
};

}  // namespace QemCore
