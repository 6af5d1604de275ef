// The viewer's OpenGL tests share one application object on the virtual X
// display their launcher starts (platform "xcb", Mesa); every test runs in a
// process of its own.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
