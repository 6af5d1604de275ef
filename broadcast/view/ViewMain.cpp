#include "broadcast/view/ViewMain.h"

#include "broadcast/lib/preview/DecoderThread.h"
#include "broadcast/view/ViewApp.h"
#include "broadcast/view/ViewChannelInfo.h"
#include "broadcast/view/ViewLogFile.h"
#include "broadcast/view/ViewWindow.h"
#include "platform/qemlog/OmekLog.h"
#include "platform/qemlog/QemLog.h"
#include "qemconfig/libqemconfig/LocalInterface.h"
#include "qemcore/QtLogHandler.h"
#include "qemwsdd/libclientmodel/ClientWebServiceRepository.h"
#include "qemwsdd/qemwsdd/WSDDClient.h"

#include <QPixmap>
#include <QSplashScreen>

#include <cstring>
#include <memory>

static void InitViewResources()
{
    Q_INIT_RESOURCE(view);
}

namespace bc {

namespace {

const char kModule[] = "WSDDClient";
const std::uint16_t kMulticastPort = 3702;
const unsigned kThreadStartMs = 2000;

void LogClient(const std::string& text)
{
    QemCore::Log(QemCore::LogImportant, 0, kModule, text.c_str(), __FILE__, __LINE__, "startWSDDClient");
}

}  // namespace

QemWsdd::WSDDClient* startWSDDClient()
{
    QString address;
    QString mask;
    if (!QemConfig::GetLocalInterface(address, mask, true))
        address = QStringLiteral("127.0.0.1");
    const std::string ip = address.toStdString();
    LogClient("Starting WSDD client with ip " + ip);

    auto* client = new QemWsdd::WSDDClient(ip, 0, kMulticastPort);
    std::shared_ptr<QemWsdd::IWSDDClientObserver> observer(new QemWsdd::ClientWebServiceRepository(client));
    client->AddObserver(observer);
    client->Start();
    if (client->WaitForThreadRunning(kThreadStartMs))
        return client;
    LogClient("Starting WSDD client with ip failed." + ip);
    if (client->HasError()) {
        LogClient("Error WSDD Client." + client->GetErrorString());
        delete client;
        return nullptr;
    }
    return client;
}

int viewMain(int argc, char** argv)
{
    QemCore::QtLogHandler qtLogHandler;
    GlobalOmekLog.SetServerVersion(kViewVersion);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "-justinitshm", 12) == 0)
            return 0;

    // The all-users log folder, or the user's own where that cannot be
    // written (said once, in the log and on standard error).
    // (QEM_VIEW_LOG_LEVEL asks for more: up to 7 for the traces.)
    startViewLogWhereWritable(QStringLiteral("OSTREL_View"), viewLogThresholdFromEnvironment());
    QemWsdd::WSDDClient* client = startWSDDClient();

    int result = 0;
    {
        ViewApp app(argc, argv);
        InitViewResources();
        auto* splash = new QSplashScreen(QPixmap(QStringLiteral(":/pics/About.png")),
                                         Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint |
                                             Qt::X11BypassWindowManagerHint);
        splash->show();
        splash->showMessage(QString(), Qt::AlignLeft | Qt::AlignBottom, Qt::white);
        app.processEvents();

        auto* window = new ViewWindow(nullptr, splash);
        window->show();
        window->activateWindow();
        result = app.exec();
        delete client;
        client = nullptr;
    }
    // Channels let go end their decoders, and the threads of channels closed
    // while their connect hung, on threads of their own: they have their
    // moment to end before the process goes.
    ViewChannelInfo::WaitForEndingThreads(3000);
    DecoderThread::WaitForRetirements(3000);
    return result;
}

}  // namespace bc
