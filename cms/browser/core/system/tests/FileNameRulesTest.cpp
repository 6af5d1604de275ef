// File-name rules of image sequences, media kinds, Interplay paths, the
// "SysInfo:" lines and the path-mapping status texts.
#include "cms/browser/core/config/FileNameRules.h"
#include "cms/browser/core/system/CMSystem.h"
#include "cms/browser/core/system/DataPaths.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The function rewrites its argument in place and also returns the result, so each case compares
// both. The placeholder is looked for from the end: with 5, "a%02d/b%03d.dpx" becomes
// "a%02d/b005.dpx" and the earlier one stays as text.
TEST(FileNameRules, ApplyFrameNumber)
{
    // Two rows pin the padding. The sign counts towards the width, so -5 in a field of four gives
    // "-005". A width written without a leading zero still pads with zeros, so "%2d" with 3 gives
    // "03" where printf would give a space, and the doubled percent sign before it stays doubled.
    struct Case {
        const char* pattern;
        qint64 number;
        const char* expected;
    } cases[] = {
        {"clip_%04d.dpx", 7, "clip_0007.dpx"},
        {"clip_%d.dpx", 7, "clip_7.dpx"},
        {"a%02d/b%03d.dpx", 5, "a%02d/b005.dpx"},  // only the last placeholder
        {"clip_%03d.dpx", 12345, "clip_12345.dpx"}, // a longer number is not cut
        {"clip_%04d.dpx", -5, "clip_-005.dpx"},     // as printf pads
        {"clip.dpx", 7, "clip.dpx"},
        {"clip_%D.dpx", 7, "clip_%D.dpx"},          // case-sensitive
        {"50%%_%2d", 3, "50%%_03"},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, because the call below changes it.
        QString text = QString::fromLatin1(c.pattern);
        EXPECT_EQ(cms::ApplyFrameNumber(text, c.number), QString::fromLatin1(c.expected)) << c.pattern;
        EXPECT_EQ(text, QString::fromLatin1(c.expected)) << c.pattern;
    }
}

// The width comes from the file name, so its size has to be limited before a string is built from
// it.
TEST(FileNameRules, FrameNumberFieldWidthIsBounded)
{
    // A huge field pads to the widest field, not to a gigabyte of zeros.
    for (const char* pattern : {"f%999999999d", "f%99999999999999999999999d"}) {
        // The first width fits an int, while the second is more than 64 bits can hold. Both have
        // to end at the same limit, so a width that overflows while it is read may not fall back
        // to zero or to no padding.
        QString text = QString::fromLatin1(pattern);
        cms::ApplyFrameNumber(text, 1);
        // One less than the limit in zeros plus the digit 1 makes exactly kMaxFrameNumberWidth
        // digits after the "f".
        EXPECT_EQ(text, QLatin1Char('f') + QString(cms::kMaxFrameNumberWidth - 1, QLatin1Char('0')) + QLatin1Char('1'));
    }
}

// In a printf-style format "%%" stands for one literal percent sign. Doubling the signs outside
// the frame placeholder therefore keeps them as plain text when the path is used as a format.
TEST(FileNameRules, EscapeOutsideFramePattern)
{
    // In "/a%/b_%d_%x.dpx" only "%d" survives: the sign in the folder name is doubled, and so is
    // the one before "x", since "%x" is no frame placeholder. A lone sign at the end is doubled
    // too, and empty input stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"50%_clip_%04d.dpx", "50%%_clip_%04d.dpx"},
        {"shot_%02d/frame.dpx", "shot_%%02d/frame.dpx"},  // placeholder in a folder name
        {"/a%/b_%d_%x.dpx", "/a%%/b_%d_%%x.dpx"},
        {"100%", "100%%"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cms::EscapeOutsideFramePattern(QString::fromLatin1(c.first)), QString::fromLatin1(c.second))
            << c.first;
}

// The digits in the file name turn into a placeholder of the same width, and their value goes to
// the second argument: "0001" has four digits, so it becomes "%04d" with first = 1. Keeping the
// width lets ApplyFrameNumber restore the same name from that number.
TEST(FileNameRules, MakeFramePattern)
{
    // Nine digits is the most a placeholder takes over, and nine digits always fit a 32-bit int.
    // From 1234567890123 the leading 1234 therefore stays in the name and 567890123 becomes the
    // number. In the last row the path stays unchanged although first is written as 0, so a
    // changed first does not prove that a pattern was made.
    struct Case {
        QString path;
        QString expected;
        int first;  // -1: not written
    } cases[] = {
        {"/media/take.0001.dpx", "/media/take.%04d.dpx", 1},
        {"take12_final.dpx", "take%02d_final.dpx", 12},
        {"/m/shot1234567890123.dpx", "/m/shot1234%09d.dpx", 567890123},  // 13 digits: the last nine
        {"take.dpx", "take.dpx", -1},
        {"/media/10/take.dpx", "/media/10/take.dpx", -1},   // digits of a folder stay
        {"/media/take_%04d.dpx", "/media/take_%04d.dpx", -1}, // already a pattern
        {"/media/", "/media/", -1},
        {"/7.dpx", "/%01d.dpx", 7},  // slash at position 0: no folder part
        {QString::fromUtf8("take\u0661\u0662.dpx"), QString::fromUtf8("take\u0661\u0662.dpx"), 0},  // other script
    };
    for (const Case& c : cases) {
        // The preset -1 makes it visible whether the call wrote to the argument.
        int first = -1;
        EXPECT_EQ(cms::MakeFramePattern(c.path, first), c.expected) << c.path.toStdString();
        EXPECT_EQ(first, c.first) << c.path.toStdString();
    }
}

