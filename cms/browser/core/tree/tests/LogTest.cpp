/*
 * Writes lines through the content core's log while a QemLog::Capture is in scope and compares the
 * captured entries with the expected ones. One test goes through Write with a numeric level, the
 * other through WriteP2P with a level text. Each table row opens its own capture, so entries of
 * earlier rows are not counted.
 */
#include "cms/browser/core/tree/Log.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cms::Log;

TEST(Log, LevelsMapOntoTheLibraryLevelsAndOthersAreDropped)
{
    struct Case {
        int level;
        int libraryLevel;  // -1: nothing written
    };
    // Levels 0 and 1 move up by one and 2 to 5 by two, so library level 3 never comes out: 1 gives
    // 2, but 2 gives 4.
    const Case cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 5}, {4, 6}, {5, 7}, {6, -1}, {-1, -1}, {1000, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        QemLog::Capture capture;
        Log::Write(QStringLiteral("a line \u00e9"), QStringLiteral("NODE"), c.level);
        const std::vector<QemLog::Entry> entries = capture.Entries();
        if (c.libraryLevel < 0) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, c.libraryLevel);
        EXPECT_EQ(entries[0].code, 0);
        EXPECT_EQ(entries[0].module, "libbrowser : NODE");
        EXPECT_EQ(entries[0].text, "a line \xc3\xa9");
        EXPECT_EQ(entries[0].function, "cms::Log::WriteImpl");
        EXPECT_NE(entries[0].time, 0);  // stamped by the library
    }
}

TEST(Log, PeerNetworkLevelTexts)
{
    struct Case {
        std::string levelText;
        int libraryLevel;
    };
    // The match is exact: "E" gives 2, while "e" and the empty text fall to 5. Unlike an unknown
    // number in Write, an unknown text still writes its line.
    const Case cases[] = {{"Error", 2}, {"E", 2}, {"Critical", 1}, {"", 5}, {"Warning", 5}, {"e", 5}, {"Info", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levelText);
        QemLog::Capture capture;
        Log::WriteP2P(c.levelText, "peer says hello");
        const std::vector<QemLog::Entry> entries = capture.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, c.libraryLevel);
        EXPECT_EQ(entries[0].module, "libbrowser : P2P");
        EXPECT_EQ(entries[0].text, "peer says hello");
    }
}

}  // namespace
