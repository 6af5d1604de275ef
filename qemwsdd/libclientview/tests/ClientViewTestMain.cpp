// The view tests need one application object for the whole program; the
// platform is "offscreen" (set by the test launcher).
#include <QApplication>

#include <gtest/gtest.h>

// Qt's offscreen platform keeps its screen objects until the process ends;
// the leak checker of sanitizer builds must not count them.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QObject::QObject\n";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
