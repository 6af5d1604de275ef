#include "broadcast/view/ViewApp.h"

#include "broadcast/lib/preview/AudioPeaks.h"
#include "broadcast/view/ViewChannelInfo.h"
#include "broadcast/view/ViewClientInterface.h"
#include "broadcast/view/ViewStreamManager.h"
#include "gui/Messagebox.h"
#include "gui/OstrelStyle.h"
#include "omek/formats/OmekFormats.h"
#include "omek/io/OmekFileFormat.h"
#include "qemcore/Message.h"
#include "qemcore/QtLogHandler.h"

#include <QGLFormat>
#include <QMessageBox>

#include <cstdlib>
#include <memory>
#include <new>

namespace bc {

std::function<bool()>& ViewApp::HasOpenGl()
{
    static std::function<bool()> check = []() { return QGLFormat::hasOpenGL(); };
    return check;
}

std::function<void(int)>& ViewApp::Exit()
{
    static std::function<void(int)> exit = [](int status) { std::exit(status); };
    return exit;
}

ViewApp::ViewApp(int& argc, char** argv) : QApplication(argc, argv)
{
    qRegisterMetaType<QStringList>("QStringList");
    qRegisterMetaType<QemCore::MessageDialogHelper>("QemCore::MessageDialogHelper");
    qRegisterMetaType<QemCore::AudioPeaks>("QemCore::AudioPeaks");
    qRegisterMetaType<std::shared_ptr<ViewChannelInfo>>("boost::shared_ptr< ViewChannelInfo >");
    qRegisterMetaType<std::shared_ptr<ViewClientInterface>>("boost::shared_ptr< ViewClientInterface >");

    OstrelStyle* style = new (std::nothrow) OstrelStyle;
    if (!style) {
        QemCore::QtLogHandler::ReportFatal("the style cannot be made (no memory); the viewer ends");
        QMessageBox::critical(nullptr, tr("Style error"),
                              tr("Could not initialize style!\n\nSorry, your computer is in bad shape."),
                              QMessageBox::Ok);
        Exit()(1);
        return;
    }
    setStyle(style);
    setQuitOnLastWindowClosed(true);
    connect(this, &QCoreApplication::aboutToQuit, this, &ViewApp::SlotQuit);

    if (!HasOpenGl()()) {
        QemCore::QtLogHandler::ReportFatal("this display has no OpenGL; the viewer ends");
        QemGui::Messagebox::Critical(activeWindow(), tr("System requirement issue"),
                                     tr("This system has no OpenGL support!! Program will terminate now!"),
                                     QemGui::Messagebox::Ok);
        Exit()(-1);
        return;
    }
    // Qt 5 GL widgets paint with the OpenGL engine always; nothing to choose.
    OmekFormats::RegisterAll();
    OmekFileFormat::InitAll();
}

ViewApp::~ViewApp()
{
    ViewStreamManager::Instance().Shutdown();
}

void ViewApp::SlotQuit() {}

}  // namespace bc
