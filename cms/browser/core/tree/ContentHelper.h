// Text and path functions of the content core: the file path of a node, the
// escaping of texts for XML, frame-rate codes and the timecode frame of a
// content. All of them are reentrant.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace cms {

class Content;
class DataNode;

class ContentHelper {
public:
    // The node's path below root (the null pointer: below its peer): the
    // display names joined by "/", a folder's ending in "/". Empty for a peer
    // or a root; a null text (logged) when root is given but not reached.
    // A virtual content gives its FilePath and FileName attributes. Holds at
    // most one node lock at a time and leaves none held; the caller must not
    // hold the node's lock.
    static QString BuildFilePath(DataNode* node, DataNode* root);
    // A project's EssencePath attribute; any other node's file path.
    static QString BuildEssencePath(DataNode* node, DataNode* root);
    // The frame number of offset within the content: at its first timecode
    // for video-like contents, at its audio time reference for audio. rate
    // and dropFrame, when given, receive the content's frame-rate code and
    // drop-frame flag. The null content gives 0.
    static std::uint64_t GetTimecodeFrame(const Content& content, std::uint64_t offset, int* rate = nullptr,
                                          bool* dropFrame = nullptr);
};

// "&" -> "&amp;", then '"' -> "&quot;", "<" -> "&lt;", ">" -> "&gt;",
// "'" -> "&apos;".
QString escapeXml(const QString& text);
// Every "&" -> "&amp;", nothing else.
QString escapeAmpersand(const QString& text);
// "1" or "0".
QString boolText(bool value);
// True for exactly "1".
bool isTrueText(const QString& text);
// "[" + text + "]"
QString bracketed(const QString& text);
// The parts between "/" without empty ones; a path starting with "/" gets an
// empty first part.
QStringList splitPath(const QString& path);
// Frame-rate code (thousandths of a frame per second) of a rate text such as
// "25" or "29.97"; 0 for a rate without a code.
int frameRateCode(const QString& text);

}  // namespace cms
