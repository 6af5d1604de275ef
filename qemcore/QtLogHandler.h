// Routes Qt's own diagnostic output (qDebug, qWarning, the warnings of the Qt
// libraries) into QemCore::Log, says a fatal one on standard error too, and
// collects user messages in lists for later display.
#pragma once

#include "qemcore/Message.h"

#include <QString>
#include <QVector>

namespace QemCore {

class QtLogHandler {
public:
    // Installs HandleLog as Qt's process-wide message handler. The program
    // constructs one before its application object. Destroying it does not
    // reinstall the previous handler.
    QtLogHandler();
    ~QtLogHandler() = default;
    QtLogHandler(const QtLogHandler&) = delete;
    QtLogHandler& operator=(const QtLogHandler&) = delete;

    // Logs one Qt message: warnings at level 2, critical messages at 1, fatal
    // messages at 0, every other type (debug, info) at 7; the Qt message type
    // is the code and "Qt message" the module. Keeps no state, callable from
    // any thread. The installed handler ends the program after a fatal
    // message: the last three warnings and critical messages of Qt (the
    // reason, as a rule) and the fatal message go to standard error too,
    // and the program exits with status 1 instead of Qt's abort.
    static void HandleLog(int type, const char* text);
    // A fatal error that ends the program: logged at level 0 (with log),
    // and each line of the text on standard error behind the program's
    // name, where the user who started it looks. Ends nothing itself.
    static void ReportFatal(const char* text, bool log = true);
};

using MessageList = QVector<Message>;

// Appends Message(type, caption, text) at the end of the list; the Qt form
// converts both texts to UTF-8 first.
void AddMessage(MessageList& list, const char* text, const char* caption, int type);
void AddMessage(MessageList& list, const QString& text, const QString& caption, int type);

}  // namespace QemCore
