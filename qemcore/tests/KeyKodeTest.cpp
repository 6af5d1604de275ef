/*
 * Checks how the text of a film edge code is split into its fields and turned into a frame number.
 * The first test runs a table of codes through ParseKeyKode and compares the five outputs; the
 * second pins the codes of the gauge names and the arithmetic of KeyKodeToFrames. A failed parse
 * may still have written its outputs.
 */
#include "qemcore/KeyKode.h"

#include <gtest/gtest.h>

namespace {

using namespace QemCore;

TEST(KeyKode, ParsesEdgeCodes)
{
    struct Case {
        const char* text;
        bool ok;
        const char* manufacturer;  // null: no match, the outputs stay as they were
        // May stay null in rows without a manufacturer: the check below then compares with "kept"
        // and does not read this field.
        const char* filmType = nullptr;
        int prefix = 0, count = 0, offset = 0;
    };
    const Case cases[] = {
        {"KJ 23 1234 5678+12", true, "KJ", "23", 1234, 5678, 12},
        {"KJ231234-5678+12", true, "KJ", "23", 1234, 5678, 12},
        {"EK 45 6789 0123.07", true, "EK", "45", 6789, 123, 7},
        {"KJ 23 1234 56A8+12", false, "KJ", "23", 1234, 0, 12},  // the texts are still read
        {"EK 45 6789 0123 07", false, nullptr},                   // a blank cannot separate the offset
        {"too short", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        // Start values that no row expects as a parsed result, so an output left alone differs
        // from one written as 0, like the count of "56A8".
        QString manufacturer = QStringLiteral("kept"), filmType = QStringLiteral("kept");
        int prefix = -1, count = -1, offset = -1;
        EXPECT_EQ(ParseKeyKode(QString::fromLatin1(c.text), manufacturer, filmType, prefix, count, offset), c.ok)
            << c.text;
        EXPECT_EQ(manufacturer.toStdString(), c.manufacturer ? c.manufacturer : "kept") << c.text;
        EXPECT_EQ(filmType.toStdString(), c.manufacturer ? c.filmType : "kept") << c.text;
        EXPECT_EQ(prefix, c.manufacturer ? c.prefix : -1) << c.text;
        EXPECT_EQ(count, c.manufacturer ? c.count : -1) << c.text;
        EXPECT_EQ(offset, c.manufacturer ? c.offset : -1) << c.text;
    }
}

TEST(KeyKode, GaugesAndFrames)
{
    EXPECT_EQ(KeyKodeFilmFormat(QStringLiteral("35mm4p")), 1);
    EXPECT_EQ(KeyKodeFilmFormat(QStringLiteral("35mm3p")), 2);
    EXPECT_EQ(KeyKodeFilmFormat(QStringLiteral("16mm")), 3);
    EXPECT_EQ(KeyKodeFilmFormat(QStringLiteral("35mm4a")), 4);
    EXPECT_EQ(KeyKodeFilmFormat(QStringLiteral("35mm3a")), 5);
    // The names are case-sensitive; an unknown or empty one gives 0.
    EXPECT_EQ(KeyKodeFilmFormat(QStringLiteral("35MM4P")), 0);
    EXPECT_EQ(KeyKodeFilmFormat(QString()), 0);

    const QString code = QStringLiteral("KJ 23 1234 5678+12");
    // Format 1 has 16 frames to a count, 5678 x 16 + 12 = 90860; format 3 has 20, 5678 x 20 + 12 =
    // 113572. Format 0 counts like format 1.
    EXPECT_EQ(KeyKodeToFrames(code, 1), 90860);
    EXPECT_EQ(KeyKodeToFrames(code, 3), 113572);
    EXPECT_EQ(KeyKodeToFrames(code, 0), 90860);
    EXPECT_EQ(KeyKodeToFrames(QStringLiteral("KJ 23 1234 56A8+12"), 1), -1);
    EXPECT_EQ(KeyKodeToFrames(QStringLiteral(""), 1), -1);
}

}  // namespace
