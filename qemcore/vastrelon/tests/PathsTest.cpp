#include "qemcore/vastrelon/Paths.h"

#include <gtest/gtest.h>

namespace {

TEST(VastrelonPaths, GenericForm)
{
    struct Case {
        std::string in;
        bool trailing;
        std::string out;
    } cases[] = {
        {"\\\\server\\share\\a", false, "\\\\server/share/a"}, // network prefix kept
        {"\\\\server\\share\\a", true, "\\\\server/share/a/"},
        {"C:\\clips\\a.mxf", false, "C:/clips/a.mxf"},
        {"\\single\\lead", false, "/single/lead"},
        {"/already/generic/", true, "/already/generic/"},
        {"mixed\\and/forms", true, "mixed/and/forms/"},
        {"", true, ""}, // an empty path stays empty
        {"\\\\", false, "\\\\"},
        {"\\\\\\", false, "\\\\/"},
    };
    for (const Case& c : cases) {
        std::string path = c.in;
        EXPECT_EQ(vastrelon::normalizePath(path, c.trailing), c.out) << c.in;
        EXPECT_EQ(path, c.out) << "in place: " << c.in;
        EXPECT_EQ(vastrelon::normalizedPath(c.in, c.trailing), c.out) << c.in;
    }
}

TEST(VastrelonPaths, NativeForm)
{
    struct Case {
        std::string in;
        bool trailing;
        std::string out;
    } cases[] = {
        {"//server/share/a", false, "\\\\server\\share\\a"}, // no exception for a leading pair
        {"C:/clips", true, "C:\\clips\\"},
        {"C:/clips/", true, "C:\\clips\\"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        std::string path = c.in;
        EXPECT_EQ(vastrelon::toNativePath(path, c.trailing), c.out) << c.in;
        EXPECT_EQ(path, c.out);
        EXPECT_EQ(vastrelon::nativePath(c.in, c.trailing), c.out);
    }
}

} // namespace
