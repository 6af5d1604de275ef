// Log exchange files: a tab-separated text with a "Heading" section of
// global properties, a "Column" section naming the columns and a "Data"
// section with one clip per row. The rows become clip nodes laid end to end
// on a record timeline that starts at frame 0.
#pragma once

#include "broadcast/lib/imports/ImportBase.h"
#include "broadcast/lib/values/ImportNode.h"

#include <QString>

#include <cstdint>
#include <map>

namespace bc {

class ClipParameterNode;

enum AleGlobalProperty {
    AleGlobalUnknown = 0,
    AleGlobalFieldDelim = 1,
    AleGlobalVideoFormat = 2,
    AleGlobalFilmFormat = 3,
    AleGlobalAudioFormat = 4,
    AleGlobalTape = 5,
    AleGlobalFps = 6,
};

enum AleFilmFormat {
    AleFilmNone = 0,
    AleFilm35mm4Perf = 1,
    AleFilm35mm3Perf = 2,
    AleFilm16mm = 3,
};

enum AleColumnType {
    AleColumnUnknown = 0,
    AleColumnName = 1,
    AleColumnTracks = 2,
    AleColumnStart = 3,
    AleColumnEnd = 4,
    AleColumnAudio = 5,
    AleColumnFps = 6,
    AleColumnReel = 7,
    AleColumnComments = 8,
    AleColumnKnStart = 9,
    AleColumnKnEnd = 10,
    AleColumnCamroll = 11,
    AleColumnLabroll = 12,
    AleColumnScene = 13,
    AleColumnTake = 14,
    AleColumnProject = 15,
    AleColumnDuration = 16,
    AleColumnAscSop = 17,
    AleColumnAscSat = 18,
};

template <typename T>
class ImportALE : public ImportBase {
public:
    ImportALE();
    ~ImportALE() override;

    // Resets the list, the column map and the properties.
    void Clear();
    bool LoadFile(const QString& path, bool split) override;
    bool ParseString(const QString& text, bool split);

    bool ParseGlobalHeadingLine(const QString& line);
    void SetGlobalProperty(AleGlobalProperty type, const QString& value);
    using ImportBase::SetFramerate;
    // The FPS property: "25", "29.97", "23.976" (23.97 counts as 23.976).
    void SetFramerate(const QString& value);
    static AleGlobalProperty GetGlobalPropertyType(const QString& key);

    bool ParseColumnHeadings(const QString& line);
    static AleColumnType GetColumnTypeByName(const QString& heading);
    void SetTypeOfColumn(std::int32_t index, AleColumnType type);
    AleColumnType GetTypeOfColumn(std::int32_t index);

    // One data row; a row that is not a clip is left out with a message
    // naming its line.
    bool ParseDataLine(const QString& line, bool split);

    QString GetTape() const { return mTape; }
    AleFilmFormat GetFilmFormat() const { return mFilmFormat; }

    NodeList<T> mNodes;

private:
    std::map<std::int32_t, AleColumnType> mColumnTypes;
    QString mTape;
    QString mFieldDelimiter;
    QString mVideoFormat;
    QString mAudioFormat;
    std::int64_t mRecordPosition = 0;
    AleFilmFormat mFilmFormat = AleFilmNone;
    // The file's line being parsed (from 1), for the messages.
    std::int32_t mLineNumber = 0;
};

extern template class ImportALE<ClipParameterNode>;

}  // namespace bc
