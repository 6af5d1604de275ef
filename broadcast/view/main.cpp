// The program view: the multi-channel monitoring viewer.
#include "broadcast/view/ViewLogFile.h"
#include "broadcast/view/ViewMain.h"
#include "platform/qemlog/QemLog.h"

// Every QemCore::Log call of the process, from any thread, reaches the
// viewer's log file from here on.
static QemCore::SetLogHandler gViewLogHandler(bc::viewLogHandler);

int main(int argc, char** argv)
{
    return bc::viewMain(argc, argv);
}
