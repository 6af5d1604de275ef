// The viewer's own text log: one file per run in the all-users
// application-data folder ("QEM/OSTREL_View/log/"), named base name +
// process id + creation time, with a seven-line header and lines of four
// 14-character columns (time, level name, module tag) before the text. A file
// that has reached its size limit (10 MiB) is replaced by a new one. Before a
// new file is opened the old viewer log files beyond the ten newest are
// deleted, except those of other viewer processes that are still running.
//
// viewLogHandler is the process's log handler: it turns every QemCore::Log
// call into one line of this file (levels up to the threshold given to
// startViewLog). From the start of the log on, the media library's entries
// (GlobalOmekLog: the engine client's, the decoder's, the sound device's)
// go into the same file too, with the module tag "omek", each at its own
// level: failures at Error, warnings (and entries of other types) at
// Warning, information at Info, traces at Verbose and timings at Debug, so
// that the default threshold keeps the failures and warnings and a higher
// one the rest.
#pragma once

#include "platform/qemlog/QemLog.h"

#include <QFile>
#include <QRecursiveMutex>
#include <QString>

#include <vector>

namespace bc {

// The viewer's version as it is reported and shown: 1.2.0.3.
const std::uint32_t kViewVersion = 0x1020003;
// A file is replaced once it has reached this size.
const qint64 kViewLogSizeLimit = 10LL * 1024 * 1024;
// How many old files stay before a new one is opened.
const int kViewLogFilesKept = 10;

class ViewLogFile {
public:
    // base: folder + name stem; the files are named base + "_" + process id +
    // "_" + "yyyy-MM-dd_hh-mm-ss" + ".txt".
    explicit ViewLogFile(const QString& base, qint64 sizeLimit = kViewLogSizeLimit);

    // Deletes old files, then creates a new file and writes its header;
    // false when it cannot be created.
    bool OpenNewFile();
    // Writes one line (under the lock) and replaces the file when it has
    // reached the size limit.
    void Write(const QString& text, const QString& module, int level);
    // Closes the file with "starting new log file..." and opens a new one
    // that starts with "new log file started.".
    void Replace();

    // Names the files base + "_" + process id + "_" + ... from now on (the
    // open file, if any, stays as it is).
    void SetBaseName(const QString& base);

    QRecursiveMutex& GetLock() { return mLock; }
    QString GetFileName() const { return mFile.fileName(); }
    bool IsOpen() const { return mFile.isOpen(); }
    const QString& GetBaseName() const { return mBaseName; }

private:
    void RemoveOldFiles();
    void WriteRaw(const QString& text);

    QRecursiveMutex mLock;
    QFile mFile;
    QString mBaseName;
    qint64 mSizeLimit;
};

// 0 "Fatal error" ... 7 "Debug", any other "Unknown".
QString viewLogLevelName(int level);
// The all-users application-data folder + "QEM/OSTREL_View/log/", made when
// missing (errors are swallowed; the path is returned in every case).
QString viewLogFolder();
// The user's own state folder ($XDG_STATE_HOME when it is an absolute path,
// else ~/.local/state) + "/QEM/OSTREL_View/log/", made when missing (errors
// are swallowed; the path is returned in every case).
QString viewStateLogFolder();
// Sets the threshold; the first call makes the log file and writes "Start
// logging ..." into it; true when a file was opened.
bool startViewLog(const QString& base, unsigned threshold);
// startViewLog with base viewLogFolder() + name; where no log file can be
// made in that folder (a user who may not write there), the log goes to
// viewStateLogFolder() + name instead, and one line in the log and on
// standard error says where it is. Where neither can be written, standard
// error says so. The log file's name; empty without a log file.
QString startViewLogWhereWritable(const QString& name, unsigned threshold);
// One line when logging runs and level (as unsigned) is at most the
// threshold.
void viewLog(const QString& text, const QString& module, int level);
// The log file object; null before startViewLog.
ViewLogFile* viewLogFile();

// The text of a log handler line: level name, " (code)" for errors or a
// positive code, ": ", "module - ", the text and " [file (line n), function]".
QString viewLogHandlerText(int level, int code, const char* module, const char* text, const char* file, int line,
                           const char* function);
// The process's log handler: viewLogHandlerText to viewLog with the module
// tag "qemcore".
void viewLogHandler(int level, int code, const char* module, const char* text, const char* file, int line,
                    const char* function, QemCore::LogTime time);

// The level of a media-library entry of a type: 64 (failure) Error, 32
// (warning) Warning, 128 (information) Info, 256 (trace value) Verbose,
// 512 (debug) and 4096 and 8192 (timings) Debug, any other Warning.
int viewOmekLogLevel(unsigned type);
// The text of a media-library entry's line: level name, " (type, number)",
// ": " and the text as passed.
QString viewOmekLogHandlerText(unsigned type, std::int64_t number, const char* text);
// The handler of the media library's entries: viewOmekLogHandlerText to
// viewLog with the module tag "omek" at viewOmekLogLevel. Registered for the
// process when the log starts.
void viewOmekLogHandler(unsigned type, std::int64_t number, const char* text, std::int64_t counter);

// The threshold the log starts with: QEM_VIEW_LOG_LEVEL when it is a level
// 0 to 7, else 3 (fatal errors to important notes).
unsigned viewLogThresholdFromEnvironment();

}  // namespace bc
