// The program entry and the dialog (offscreen): the command line, the
// report path in a writable and a write-protected current folder, the
// buttons, the report opened through the desktop's opener, the playlist
// extraction, and the program itself run from the command line.
#include "qeminfo/QemInfoDialog.h"
#include "qeminfo/qeminfo.h"
#include "qeminfo/tests/QemInfoTestSupport.h"

#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/common/TestSupport.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the test in a fresh current folder and goes back afterwards.
class CurrentFolder {
public:
    // Members are built in declaration order, so mDir already exists when the body makes it
    // current, and mOld has by then recorded the folder to return to.
    CurrentFolder() : mOld(fs::current_path()) { fs::current_path(mDir.Path()); }
    // The body runs before the members are destroyed, so the process has left the temporary folder
    // by the time mDir's destructor runs.
    ~CurrentFolder() { fs::current_path(mOld); }
    const qemtest::TempDir& Dir() const { return mDir; }

private:
    qemtest::TempDir mDir;
    fs::path mOld;
};

// ASSERT_NE returns from this helper only. If the id belongs to no push button, the failure is
// recorded with the id and the calling test carries on without the click.
void Click(QemInfoDialog& dialog, int id)
{
    auto* button = qobject_cast<QPushButton*>(dialog.Control(id));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

// The variable is read afresh on each call and must be set, since a std::string cannot be built
// from a null pointer. The trailing slash lets callers append a file name directly or cut the
// folder off by its length.
std::string LogFolder()
{
    return std::string(std::getenv("QEM_USER_APPDATA")) + "/QEM/Moravent/log/qeminfo/";
}

// Used with regex_match, which must cover the whole string, so a name with a folder in front
// fails. That is how a bare name is told from a full path. It checks the shape of the digits, not
// their ranges.
const std::regex kReportName("qeminfo_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.txt");

TEST(QemInfoDialog, ControlsAndInitialisation)
{
    // The folder must be current before the dialog is built, because the path control already
    // holds the chosen report path right after construction.
    CurrentFolder folder;
    qeminfotest::Context context;
    QemInfoDialog dialog(context.get());
    EXPECT_EQ(dialog.windowTitle().toStdString(), "QEM Video Card Info");
    const struct {
        int id;
        const char* text;
    } buttons[] = {
        {1057, "Save"},     {1058, "Editor"},          {1062, "PCI Scan"},        {1064, "PCI Info"},
        {1063, "PCI Dump"}, {1069, "Moravent"},        {1065, "Moravent Playlist"}, {1060, "Driver"},
        {1061, "DebugInfo"}, {1070, "Moravent Driver"}, {1068, "Moravent Server"},
    };
    for (const auto& b : buttons)
        EXPECT_EQ(dialog.ControlText(b.id), b.text) << b.id;
    EXPECT_EQ(dialog.ControlText(QEMINFO_ID_VERSION), "6.0.0.0");
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with". The same prefix check is used for paths and reports further down.
    EXPECT_EQ(dialog.ControlText(QEMINFO_ID_OUTPUT).rfind("\nWelcome to the QEM PCI Videocard Information Program\n", 0),
              0u);
    // A writable current folder takes the report under its bare name, and
    // the probe file is gone again.
    const std::string path = dialog.ControlText(QEMINFO_ID_PATH);
    EXPECT_TRUE(std::regex_match(path, kReportName)) << path;
    EXPECT_TRUE(fs::is_empty(folder.Dir().Path()));

    // The system menu's close ends the dialog; unknown commands do nothing.
    EXPECT_EQ(qeminfo_dialog_proc(&dialog, QEMINFO_COMMAND, 9999), 0);
    EXPECT_EQ(qeminfo_dialog_proc(&dialog, 77, 0), 0);
    EXPECT_EQ(qeminfo_dialog_proc(&dialog, QEMINFO_CLOSE, 0), 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(QemInfoDialog, WriteProtectedCurrentFolder)
{
    CurrentFolder folder;
    // Read and execute without write: the folder can still be entered and listed, but no file can
    // be created in it. This has to happen before the dialog is built and picks its path.
    fs::permissions(folder.Dir().Path(), fs::perms::owner_read | fs::perms::owner_exec);
    if (FILE* probe = std::fopen("probe", "w")) {
        // The administrator writes anywhere: a removed folder takes no file
        // from anybody.
        std::fclose(probe);
        fs::permissions(folder.Dir().Path(), fs::perms::owner_all);
        // The process keeps the deleted folder as its current one, so creating a file there fails
        // even for the administrator. Either branch thus leaves the dialog a current folder that
        // takes no file.
        fs::remove_all(folder.Dir().Path());
    }
    qeminfotest::Context context;
    QemInfoDialog dialog(context.get());
    const std::string path = dialog.ControlText(QEMINFO_ID_PATH);
    // This must be an ASSERT: substr below throws when the path is shorter than the log folder's
    // name, so the test has to stop here if the prefix is wrong.
    ASSERT_EQ(path.rfind(LogFolder(), 0), 0u) << path;
    EXPECT_TRUE(std::regex_match(path.substr(LogFolder().size()), kReportName)) << path;
    EXPECT_TRUE(fs::is_directory(LogFolder()));
    // Puts a writable folder back at the same path for the cleanup, whether it was removed or only
    // protected. create_directories leaves an existing folder as it is.
    fs::create_directories(folder.Dir().Path());
    fs::permissions(folder.Dir().Path(), fs::perms::owner_all);
}

TEST(QemInfoDialog, DriverAndDebugInfo)
{
    CurrentFolder folder;
    qemtest::ScopedBoard board(qeminfotest::BoardsProfile(2));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    QemInfoDialog dialog(context.get());
    Click(dialog, QEMINFO_ID_DRIVER);
    // The collected text carries CR LF while the output control shows the same lines with LF
    // alone, so the two expectations differ only in their line ends.
    EXPECT_EQ(context.Common(), "QEMDriver0:\r\nstatus of 0\r\nQEMDriver1:\r\nstatus of 1\r\n");
    EXPECT_EQ(dialog.ControlText(QEMINFO_ID_OUTPUT), "QEMDriver0:\nstatus of 0\nQEMDriver1:\nstatus of 1\n");
    // DebugInfo shows everything collected since the start.
    ASSERT_TRUE(qemboard::SimBoard::AppendDebugText("QEMDriver1", "\nnew line"));
    Click(dialog, QEMINFO_ID_DEBUGINFO);
    // The status answers from the Driver click are absent here, while the boards' earlier text is
    // kept. The appended text starts with a line feed, which ends "hello" and comes out as CR LF
    // before "new line".
    EXPECT_EQ(context.Common(), "QEMDriver0:\r\nboard 0 says\r\nhello\r\n"
                                "QEMDriver1:\r\nboard 1 says\r\nhello\r\nnew line\r\n");
    EXPECT_TRUE(context.Boxes().empty());
    // The simulated board counts open handles, so 0 shows that both clicks closed what they opened
    // on the two boards.
    EXPECT_EQ(qemboard::SimBoard::Counters().openHandles, 0);
}

TEST(QemInfoDialog, ButtonsWithoutABoard)
{
    CurrentFolder folder;
    qemtest::ScopedBoard board(qeminfotest::BoardsProfile(0));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    QemInfoDialog dialog(context.get());
    for (int id : {QEMINFO_ID_DRIVER, QEMINFO_ID_DEBUGINFO}) {
        // Clearing before each click makes the count of 1 below belong to this button alone. The
        // output must be empty too, so the first click also has to remove the welcome text.
        context.ClearBoxes();
        Click(dialog, id);
        EXPECT_EQ(dialog.ControlText(QEMINFO_ID_OUTPUT), "") << id;
        ASSERT_EQ(context.Boxes().size(), 1u) << id;
        EXPECT_EQ(context.Boxes()[0].text, "Could not open QEM Driver");
    }
    const struct {
        int id;
        const char* shown;
    } views[] = {
        {QEMINFO_ID_PCISCAN, "PCI Device Tree\n"},
        {QEMINFO_ID_PCIINFO, "PCI Device List \n"},
        {QEMINFO_ID_PCIDUMP, "PCI Device List \n"},
        // No program of the product family runs (the media-library views
        // are tested with the ring logs), and no log holds a playlist.
        {QEMINFO_ID_MORAVENT, ""},
        {QEMINFO_ID_PLAYLIST, ""},
    };
    // The order matters for the last two views: they are expected to show nothing straight after a
    // view that left text, so the empty result proves that a click replaces the old output.
    for (const auto& v : views) {
        Click(dialog, v.id);
        EXPECT_EQ(dialog.ControlText(QEMINFO_ID_OUTPUT), v.shown) << v.id;
    }
}

TEST(QemInfoDialog, BoardOpenedForALogViewIsClosedAgain)
{
    CurrentFolder folder;
    qemtest::ScopedBoard board(qeminfotest::BoardsProfile(1));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    QemInfoDialog dialog(context.get());
    for (int id : {QEMINFO_ID_MORAVENTDRIVER, QEMINFO_ID_PCISCAN, QEMINFO_ID_PCIDUMP}) {
        Click(dialog, id);
        // Checked from both sides after every click: the simulated board must count no open
        // handle, and the context must not keep a stale pointer to a closed one.
        EXPECT_EQ(qemboard::SimBoard::Counters().openHandles, 0) << id;
        EXPECT_EQ(context->driver_handle, nullptr) << id;
    }
}

TEST(QemInfoDialog, SaveAndEditor)
{
    CurrentFolder folder;
    qemtest::ScopedBoard board(qeminfotest::BoardsProfile(1));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    qeminfotest::Context context;
    QemInfoDialog dialog(context.get());
    // Save writes into the current folder under the name the path shows.
    Click(dialog, QEMINFO_ID_SAVE);
    const std::string name = dialog.ControlText(QEMINFO_ID_PATH);
    const std::string saved = qemtest::ReadFile(folder.Dir().File(name));
    EXPECT_EQ(saved.rfind("QEMINFO Information File\r\n", 0), 0u);

    // The path is read with at most 259 characters.
    const std::string prefix = folder.Dir().File("");
    // Fills the path up to exactly 259 characters. With a prefix of 20 characters, for example,
    // 239 times 'n' follow. The prefix has to be shorter than 259 for the subtraction to hold.
    const std::string cut = prefix + std::string(259 - prefix.size(), 'n');
    // The added suffix begins at character 260, so a file named exactly like cut exists only if
    // the suffix was dropped when the path was read.
    dialog.SetControlText(QEMINFO_ID_PATH, (cut + "-ignored").c_str());
    Click(dialog, QEMINFO_ID_SAVE);
    EXPECT_TRUE(fs::exists(cut));

    // Editor writes the report and hands it to the desktop's opener; a
    // stand-in opener records what it got.
    fs::create_directory(folder.Dir().File("bin"));
    // The script writes its argument to opened.tmp and then renames it to opened within the same
    // folder. The wait below therefore cannot see the file before its content is complete.
    const std::string opener = folder.Dir().File("bin/xdg-open");
    ASSERT_TRUE(qemtest::WriteFile(opener, "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                                           "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n"));
    fs::permissions(opener, fs::perms::owner_all);
    // The bin folder comes first so that its xdg-open is found before an installed one. The system
    // folders stay in the list because the script itself calls dirname and mv.
    qemtest::ScopedEnv path("PATH", folder.Dir().File("bin") + ":/usr/bin:/bin");
    // The blank in the name checks that the path reaches the opener as one argument: the script
    // records only its first, so a split path would come out shortened.
    const std::string report = folder.Dir().File("edited report.txt");
    dialog.SetControlText(QEMINFO_ID_PATH, report.c_str());
    Click(dialog, QEMINFO_ID_EDITOR);
    // The opener is a separate process and may finish after the click has returned, so its result
    // has to be waited for.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return fs::exists(folder.Dir().File("bin/opened")); }));
    EXPECT_EQ(qemtest::ReadFile(folder.Dir().File("bin/opened")), report);
    EXPECT_EQ(qemtest::ReadFile(report).rfind("QEMINFO Information File\r\n", 0), 0u);

    // A report that cannot be written is not opened.
    fs::remove(folder.Dir().File("bin/opened"));
    // The parent folders do not exist, so the report cannot be created. The mark of the earlier
    // opening was removed just above, so finding it again would mean a new opening.
    dialog.SetControlText(QEMINFO_ID_PATH, folder.Dir().File("no/such/folder/r.txt").c_str());
    context.ClearBoxes();
    Click(dialog, QEMINFO_ID_EDITOR);
    ASSERT_EQ(context.Boxes().size(), 1u);
    EXPECT_EQ(context.Boxes()[0].caption, "QEM info");
    EXPECT_FALSE(fs::exists(folder.Dir().File("bin/opened")));
}

// The playlist extraction over dumped log lines: 40 columns of record
// header, then the record's text.
std::string Extract(qeminfotest::Context& context, const std::string& logs)
{
    std::FILE* file = std::tmpfile();
    std::fwrite(logs.data(), 1, logs.size(), file);
    // Besides going back to the start, the rewind is required between writing and reading on the
    // same stream.
    std::rewind(file);
    // The cases share one context, so the output of the case before must be cleared or it would
    // show up in this one. The extraction leaves the file open, and the caller closes it.
    qeminfo_clear_output(context.get(), 0);
    qeminfo_extract_playlist(context.get(), file);
    std::fclose(file);
    return context.Output();
}

std::string LogLine(const std::string& text)
{
    // Example: "plain text" becomes 40 header characters, 10 of text and the line feed, so the
    // text starts at index 40.
    return std::string(40, 'h') + text + "\n";
}

TEST(QemInfoDialog, PlaylistExtraction)
{
    qeminfotest::Context context;
    // The marker line is itself part of the playlist: its quoted text is read first and therefore
    // shown last, which is why the expected lists below end with "++clip one".
    const std::string start = LogLine("load \"++clip one\"");
    struct Case {
        const char* what;
        std::string logs;
        std::string shown;
    };
    std::string many = start;
    for (int i = 0; i < 70; ++i)
        many += LogLine("play \"entry " + std::to_string(i) + "\"");
    std::string expectMany;
    // The marker line takes one of the 64 places, which leaves 63 for the entries 0 to 62. Entries
    // 63 to 69 are not read, and the list is shown backwards from 62.
    for (int i = 62; i >= 0; --i)
        expectMany += "entry " + std::to_string(i) + "\n";
    expectMany += "++clip one\n";
    // With the 40 header characters this makes a line of 5000. Of the 1023 kept, 40 are header, so
    // 983 are shown. The rest of the line must not turn up as an entry of its own.
    const std::string longText(4960, 'w');
    // In the marker case the marker sits at index 10, inside the header, and so does not start the
    // list. The library names are different: OmekClient is found inside the header too, at index
    // 5, and its line is still left out. The stop line ends the reading and is not shown itself.
    const Case cases[] = {
        {"no start marker", LogLine("play \"one\"") + LogLine("play \"two\""), ""},
        {"lines before the marker are skipped", LogLine("play \"before\"") + start + LogLine("play \"after\""),
         "after\n++clip one\n"},
        {"the marker after column 40 only", std::string(10, 'h') + "\"++early" + std::string(40, 'h') + "\n" +
                                                LogLine("play \"x\""),
         ""},
        {"\"** starts too", LogLine("cue \"**list\"") + LogLine("play \"x\""), "x\n**list\n"},
        {"over 64 lines: the first 64 read, last first", many, expectMany},
        {"the #COMMAND stop", start + LogLine("play \"kept\"") + LogLine("run \"#COMMAND stop\"") +
                                  LogLine("play \"never\""),
         "kept\n++clip one\n"},
        {"library lines are left out", start + LogLine("OmekIo::Open \"file\"") +
                                           std::string(5, 'h') + "OmekClient::Send" + std::string(30, 'h') +
                                           "\"text\"\n" + LogLine("play \"kept\""),
         "kept\n++clip one\n"},
        {"short lines are skipped", start + "play \"short\"\n" + LogLine("play \"kept\""), "kept\n++clip one\n"},
        {"no quote: from column 40", start + LogLine("plain text"), "plain text\n++clip one\n"},
        {"a CR LF line end", start + std::string(40, 'h') + "play \"crlf\"\r\n", "crlf\n++clip one\n"},
        {"a 5000-character line keeps 1023", start + LogLine(longText) + LogLine("play \"next\""),
         "next\n" + longText.substr(0, 983) + "\n++clip one\n"},
        {"no line end at the end", start + std::string(40, 'h') + "play \"last\"", "last\n++clip one\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Extract(context, c.logs), c.shown) << c.what;
}

TEST(QemInfoProgram, CommandLine)
{
    qemtest::ScopedBoard board(qeminfotest::BoardsProfile(1));
    ASSERT_TRUE(board.Loaded()) << board.Error();
    // The reports are expected in the log folder whatever folder the argument names, so this
    // current folder must still be empty after all cases.
    CurrentFolder folder;
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int result;
        bool dialog;
        const char* written;  // file in the log folder, or null
    };
    // Two arguments or more write a report instead of opening the dialog. Only the file-name part
    // of the second counts, cut after the last backslash or slash: "/tmp/elsewhere/unix.txt" gives
    // "unix.txt". A help switch in first place wins over the report.
    const Case cases[] = {
        {"no argument opens the dialog", {}, 0, true, nullptr},
        {"one argument opens the dialog", {"-x"}, 0, true, nullptr},
        {"a second argument with blanks", {"x", "C:\\Some Folder\\my report.txt"}, 0, false, "my report.txt"},
        {"a slash path", {"x", "/tmp/elsewhere/unix.txt"}, 0, false, "unix.txt"},
        {"more than seven tokens", {"a", "seven.txt", "c", "d", "e", "f", "g", "h", "i"}, 0, false, "seven.txt"},
        {"help", {"--help"}, 0, false, nullptr},
        {"help before a report", {"-h", "report.txt"}, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage{"qeminfo"};
        storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        // Pointers are taken only after storage has its final size. Growing the vector later could
        // move the strings and leave argv pointing at freed memory.
        for (std::string& s : storage)
            argv.push_back(s.data());
        // argv ends with a null pointer as for a real main, while the count passed below comes
        // from storage and leaves it out.
        argv.push_back(nullptr);
        qeminfo_context context;
        bool dialog = false;
        qeminfo_set_message_box_hook([](const char*, const char*) {});
        // The callback stands in for the dialog: it only notes that it was called with this very
        // context, so no window is opened and the flag shows which way the command line went.
        const int result = qeminfo_main(&context, static_cast<int>(storage.size()), argv.data(),
                                        [&](qeminfo_context* c) { dialog = c == &context; });
        qeminfo_set_message_box_hook(nullptr);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(dialog, c.dialog) << c.what;
        EXPECT_EQ(context.output, nullptr) << c.what << ": freed at the end";
        if (c.written) {
            const std::string report = qemtest::ReadFile(LogFolder() + c.written);
            EXPECT_EQ(report.rfind("QEMINFO Information File\r\n", 0), 0u) << c.what;
            // Removed at once so that a report left over from this case cannot satisfy a later
            // check.
            fs::remove(LogFolder() + c.written);
        }
    }
    EXPECT_TRUE(fs::is_empty(folder.Dir().Path()));
}

TEST(QemInfoProgram, RunsFromTheCommandLine)
{
    qemtest::TempDir dir;
    ASSERT_TRUE(qemtest::WriteFile(dir.File("profile"), qeminfotest::BoardsProfile(2)));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program runs as its own process and gets the two simulated boards through this profile
    // file. The variables are set in a copy of the environment, so this process keeps its own.
    environment.insert("QEM_BOARD_PROFILE", QString::fromStdString(dir.File("profile")));
    environment.insert("QEM_USER_APPDATA", QString::fromStdString(dir.File("appdata")));
    // The report must list this variable by name with *** as its value, and the value itself must
    // appear nowhere in the report.
    environment.insert("QEMINFO_TEST_SECRET", "do-not-show");
    environment.remove("DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    program.setProcessEnvironment(environment);
    // The folders in the argument do not exist below the log folder and are dropped: only "report
    // one.txt" is used, blank included.
    program.start(QString::fromUtf8(QEMINFO_PROGRAM), {"collect", "a folder/with blanks/report one.txt"});
    ASSERT_TRUE(program.waitForFinished(30000));
    // An exit code means something only after a normal exit, so a crash is ruled out before the
    // code is compared.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // Success: exit code 0 and the path of the report on standard output.
    EXPECT_EQ(program.exitCode(), 0);
    const std::string path = dir.File("appdata/QEM/Moravent/log/qeminfo/report one.txt");
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), path + "\n");
    const std::string report = qemtest::ReadFile(path);
    EXPECT_NE(qeminfotest::HeadingAt(report, "OmekSvc Dump"), std::string::npos);
    EXPECT_NE(report.find("QEMDriver1:\r\nboard 1 says\r\nhello\r\n"), std::string::npos);
    EXPECT_NE(report.find("QEMINFO_TEST_SECRET=***\r\n"), std::string::npos);
    EXPECT_EQ(report.find("do-not-show"), std::string::npos);
}

// The program without a display: the help text and a report work, the
// dialog says what to do instead of aborting, and a report that cannot be
// written ends with 1.
TEST(QemInfoProgram, CommandLineWithoutADisplay)
{
    qemtest::TempDir dir;
    struct Case {
        const char* what;
        QStringList arguments;
        const char* appdata;  // below dir
        int exitCode;
        const char* out;  // a part of standard output ("" : nothing)
        const char* err;  // a part of standard error ("" : nothing)
    };
    const Case cases[] = {
        {"--help", {"--help"}, "appdata", 0, "Usage: qeminfo\n", ""},
        {"-h", {"-h"}, "appdata", 0, "qeminfo report <file name>", ""},
        {"no argument: no dialog without a display", {}, "appdata", 1, "", "the dialog needs a display"},
        // No file-name part: the report's path is the log folder itself.
        {"a report that cannot be written", {"report", "folder/"}, "appdata", 1, "", "Could not create file!"},
    };
    for (const Case& c : cases) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QEM_USER_APPDATA", QString::fromStdString(dir.File(c.appdata)));
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(QString::fromStdString(dir.Path()));
        program.start(QString::fromUtf8(QEMINFO_PROGRAM), c.arguments);
        ASSERT_TRUE(program.waitForFinished(30000)) << c.what;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(program.exitCode(), c.exitCode) << c.what;
        const std::string out = program.readAllStandardOutput().toStdString();
        const std::string err = program.readAllStandardError().toStdString();
        // An empty expectation needs its own branch, because find("") succeeds on any text and
        // would not notice unwanted output.
        if (*c.out)
            EXPECT_NE(out.find(c.out), std::string::npos) << c.what << ": " << out;
        else
            EXPECT_EQ(out, "") << c.what;
        if (*c.err)
            EXPECT_NE(err.find(c.err), std::string::npos) << c.what << ": " << err;
    }
}

}  // namespace
