/*
 * Moves XML documents between files and QDomDocument trees, logging failures and timings under a
 * function name built from the type name. Saving runs from SaveDoc through WriteXmlDocument to
 * WriteTo; an error comes back through Fail as text and code, and SaveDoc logs it, since
 * WriteXmlDocument itself logs nothing. Loading opens and parses in LoadDoc; FindRoot then picks
 * the root element out of the tree. An object keeps just its type name and indentation, both set
 * in the constructor, so no call leaves state for the next.
 */
#include "qemcore/XmlFile.h"

#include "platform/qemlog/QemLog.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace QemCore {

namespace {

const char kModule[] = "XML file";
const char kSource[] = "vrel/qemcore/XmlFile";

QString Milliseconds(std::int64_t start)
{
    // Microseconds become milliseconds with three decimals: a difference of 12345 gives "12.345".
    return QString::number(static_cast<double>(GetMicroseconds() - start) / 1000.0, 'f', 3);
}

}  // namespace

namespace {

// The document as UTF-8 text into an open file; false when it did not all
// reach the file.
bool WriteTo(QFileDevice& file, const QDomDocument& document, int indent, bool declaration)
{
    QTextStream stream(&file);
    // Set before save, because EncodingFromTextStream takes the encoding it declares from the
    // stream's codec.
    stream.setCodec("UTF-8");
    document.save(stream, indent, declaration ? QDomNode::EncodingFromTextStream : QDomNode::EncodingFromDocument);
    // The stream buffers its text, so without this flush the checks below could pass before the
    // last part had reached the file.
    stream.flush();
    return stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}

// Returns false in every case, so that a caller can pass the failure on in one statement.
bool Fail(const QFileDevice& file, QString& errorText, int& errorCode)
{
    errorText = file.errorString();
    errorCode = static_cast<int>(file.error());
    return false;
}

}  // namespace

bool WriteXmlDocument(const QString& path, const QDomDocument& document, int indent, bool declaration,
                      QString& errorText, int& errorCode)
{
    // A device or a pipe is no file that a new one could replace: it is
    // written directly.
    const QFileInfo info(path);
    // A directory is left to QSaveFile, whose open refuses it and supplies the error.
    if (info.exists() && !info.isFile() && !info.isDir()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return Fail(file, errorText, errorCode);
        // QFile has a buffer of its own; flushing it here lets a late write error still be
        // returned, which closing in the destructor could not do.
        if (!WriteTo(file, document, indent, declaration) || !file.flush())
            return Fail(file, errorText, errorCode);
        return true;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return Fail(file, errorText, errorCode);
    if (!WriteTo(file, document, indent, declaration)) {
        // The error is copied first, because cancelWriting replaces it with one of its own.
        Fail(file, errorText, errorCode);
        file.cancelWriting();
        return false;
    }
    // Text still buffered is written here, so a full disk may first show at this step.
    if (!file.commit())
        return Fail(file, errorText, errorCode);
    return true;
}

// A null type name becomes an empty one, as std::string cannot be built from a null pointer.
XmlFileBase::XmlFileBase(const char* typeName, int indent) : mTypeName(typeName ? typeName : ""), mIndent(indent) {}

XmlFileBase::~XmlFileBase() = default;

void XmlFileBase::Log(int level, int code, const char* operation, const QString& text, int line)
{
    const std::string function = "QemCore::XmlFile<" + mTypeName + ">::" + operation;
    const QByteArray utf8 = text.toUtf8();
    // The qualified name reaches the free function; a plain Log would find this member. The utf8
    // variable keeps the bytes alive during the call.
    QemCore::Log(level, code, kModule, utf8.constData(), kSource, line, function.c_str(), 0);
}

void XmlFileBase::LogDuration(const char* operation, const char* text, std::int64_t start)
{
    // The line logged is this one, whichever operation was timed.
    Log(LogDebug, 0, operation, QString::fromLatin1(text).arg(Milliseconds(start)), __LINE__);
}

bool XmlFileBase::LoadDoc(const QString& path, QDomDocument& document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // The two-argument arg fills both places in one pass, so a "%2" inside the error text is
        // not replaced by the path.
        Log(LogError, static_cast<int>(file.error()), "LoadDoc",
            QStringLiteral("File error (%1) while reading '%2'").arg(file.errorString(), path), __LINE__);
        return false;
    }
    // Taken after the open, so the time covers reading and parsing alone.
    const std::int64_t start = GetMicroseconds();
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(&file, &message, &line, &column)) {
        Log(LogWarning, 0, "LoadDoc",
            QStringLiteral("Parse error (%1) while reading '%2' (line: %3, column: %4)")
                .arg(message, path)
                .arg(line)
                .arg(column),
            __LINE__);
        return false;
    }
    Log(LogDebug, 0, "LoadDoc", QStringLiteral("Reading of '%1' took %2 ms").arg(path, Milliseconds(start)), __LINE__);
    return true;
}

bool XmlFileBase::SaveDoc(const QString& path, const QDomDocument& document)
{
    const std::int64_t start = GetMicroseconds();
    QString errorText;
    int errorCode = 0;
    if (!WriteXmlDocument(path, document, mIndent, false, errorText, errorCode)) {
        Log(LogError, errorCode, "SaveDoc", QStringLiteral("File error (%1) while writing '%2'").arg(errorText, path),
            __LINE__);
        return false;
    }
    Log(LogDebug, 0, "SaveDoc", QStringLiteral("Writing of '%1' took %2 ms").arg(path, Milliseconds(start)), __LINE__);
    return true;
}

QDomElement XmlFileBase::FindRoot(const QDomDocument& document, const QString& rootTag, const char* operation)
{
    // A root element of another name gives the same null result as an empty document.
    const QDomElement root = document.firstChildElement(rootTag);
    if (root.isNull())
        Log(LogWarning, 0, operation, QStringLiteral("No root tag found"), __LINE__);
    return root;
}

QDomElement XmlFileBase::CreateRoot(QDomDocument& document, const QString& rootTag, const QString& version,
                                    const char* operation)
{
    // The element belongs to the document but is not yet in its tree; the caller has to append it,
    // as the template's SaveData does after WriteXml.
    QDomElement root = document.createElement(rootTag);
    if (root.isNull()) {
        Log(LogWarning, 0, operation, QStringLiteral("Could not create root tag"), __LINE__);
        return root;
    }
    root.setAttribute(QStringLiteral("version"), version);
    return root;
}

}  // namespace QemCore
