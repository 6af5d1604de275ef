// The preview tests: a Qt core application carries the posted results and
// the media library's formats are registered once.
#include "omek/formats/OmekFormats.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    OmekFormats::RegisterAll();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
