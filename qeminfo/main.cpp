// qeminfo: with two or more arguments the report is written into the log
// folder, its path printed, and the program ends; "--help" prints the
// command line's help text; otherwise the dialog opens.
#include "qeminfo/QemInfoDialog.h"
#include "qeminfo/qeminfo.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Whether Qt has a display to open the dialog on: without one the
// application object would end the program with an abort.
bool DisplayNamed()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    static qeminfo_context context;
    // The help text and a command-line report need no display; the dialog
    // needs the application first, so that start-up failures show as
    // message boxes.
    std::unique_ptr<QApplication> application;
    if (!qeminfo_help_requested(argc, argv) && argc - 1 < 2) {
        if (!DisplayNamed()) {
            std::fputs("qeminfo: the dialog needs a display (DISPLAY is not set); \"qeminfo report <file name>\" "
                       "writes the report without one (see qeminfo --help)\n",
                       stderr);
            return 1;
        }
        application = std::make_unique<QApplication>(argc, argv);
    }
    return qeminfo_main(&context, argc, argv, [](qeminfo_context* c) {
        QemInfoDialog dialog(c);
        dialog.exec();
    });
}
