// Edit decision lists in the CMX 3600 style: a title line, one event per
// line, notes and comments between the events. Every event becomes a clip
// node; the list is then prepared for playing (two-line transitions merged,
// durations fixed, clips named from the comments, reel names restored).
#pragma once

#include "broadcast/lib/imports/ImportBase.h"
#include "broadcast/lib/values/ImportNode.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace bc {

class ClipParameterNode;

template <typename T>
class ImportEDL : public ImportBase {
public:
    ImportEDL() = default;
    ~ImportEDL() override;

    bool LoadFile(const QString& path, bool split) override;

    // Parses the whole text; false only when it has no non-empty line.
    bool ParseString(const QString& rString, const QString& path);
    // One event line, lineNumber its line in the file (from 1); true when
    // the event was kept.
    bool ParseEDLLine(const QStringList& columns, int lineNumber, const QString& path, const QString& line);
    // One note line; false only for an empty column list.
    bool ParseNoteLine(const QStringList& rColumns, const QString& path, const QString& line);
    // Speed, reel and timecode of an M2 or PEG line.
    bool ParsingSpeedString(const QString& line, std::int32_t framerate, double& speed, QString& reel,
                            QString& timecode);
    // True when the columns were an AUD line (handled).
    bool IsAdditionalAudioChannels(const QStringList& rColumns);
    void SetTitle(const QString& title);

    // Merges transitions, fixes durations and points, names the clips and
    // splits them into video and audio parts when asked. Always true.
    bool Prepare(bool split);
    // Applies reel-replacement comments to one node.
    void ParseReelReplacement(T* pElement);

    const QString& GetTitle() const { return mTitle; }

    NodeList<T> mNodes;
    QString mTitle;

private:
    void ParseSpeedLine(const QString& text);
    void ParseSourceRename(const QString& text);
    void AppendComment(const QString& line, const QString& path);
};

extern template class ImportEDL<ClipParameterNode>;

// The channel string of an EDL channel column ("AA/V" gives "A12V").
QString MapEdlChannelCode(const QString& code);
// The channel string with the digits of an AUD line added.
QString MergeAdditionalAudioChannels(const QString& channels, const QString& digits);
// "V,A1,A2,..." of a channel string; audio channels above 4 are dropped.
QString ToChannelList(const QString& channels);
bool IsEventNumber(const QString& text);
bool IsNonEmpty(const QString& text);
bool IsEffectDuration(const QString& text);
bool IsTimecode(const QString& text);
// The message of a column that cannot be read, with the file's own line
// number (from 1).
QString SyntaxErrorMessage(const QString& element, int lineNumber, const QString& syntax);

}  // namespace bc
