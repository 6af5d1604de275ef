// The DOCUMENTATION button with the user's guide that the build puts beside
// the program: this test program is built into view's own folder, so that
// its program folder holds the guide exactly as view's does. The desktop's
// opener is a stand-in script that records what it was given.
#include "broadcast/view/ViewFolders.h"
#include "broadcast/view/ViewManagementWidget.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

QPushButton* DocumentationButton(bc::ViewManagementWidget& panel)
{
    for (QPushButton* button : panel.findChildren<QPushButton*>())
        if (button->text() == "DOCUMENTATION")
            return button;
    return nullptr;
}

class Documentation : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(mDir.File("bin"));
        ASSERT_TRUE(qemtest::WriteFile(mDir.File("bin/xdg-open"),
                                       "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.part\"\n"
                                       "mv \"$(dirname \"$0\")/opened.part\" \"$(dirname \"$0\")/opened\"\n"));
        fs::permissions(mDir.File("bin/xdg-open"), fs::perms::owner_all);
    }

    qemtest::TempDir mDir;
    qemtest::ScopedEnv mCommon{"QEM_COMMON_APPDATA", mDir.Path() + "/common"};
    qemtest::ScopedEnv mUser{"QEM_USER_APPDATA", mDir.Path() + "/user"};
};

TEST_F(Documentation, TheButtonOpensTheInstalledGuide)
{
    const QString path = bc::viewDocumentationPath();
    ASSERT_EQ(path.toStdString(), QEM_VIEW_FOLDER "/docs/html/index.html");
    // The page the build made from the guide's Markdown: an HTML page
    // titled with the guide's first heading (without its Markdown marks).
    ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    const std::string guide = "\n" + qemtest::ReadFile(QEM_VIEW_GUIDE);
    const std::size_t at = guide.find("\n# ");
    ASSERT_NE(at, std::string::npos) << "the guide has no heading";
    std::string heading;
    for (char c : guide.substr(at + 3, guide.find('\n', at + 1) - at - 3))
        if (c != '`' && c != '*' && c != '_')
            heading += c;
    const std::string page = qemtest::ReadFile(path.toStdString());
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u) << page;
    EXPECT_NE(page.find("<title>" + heading + "</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<h1>"), std::string::npos) << page;

    qemtest::ScopedEnv bin("PATH", mDir.File("bin") + ":/usr/bin:/bin");
    bc::ViewManagementWidget panel("Management");
    QPushButton* button = DocumentationButton(panel);
    ASSERT_NE(button, nullptr);
    // No box: the opener is started and the viewer goes on.
    QTimer watch;
    bool boxShown = false;
    QObject::connect(&watch, &QTimer::timeout, [&]() {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            boxShown = true;
            modal->done(0);
        }
    });
    watch.start(5);
    button->click();
    EXPECT_TRUE(qemtest::WaitUntil([&]() {
        QCoreApplication::processEvents();
        return fs::exists(mDir.File("bin/opened"));
    }));
    EXPECT_EQ(qemtest::ReadFile(mDir.File("bin/opened")), path.toStdString());
    EXPECT_FALSE(boxShown);
}

// Clicks DOCUMENTATION and returns the text of the box it brings up (empty
// when none came within the deadline).
QString BoxAfterClick(bc::ViewManagementWidget& panel)
{
    QString shown;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&]() {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            answer.stop();
            for (QLabel* label : modal->findChildren<QLabel*>())
                shown += label->text();
            modal->done(0);
        }
    });
    answer.start(5);
    DocumentationButton(panel)->click();
    qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return !shown.isEmpty();
    });
    return shown;
}

// An opener that is missing, or that starts and fails: the box names the
// guide's path (the user can open it by hand), the log says why.
TEST_F(Documentation, AFailedOpenerShowsTheBoxAndTheLogSaysWhy)
{
    const QString path = bc::viewDocumentationPath();
    const QString box = "Could not open " + path + ".\nFor this type of manual doesn't exist a default program or it "
                        "could not be started.";
    struct Case {
        const char* opener;  // the stand-in's script; null: none in PATH
        std::string reason;
    };
    const Case cases[] = {
        {nullptr, "the opener xdg-open could not be started: "},
        {"#!/bin/sh\nexit 3\n", "the opener xdg-open failed: a program it needs is not installed (status 3)"},
        {"#!/bin/sh\nexit 4\n", "the opener xdg-open failed: the program for the file's type failed (status 4)"},
        {"#!/bin/sh\nkill -9 $$\n", "the opener xdg-open failed: it was ended by signal 9"},
    };
    for (const Case& c : cases) {
        fs::remove_all(mDir.File("failing"));
        fs::create_directory(mDir.File("failing"));
        if (c.opener) {
            ASSERT_TRUE(qemtest::WriteFile(mDir.File("failing/xdg-open"), c.opener));
            fs::permissions(mDir.File("failing/xdg-open"), fs::perms::owner_all);
        }
        qemtest::ScopedEnv bin("PATH", mDir.File("failing"));
        QemLog::Capture capture;
        bc::ViewManagementWidget panel("Management");
        const QString shown = BoxAfterClick(panel);
        EXPECT_TRUE(shown.contains(box)) << shown.toStdString();
        EXPECT_TRUE(capture.HasPart("Could not open " + path.toStdString() + ": " + c.reason))
            << c.reason << "\n" << [&] {
                   std::string all;
                   for (const std::string& text : capture.CoreTexts())
                       all += text + "\n";
                   return all;
               }();
    }
}

}  // namespace