// A sequence candidate has an extension that is neither audio nor video nor in the set passed by
// the caller. Extensions are compared without regard to case, on both sides.
TEST(FileNameRules, MediaKindsAndSequenceCandidates)
{
    const QSet<QString> none;
    EXPECT_TRUE(cms::IsSequenceCandidate(QStringLiteral("a.DPX"), none));
    EXPECT_FALSE(cms::IsSequenceCandidate(QStringLiteral("a.wav"), none));
    EXPECT_FALSE(cms::IsSequenceCandidate(QStringLiteral("a.MXF"), none));
    // The dot belongs to the folder, so the file has no extension and cannot be a candidate.
    EXPECT_FALSE(cms::IsSequenceCandidate(QStringLiteral("folder.v2/file"), none));
    // The set holds extensions to leave out. "DPX" in it also rules out "a.dpx".
    EXPECT_FALSE(cms::IsSequenceCandidate(QStringLiteral("a.dpx"), {QStringLiteral("DPX")}));
    EXPECT_TRUE(cms::IsAudioFile(QStringLiteral("/x/Voice.AIFF")));
    EXPECT_TRUE(cms::IsVideoFile(QStringLiteral("clip.Metadata")));
    // Only the text after the last dot counts, so "mxf" in the middle of a name does not make a
    // video.
    EXPECT_FALSE(cms::IsVideoFile(QStringLiteral("clip.mxf.txt")));
    // Candidate check and MakeFramePattern combined: the still image becomes a pattern, while the
    // movie on the next line keeps its digits because its extension is a video one.
    EXPECT_EQ(cms::ToSequencePattern(QStringLiteral("/s/f_0009.tif"), none), QStringLiteral("/s/f_%04d.tif"));
    EXPECT_EQ(cms::ToSequencePattern(QStringLiteral("/s/f_0009.mov"), none), QStringLiteral("/s/f_0009.mov"));
    EXPECT_EQ(cms::GetFileName(QStringLiteral("/a/b.c")), QStringLiteral("b.c"));
    EXPECT_EQ(cms::GetFileName(QStringLiteral("b.c")), QStringLiteral("b.c"));
    EXPECT_EQ(cms::GetFileExtension(QStringLiteral("/a.b/c")), QString());
    EXPECT_EQ(cms::GetFileExtension(QStringLiteral("/a/c.tar.gz")), QStringLiteral("gz"));
}

// The drive name is what stands between the prefix "INTERPLAY:/" and the next slash, with the
// prefix matched in either case.
TEST(FileNameRules, InterplayPaths)
{
    EXPECT_EQ(cms::GetInterplayDriveName(QStringLiteral("interplay:/wg1/projects")), QStringLiteral("wg1"));
    // The second slash ends the name at once, so the drive name is empty.
    EXPECT_EQ(cms::GetInterplayDriveName(QStringLiteral("INTERPLAY://wg1")), QString());
    EXPECT_EQ(cms::GetInterplayDriveName(QStringLiteral("INTERPLAY:")), QString());
    EXPECT_EQ(cms::GetInterplayDriveName(QStringLiteral("/wg1/projects")), QString());
    EXPECT_TRUE(cms::IsInterplayPath(QStringLiteral("Interplay:/wg1")));
    // The slash after the colon is part of the prefix; without it the path does not count as an
    // Interplay path.
    EXPECT_FALSE(cms::IsInterplayPath(QStringLiteral("INTERPLAY:wg1")));
    EXPECT_EQ(cms::InterplayPathPrefix(true), QStringLiteral("INTERPLAY:/"));
}

// The text is built from a sentence for loading or saving and a detail chosen by the code, while
// the last argument reports whether the code is an error.
TEST(FileNameRules, PathMappingStatusTexts)
{
    // Code 0 is plain success with no text. Code 4 is a success that still carries a message, so a
    // caller has to go by the flag and not by whether the text is empty. Codes 2 and 3 share one
    // text, and 9 shows the fallback to an internal error.
    struct Case {
        int code;
        bool saving;
        bool error;
        const char* text;
    } cases[] = {
        {0, false, false, ""},
        {4, false, false, "Loading the path mapping configuration was successful! Path mapping configuration file does not exist."},
        {2, false, true, "Failed to load the path mapping configuration. The file could not be opened for reading!"},
        {3, false, true, "Failed to load the path mapping configuration. The file could not be opened for reading!"},
        {5, false, true, "Failed to load the path mapping configuration. The file is not valid XML!"},
        {6, true, true, "Failed to save the path mapping configuration. The file's content is invalid!"},
        {4, true, false, "Saving the path mapping configuration was successful! Path mapping configuration file does not exist."},
        {9, false, true, "Failed to load the path mapping configuration. An internal error occured!"},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
        // fails the check.
        bool error = !c.error;
        EXPECT_EQ(cms::PathMappingStatusText(c.code, c.saving, false, error), QString::fromLatin1(c.text)) << c.code;
        EXPECT_EQ(error, c.error) << c.code;
        // Without a translation installed the translated text is the same.
        EXPECT_EQ(cms::PathMappingStatusText(c.code, c.saving, true, error), QString::fromLatin1(c.text)) << c.code;
    }
}

