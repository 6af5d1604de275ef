// The viewer program's tests on the virtual X display of their launcher
// (platform "xcb", Mesa); every test runs in a process of its own and makes
// the application object bc::ViewApp itself.


#include <gtest/gtest.h>

#include <dlfcn.h>

// Mesa and the platform's D-Bus connection keep a few blocks of their own
// until the process ends. Mesa's driver is unloaded before the leak checker
// of sanitizer builds looks, which then cannot tell whose blocks they are:
// the driver stays loaded (below) so that the checker can name Mesa's blocks
// and leave them out.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libglapi.so\n"
           "leak:libLLVM\n"
           "leak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    ::testing::InitGoogleTest(&argc, argv);
    // Each test makes the viewer's application object itself.
    return RUN_ALL_TESTS();
}
