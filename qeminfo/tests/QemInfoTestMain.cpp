// The qeminfo tests run with one application object for the whole program
// (the dialog needs it); the platform is "offscreen" (set by the test
// launcher). Message boxes are recorded by the tests, never shown.
#include <QApplication>

#include <gtest/gtest.h>

// Qt's offscreen platform and fontconfig keep objects until the process
// ends; the leak checker of sanitizer builds must not count them.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:libfontconfig.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QObject::QObject\n";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