// The lines are compared as a whole list, which fixes their order as well as their wording.
TEST(SystemInfo, LinesInTheirOrder)
{
    CMSystem::SystemInfo info;
    info.userName = QStringLiteral("editor");
    // Only this right is set; the service right keeps its default, which the second line shows as
    // false.
    info.adminRights = true;
    info.architecture = QStringLiteral("x86_64");
    info.processorName = QStringLiteral("Some CPU");
    info.processorCount = 12;
    // The largest unsigned 32-bit value: formatted as a signed number it would come out as -1.
    info.physicalMemoryKiB = 4294967295u;
    // Addresses are written as twelve hex digits padded with zeros, so 0x1 appears as
    // 0x000000000001.
    info.macAddresses = {0x001A2B3C4D5Eull, 0x1ull};
    info.osDescription = QStringLiteral("Linux 6");
    const QStringList expected = {
        "SysInfo: user=editor",
        "SysInfo: service-rights=false, admin-rights=true",
        "SysInfo: arch=x86_64",
        "SysInfo: cpu=Some CPU",
        "SysInfo: cores=12",
        "SysInfo: mem=4294967295",
        "SysInfo: mac= 0x001a2b3c4d5e 0x000000000001",
        "SysInfo: OS=Linux 6",
    };
    EXPECT_EQ(CMSystem::SystemInfoLines(info), expected);
    info.macAddresses.clear();
    // A space goes before each address, not after "mac=", so an empty list leaves no trailing
    // space. The line itself stays, which keeps the OS line at index 7.
    EXPECT_EQ(CMSystem::SystemInfoLines(info).at(6), QStringLiteral("SysInfo: mac="));
}

// Runs against the real machine, so it checks the prefixes and the number of lines rather than
// their values. The two environment variables move the data paths into a temporary folder.
TEST(SystemInfo, LoggedLinesAndDataPaths)
{
    // Declared before the variables that point into it: locals are destroyed in reverse order, so
    // the folder outlives them.
    qemtest::TempDir dir;
    qemtest::ScopedEnv common("QEM_COMMON_APPDATA", dir.Path() + "/common");
    qemtest::ScopedEnv user("QEM_USER_APPDATA", dir.Path() + "/user");
    const QString root = QString::fromStdString(dir.Path());

    QemLog::Capture capture;
    CMSystem::LogSystemInfo();
    std::vector<std::string> lines;
    // The capture may hold other messages as well, so only the "SysInfo: " lines are kept.
    for (const std::string& text : capture.CoreTexts())
        if (text.find("SysInfo: ") != std::string::npos)
            lines.push_back(text);
    // A fatal check, because the next lines index the first and the eighth entry.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_NE(lines[0].find("SysInfo: user="), std::string::npos);
    EXPECT_NE(lines[7].find("SysInfo: OS="), std::string::npos);
    // No service configuration file: no service rights.
    EXPECT_FALSE(CMSystem::ServiceRights());
    EXPECT_GE(CMSystem::ProcessorCount(), 1);

    // The browser's own data lies in the user folder, while the network settings and the path
    // mapping lie in the common one.
    EXPECT_EQ(cms::GetBrowserCoreDataPath(), root + "/user/QEM/Quildo/BrowserCore.data");
    EXPECT_EQ(cms::GetNetworkSettingsPath(), root + "/common/QEM/Quildo/IP.conf");
    EXPECT_EQ(cms::GetMappingConfigurationPath(), root + "/common/QEM/Quildo/MappingConfiguration.xml");
    // Either base folder is accepted, but the folder returned has to exist after the call.
    const QString debug = cms::GetDebugFolder();
    EXPECT_TRUE(debug == root + "/common/QEM/Quildo/debug/" || debug == root + "/user/QEM/Quildo/debug/");
    EXPECT_TRUE(QDir(debug).exists());

    EXPECT_FALSE(cms::IsWritableByUser(root + "/missing"));
    const QString file = root + "/file";
    ASSERT_TRUE(qemtest::WriteFile(file.toStdString(), "x"));
    EXPECT_TRUE(cms::IsWritableByUser(file));
    // Leaves the owner read permission only, so the same file that was writable above must now be
    // refused.
    QFile::setPermissions(file, QFileDevice::ReadOwner);
    if (geteuid() != 0) {  // the superuser may write any file
        EXPECT_FALSE(cms::IsWritableByUser(file));
    }
}

}  // namespace
