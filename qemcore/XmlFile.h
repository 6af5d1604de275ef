// QemCore::XmlFile<T>: one XML settings file that holds one object of type T
// under a root element with a "version" attribute.
//
// The template does the file work: it opens, parses and writes the file,
// times each step and logs what went wrong. A file class derives from it
// for its object type and supplies the root tag and the two steps between
// the document and the object (LoadData, SaveData); the protected LoadData
// and SaveData helpers find or make the root element, handle its version
// and let the object read or write itself below it (T::ReadXml and
// T::WriteXml, each taking the root element).
//
// Every log line goes to QemCore::Log with module "XML file" and the function
// name "QemCore::XmlFile<" + the type name the file class gives + ">::" and
// the operation. A file object is made for one load or save and used by one
// thread.
#pragma once

#include "qemcore/Microseconds.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <string>

namespace QemCore {

// The part of the template that does not depend on T.
class XmlFileBase {
public:
    virtual ~XmlFileBase();

    // Reads and parses the file into document. Logs and returns false when
    // the file cannot be opened ("File error (%1) while reading '%2'", level
    // 1, the file's error as code) or parsed ("Parse error (%1) while reading
    // '%2' (line: %3, column: %4)", level 2).
    bool LoadDoc(const QString& path, QDomDocument& document);
    // Writes document into the file, UTF-8, indented by the file's
    // indentation, without adding an XML declaration (WriteXmlDocument).
    // Logs and returns false when the file cannot be opened or written
    // ("File error (%1) while writing '%2'", level 1); the file then stays as
    // it was.
    bool SaveDoc(const QString& path, const QDomDocument& document);

    int GetIndent() const { return mIndent; }

protected:
    // typeName as it appears in the log's function names, e.g.
    // "class bc::ViewPreset".
    XmlFileBase(const char* typeName, int indent);

    // The document's first child element named rootTag; logs "No root tag
    // found" (level 2) and returns a null element when there is none.
    QDomElement FindRoot(const QDomDocument& document, const QString& rootTag, const char* operation);
    // A new element rootTag of document with the attribute "version"; logs
    // "Could not create root tag" (level 2) and returns a null element when
    // it cannot be made.
    QDomElement CreateRoot(QDomDocument& document, const QString& rootTag, const QString& version,
                           const char* operation);
    // Level 7: text with %1 replaced by the milliseconds between start and
    // now, three decimals.
    void LogDuration(const char* operation, const char* text, std::int64_t start);
    void Log(int level, int code, const char* operation, const QString& text, int line);

private:
    std::string mTypeName;
    int mIndent;
};

// Writes document as UTF-8 text, indented by indent, into a temporary file
// beside path that replaces path only once it is complete, so a failed write
// (no room, no rights) never leaves a cut or empty file behind: the old file
// stays. With declaration the text begins with an XML declaration naming
// UTF-8; without, only one the document holds is written. On failure
// returns false with the device's error text and code.
bool WriteXmlDocument(const QString& path, const QDomDocument& document, int indent, bool declaration,
                      QString& errorText, int& errorCode);

template <class T>
class XmlFile : public XmlFileBase {
public:
    ~XmlFile() override = default;

    // The name of the root element.
    virtual QString GetRootTag() const = 0;
    // Reads the object out of a parsed document.
    virtual bool LoadData(QDomDocument& document, T& object) = 0;
    // Writes the object into a new document.
    virtual bool SaveData(QDomDocument& document, const T& object) = 0;

    // LoadDoc, then LoadData; the object is not touched when the file cannot
    // be read or parsed.
    bool Load(const QString& path, T& object)
    {
        QDomDocument document;
        if (!LoadDoc(path, document))
            return false;
        const std::int64_t start = GetMicroseconds();
        const bool loaded = LoadData(document, object);
        LogDuration("Load", "Parsing took %1 ms", start);
        return loaded;
    }

    // SaveData into a new document, then SaveDoc; nothing is written when
    // SaveData fails.
    bool Save(const QString& path, const T& object)
    {
        QDomDocument document;
        const std::int64_t start = GetMicroseconds();
        const bool made = SaveData(document, object);
        LogDuration("Save", "Generating took %1 ms", start);
        return made && SaveDoc(path, document);
    }

protected:
    XmlFile(const char* typeName, int indent) : XmlFileBase(typeName, indent) {}

    // Finds the root element rootTag, reads its "version" attribute (empty
    // when absent) and lets the object read itself from the root.
    bool LoadData(QDomDocument& document, T& object, const QString& rootTag, QString& version)
    {
        const QDomElement root = FindRoot(document, rootTag, "LoadData");
        if (root.isNull())
            return false;
        version = root.attribute(QStringLiteral("version"));
        object.ReadXml(root);
        return true;
    }

    // Makes the root element rootTag with the version, lets the object write
    // itself below it and appends it to the document.
    bool SaveData(QDomDocument& document, const T& object, const QString& rootTag, const QString& version)
    {
        QDomElement root = CreateRoot(document, rootTag, version, "SaveData");
        if (root.isNull())
            return false;
        object.WriteXml(root);
        document.appendChild(root);
        return true;
    }
};

}  // namespace QemCore
