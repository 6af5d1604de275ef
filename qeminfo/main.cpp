// qeminfo: with two or more arguments the report is written into the log
// folder and the program ends with 1; otherwise the dialog opens.
#include "qeminfo/QemInfoDialog.h"
#include "qeminfo/qeminfo.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    static qeminfo_context context;
    // A command-line report needs no display; the dialog needs the
    // application first, so that start-up failures show as message boxes.
    std::unique_ptr<QApplication> application;
    if (argc - 1 < 2)
        application = std::make_unique<QApplication>(argc, argv);
    return qeminfo_main(&context, argc, argv, [](qeminfo_context* c) {
        QemInfoDialog dialog(c);
        dialog.exec();
    });
}
