/*
 * Follows Qt messages through QtLogHandler into the log, where each arrives with a mapped level
 * and with its Qt message type as the code. Handling a fatal message is tested twice: by a direct
 * call that returns, and in a child process that really exits. The last test covers the two forms
 * of AddMessage, which append to a message list.
 */
#include "qemcore/QtLogHandler.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <QtGlobal>

namespace {

TEST(QtLogHandler, QtMessagesReachTheLogWithTheirLevels)
{
    QemLog::Capture capture;
    QemCore::QtLogHandler handler;
    qDebug("debug text");
    qInfo("info text");
    qWarning("warning text");
    qCritical("critical text");
    // HandleLog logs a fatal message and returns when called directly; the checks below depend on
    // that.
    QemCore::QtLogHandler::HandleLog(QtFatalMsg, "fatal text");  // qFatal would end the test

    struct Expected {
        const char* text;
        int level;
        int code;
    };
    // Levels fall as severity rises, and debug and info share level 7. The code can't be derived
    // from the level: Qt numbers QtInfoMsg 4, after QtFatalMsg with 3.
    const Expected expected[] = {
        {"debug text", 7, QtDebugMsg},      {"info text", 7, QtInfoMsg},  {"warning text", 2, QtWarningMsg},
        {"critical text", 1, QtCriticalMsg}, {"fatal text", 0, QtFatalMsg},
    };
    const auto entries = capture.Entries();
    // This has to be an assertion, because the loop runs to the number of entries and would read
    // past the table if there were more.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(entries[i].text, expected[i].text);
        EXPECT_EQ(entries[i].level, expected[i].level);
        EXPECT_EQ(entries[i].code, expected[i].code);
        EXPECT_EQ(entries[i].module, "Qt message");
        EXPECT_EQ(entries[i].file, "vrel/qemcore/QtLogHandler");
        EXPECT_EQ(entries[i].function, "QemCore::QtLogHandler::HandleLog");
    }
}

// A fatal message ends the program with status 1, not Qt's abort, and says
// on standard error what Qt said before it (the reason, as a rule) and the
// message itself.
TEST(QtLogHandler, AFatalMessageEndsTheProgramWithItsReasonOnStandardError)
{
    // The statement runs in a child process, so the exit doesn't end the test program. The pattern
    // is searched in the child's standard error and requires the warning before the fatal text,
    // with room for a prefix ahead of each.
    EXPECT_EXIT(
        {
            QemCore::QtLogHandler handler;
            qWarning("could not connect to display :99");
            qFatal("no Qt platform plugin could be initialized");
        },
        testing::ExitedWithCode(1), ": could not connect to display :99\n.*: no Qt platform plugin could be initialized\n");
}

TEST(QtLogHandler, AddMessageAppendsInBothForms)
{
    QemCore::MessageList list;
    QemCore::AddMessage(list, "text", "caption", 2);
    // Text outside ASCII exposes a wrong encoding: it must compare equal to the UTF-8 bytes it was
    // made from.
    QemCore::AddMessage(list, QString::fromUtf8("gr\xc3\xbc\xc3\x9f"), QString("Titel"), 7);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].GetText(), "text");
    EXPECT_EQ(list[0].GetCaption(), "caption");
    EXPECT_STREQ(list[0].GetTypeName(), "Warning");
    EXPECT_EQ(list[1].GetText(), "gr\xc3\xbc\xc3\x9f");
    EXPECT_EQ(list[1].GetCaption(), "Titel");
    EXPECT_EQ(list[1].GetType(), 7);
    // Type 7 is kept as the number given, but its name comes out as the general "Message", whereas
    // type 2 gives "Warning".
    EXPECT_STREQ(list[1].GetTypeName(), "Message");
}

}  // namespace
