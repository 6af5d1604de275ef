/*
 * Hosts the viewer's window and turns user and discovery events into changes of the channel set,
 * held by the ViewChannelManager singleton, and of the current preset, held by ViewConfigHandler.
 * Discovered services come in through the connection panel's signals and dropped records through
 * dropEvent; both are reduced to an engine address and handed to the manager. In channel mode 1,
 * an accepted drop or a closed tile copies the manager's addresses back into the preset. Service
 * and log mode live in application properties, so the title is rebuilt after each change. Log
 * gathering runs an outside program synchronously and judges it by the archive it leaves.
 */
#include "broadcast/view/ViewWindow.h"

#include "broadcast/view/ViewAboutDialog.h"
#include "broadcast/view/ViewChannelInfo.h"
#include "broadcast/view/ViewChannelManager.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/ViewFolders.h"
#include "broadcast/view/ViewGLWidget.h"
#include "broadcast/view/ViewGLWidgetItem.h"
#include "broadcast/view/ViewManagementWidget.h"
#include "broadcast/view/ViewStreamManager.h"
#include "broadcast/view/ViewerLog.h"
#include "gui/BaseStyle.h"
#include "gui/Messagebox.h"
#include "gui/WidgetFunctions.h"
#include "qemcore/vastrelon/Utilities.h"
#include "qemwsdd/libclientmodel/ConnectionController.h"
#include "qemwsdd/libclientmodel/ConnectionModel.h"
#include "qemwsdd/libclientview/WsddConnectionView.h"
#include "qemwsdd/libclientview/WsddConnectionWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDomDocument>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSplashScreen>
#include <QTimer>
#include <QVBoxLayout>

#ifndef QEM_VIEW_DEV_STYLESHEET
// A build that defines this must give a string literal, since ReloadStyleSheet wraps it in
// QStringLiteral.
#define QEM_VIEW_DEV_STYLESHEET ""
#endif

namespace bc {

namespace {

// Counted from the window's construction, not from the moment it is shown.
const int kSplashMs = 3000;

// Returns a reference into the handler's configuration, so an assignment through it changes the
// live preset at once.
ViewPreset& Preset()
{
    return ViewConfigHandler::Instance().GetConfig().mPreset;
}

// Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair to a
// scope covers the early return in dropEvent as well.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Discovery and drops both form their address here. SlotServiceAdded compares addresses by exact
// text, so a change of format must still match the entries already in a preset's list.
QString EngineAddress(const QemWsdd::WebServiceInfo& service)
{
    return makeChannelEngineAddress(service.GetFirstXAddress(), service.GetChannelNumber());
}

}  // namespace

// The order matters in places: the two properties are set before Title() reads them, and the
// connection panel is configured before its signals are connected, so nothing it emits during that
// setup reaches the slots here.
ViewWindow::ViewWindow(QWidget* parent, QSplashScreen* splash) : QMainWindow(parent), mSplash(splash)
{
    ViewChannelManager::Instance();
    qApp->setProperty("debug", false);
    qApp->setProperty("log", false);
    setWindowTitle(Title());
    // close() also destroys the window, so it has to be allocated with new and no pointer to it
    // may be used after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::ClickFocus);
    setContentsMargins(0, 0, 0, 0);
    // Both states are set so that F11, which flips only the full-screen bit, drops back to a
    // maximized window.
    setWindowState(windowState() | Qt::WindowMaximized | Qt::WindowFullScreen);
    setMinimumSize(1024, 768);
    // The two states are a window manager's to grant; without one (a bare X
    // server) the window takes the screen's size itself.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());

    QemWsdd::ConnectionModel* model = QemWsdd::ConnectionController::Instance().GetModel();
    model->SetEnabledTypes({QemWsdd::WebServiceInfo::CHANNEL});
    model->SetShownTypes({QemWsdd::WebServiceInfo::CHANNEL});

    mConnectionWidget = new QemWsdd::WsddConnectionWidget(this);
    mConnectionWidget->GetView()->SetContextMenuEnabled(false);
    mConnectionWidget->SetConnectionModel(model);
    mConnectionWidget->GetGroupingCheckBox()->setChecked(false);
    mConnectionWidget->SlotFilterChanged();
    connect(mConnectionWidget, &QemWsdd::WsddConnectionWidget::SignalServiceAdded, this,
            &ViewWindow::SlotServiceAdded);
    connect(mConnectionWidget, &QemWsdd::WsddConnectionWidget::SignalServiceRemoved, this,
            &ViewWindow::SlotServiceRemoved);
    connect(mConnectionWidget, &QemGui::PinContainerWidget::SignalFold, this,
            &ViewWindow::SlotConnectionWidgetFolded);
    connect(mConnectionWidget, &QemGui::PinContainerWidget::SignalPin, this,
            &ViewWindow::SlotConnectionWidgetPinned);
    connect(&ViewConfigHandler::Instance(), &ViewConfigHandler::SignalPresetChanged, this,
            &ViewWindow::SlotUpdateGuiValues);

    mManagement = new ViewManagementWidget(tr("Management"), this);
    connect(mManagement, &ViewManagementWidget::SignalExit, this, &QWidget::close);

    mScrollArea = new ViewScrollArea(this);
    mDisplay.reset(new ViewGLWidget(mScrollArea, ViewStreamManager::Instance().GetShareWidget()));
    mScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mScrollArea->setAutoFillBackground(true);
    mScrollArea->setBackgroundRole(QPalette::Base);
    // From here the scroll area would delete the display as its child although mDisplay holds it
    // too; the destructor undoes this.
    mScrollArea->setWidget(mDisplay.get());
    connect(mDisplay.get(), &ViewGLWidget::SignalChangeSliderValue, this, &ViewWindow::SlotWheelZoom);

    auto* black = new QWidget(this);
    black->setObjectName(QStringLiteral("ViewBlackWindow"));
    auto* blackLayout = new QVBoxLayout(black);
    blackLayout->setContentsMargins(0, 0, 0, 0);
    blackLayout->setSpacing(0);
    blackLayout->addWidget(mScrollArea);

    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(0, BaseStyle::GetMetric(7), 0, BaseStyle::GetMetric(7));
    columns->setSpacing(0);
    columns->addWidget(mManagement, 0);
    // The only column with a stretch factor: all spare width goes to the display, while the side
    // panels keep the width they ask for.
    columns->addWidget(black, 1);
    columns->addWidget(mConnectionWidget, 0);
    connect(mManagement, &ViewManagementWidget::SignalDoGLLayout, this, &ViewWindow::SlotDoGLLayout);

    setCentralWidget(central);
    setAcceptDrops(true);
    setObjectName(QStringLiteral("ViewWindow"));
    // With this as the context object, the call is dropped if the window is destroyed before the
    // time is up.
    QTimer::singleShot(kSplashMs, this, &ViewWindow::SlotDeleteSplash);
}

ViewWindow::~ViewWindow()
{
    // The scroll area owns the display as its widget; take it back so that
    // the shared pointer is its only owner.
    if (mScrollArea && mDisplay)
        mScrollArea->takeWidget();
    // The display has no parent any more, so this deletes it while the other child widgets still
    // exist; those go later, in the base class destructor.
    mDisplay.reset();
}

QString ViewWindow::Title()
{
    QString title = tr("OSTREL View");
    if (qApp->property("debug").toBool())
        title += tr(" - Service mode");
    if (qApp->property("log").toBool())
        title += tr(" - Log");
    return title;
}

// The window owns the splash screen. The field is cleared before the delete, so a resize arriving
// meanwhile finds no splash, and a second call does nothing.
void ViewWindow::SlotDeleteSplash()
{
    if (!mSplash)
        return;
    QSplashScreen* splash = mSplash;
    mSplash = nullptr;
    delete splash;
}

void ViewWindow::resizeEvent(QResizeEvent* event)
{
    // Keeps the splash centred by shifting it by the distance between the two centres. With a
    // window spanning 0 to 1919 and a splash from 100 to 499, the centres are 959 and 299, so the
    // splash moves right by 660.
    if (mSplash) {
        const QRect window = geometry();
        const QRect splash = mSplash->geometry();
        const QPoint centre((window.left() + window.right()) / 2, (window.top() + window.bottom()) / 2);
        const QPoint own((splash.left() + splash.right()) / 2, (splash.top() + splash.bottom()) / 2);
        mSplash->move(mSplash->pos() + centre - own);
    }
    QMainWindow::resizeEvent(event);
}

void ViewWindow::SlotDoGLLayout()
{
    if (mDisplay)
        mDisplay->DoLayout();
}

// Pushes the preset's fold and pin state into the panel. Both flags are copied first because the
// signals emitted here come back to the two slots below, which write the same preset; a write on
// the way could otherwise change a flag before it is used.
void ViewWindow::SlotUpdateGuiValues()
{
    const ViewPreset& preset = Preset();
    const bool folded = preset.mWsddFolded;
    const bool pinned = preset.mWsddPinned;
    mConnectionWidget->GetFoldButton()->setChecked(folded);
    emit mConnectionWidget->SignalFold(folded);
    mConnectionWidget->GetPinButton()->setChecked(pinned);
    mConnectionWidget->SlotPinned();
    emit mConnectionWidget->SignalPin(pinned);
}

// Also reached from SlotUpdateGuiValues, where it only stores back the value just read.
void ViewWindow::SlotConnectionWidgetFolded(bool folded)
{
    Preset().mWsddFolded = folded;
}

void ViewWindow::SlotConnectionWidgetPinned(bool pinned)
{
    Preset().mWsddPinned = pinned;
}

// Turns a signed step count into single slider steps: 3 runs the first loop three times, -2 the
// second one twice, and 0 neither.
void ViewWindow::SlotWheelZoom(int steps)
{
    for (int k = 0; k < steps; ++k)
        mManagement->SlotIncrementSliderValue();
    for (int k = 0; k > steps; --k)
        mManagement->SlotDecrementSliderValue();
}

void ViewWindow::SlotServiceAdded(const QemWsdd::WebServiceInfo& service)
{
    const QString address = EngineAddress(service);
    ViewChannelManager& manager = ViewChannelManager::Instance();
    const ViewPreset& preset = Preset();
    if (preset.mChannelMode == 1) {
        // A copy, so the loop keeps its range even if adding a channel should lead to the preset's
        // list being rewritten.
        const QStringList list = preset.mChannelList;
        for (const QString& entry : list)
            if (entry == address)
                manager.Add(address);
        return;
    }
    // Checked before adding: with a limit of 4 the fourth service still gets in at size 3 and the
    // fifth is passed over. A limit of 0 adds none.
    if (manager.GetChannels().size() < preset.mMaxAutoChannels)
        manager.Add(address);
}

void ViewWindow::SlotServiceRemoved(const QemWsdd::WebServiceInfo& /*service*/)
{
    // Channels stay when their service goes; F5, a preset change or a closed
    // tile removes them.
}

void ViewWindow::mousePressEvent(QMouseEvent* event)
{
    if (mDisplay && Preset().mChannelMode == 1 && event->button() == Qt::LeftButton) {
        // The event is in window coordinates. The display moves inside the scroll area, so mapFrom
        // also accounts for the scroll position before the tile is looked up.
        const QPointF point = mDisplay->mapFrom(this, event->pos());
        const ViewGLWidget::ItemPtr item = mDisplay->GetItemAt(point);
        if (item && item->CloseButtonContains(point)) {
            ViewChannelManager& manager = ViewChannelManager::Instance();
            manager.Remove(item->GetChannelInfo());
            // The list must follow the removal; an address left in it would bring the channel back
            // the next time its service is discovered.
            Preset().mChannelList = manager.GetChannelAddresses();
            return;
        }
    }
    QMainWindow::mousePressEvent(event);
}

// Every drag is accepted whatever it carries; mode and content are checked only in dropEvent.
void ViewWindow::dragEnterEvent(QDragEnterEvent* event)
{
    event->acceptProposedAction();
}

bool ViewWindow::ReadDroppedService(const QMimeData* data, QemWsdd::WebServiceInfo& service)
{
    if (!data || !data->hasFormat(QStringLiteral("text/xml")))
        return false;
    QDomDocument document;
    if (!document.setContent(data->data(QStringLiteral("text/xml"))))
        return false;
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("webserviceinfo"))
        return false;
    // Fills the caller's object before the address is checked, so service may be changed even when
    // the result is false.
    service.ReadXml(root);
    return !service.GetFirstXAddress().isEmpty();
}

void ViewWindow::dropEvent(QDropEvent* event)
{
    if (Preset().mChannelMode == 0)
        return;
    WaitCursor wait;
    QemWsdd::WebServiceInfo service;
    if (!ReadDroppedService(event->mimeData(), service)) {
        // Only service records become channels; anything else would make a
        // channel without a server.
        VIEW_LOG(QemCore::LogNotice, "ViewWindow::dropEvent", "dropped data is no service record; ignored");
        return;
    }
    ViewChannelManager& manager = ViewChannelManager::Instance();
    // The preset's list is rewritten only when the manager reports the channel as added.
    if (manager.Add(EngineAddress(service)))
        Preset().mChannelList = manager.GetChannelAddresses();
}

// The first matching branch wins, and most tests ignore extra modifiers, so the narrower
// combinations must stand first. Ctrl+Alt+Shift+A reloads the style sheet in service mode, but
// outside it falls through to the Ctrl+A branch and opens the about dialog.
void ViewWindow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool service = qApp->property("debug").toBool();

    if (ctrl && alt && key == Qt::Key_G && service) {
        GatherLogs();
    } else if (ctrl && alt && shift && key == Qt::Key_A && service) {
        ReloadStyleSheet();
    } else if (ctrl && shift && key == Qt::Key_D) {
        ToggleServiceMode();
    } else if (ctrl && shift && key == Qt::Key_L) {
        qApp->setProperty("log", !qApp->property("log").toBool());
        setWindowTitle(Title());
    } else if (ctrl && key == Qt::Key_Plus) {
        mManagement->SlotIncrementSliderValue();
    } else if (ctrl && key == Qt::Key_Minus) {
        mManagement->SlotDecrementSliderValue();
    } else if (key == Qt::Key_F5) {
        ViewChannelManager::Instance().SlotReset();
    } else if (alt && key == Qt::Key_F4) {
        close();
    } else if (key == Qt::Key_F11) {
        // The exclusive or flips the full-screen bit alone and leaves the maximized bit as it was.
        setWindowState(windowState() ^ Qt::WindowFullScreen);
    } else if (ctrl && key == Qt::Key_A) {
        ViewAboutDialog about(this);
        about.exec();
    } else if (key == Qt::Key_F10) {
        // consumed
    } else {
        QMainWindow::keyPressEvent(event);
    }
}

// Keeps configuration, application property, title and connection panel in step. The property has
// to be set before Title() is called, which reads it.
void ViewWindow::ToggleServiceMode()
{
    const bool on = !qApp->property("debug").toBool();
    ViewConfigHandler::Instance().GetConfig().mServiceMode = on;
    qApp->setProperty("debug", on);
    setWindowTitle(Title());
    mConnectionWidget->SetDebugMode(on);
}

void ViewWindow::ReloadStyleSheet()
{
    QFile file(QStringLiteral(QEM_VIEW_DEV_STYLESHEET));
    QString sheet;
    if (!file.fileName().isEmpty() && file.open(QIODevice::ReadOnly))
        sheet = QString::fromLatin1(file.readAll());
    // When there is no path or the file cannot be opened, sheet is still empty, and setting it
    // removes the current application style sheet.
    qApp->setStyleSheet(sheet);
}

QString ViewWindow::LogArchiveName(const QString& chosen, const QDateTime& now)
{
    QString name = chosen;
    name.remove(QStringLiteral(".zip"), Qt::CaseInsensitive);
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One pass is not enough for longer runs: "a////b" becomes "a//b" first and "a/b" on the
    // second pass.
    while (name.contains(QStringLiteral("//")))
        name.replace(QStringLiteral("//"), QStringLiteral("/"));
    return name + now.toString(QStringLiteral("_yyyyMMddhhmmss")) + QStringLiteral(".zip");
}

// The tool is started without a shell, so the asterisks reach it unexpanded as patterns.
QStringList ViewWindow::LogToolArguments(const QString& folder, const QString& fileName)
{
    return QStringList{QStringLiteral("--dump"),
                       QStringLiteral("OstrelLog*"),
                       QStringLiteral("ViewLog*"),
                       QStringLiteral("OmekLog*"),
                       QStringLiteral("OstrelServerLog*"),
                       QStringLiteral("TarvexLog*"),
                       QStringLiteral("OstrelControlLog*"),
                       QStringLiteral("QuildoAgentLog1"),
                       QStringLiteral("ZuzuroVerLog1"),
                       QStringLiteral("--outdir"),
                       folder,
                       QStringLiteral("--zip"),
                       fileName};
}

// Blocks the calling thread without a time limit until the tool ends. Success means that the
// archive exists; the exit code is not looked at, so a file already there under that name would
// count as saved. The time stamp from LogArchiveName makes names differ from second to second.
ViewWindow::GatherResult ViewWindow::RunLogTool(const QString& tool, const QString& archive)
{
    // "/home/x/a.zip" splits into "/home/x/" and "a.zip". Without a slash the index is -1, which
    // gives an empty folder and the whole name as file name.
    const int slash = archive.lastIndexOf(QLatin1Char('/'));
    const QString folder = archive.left(slash + 1);
    const QString fileName = archive.mid(slash + 1);
    // Each argument is its own element of the argument vector: a name with
    // quotes or blanks stays one argument.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(tool, LogToolArguments(folder, fileName), QIODevice::ReadOnly);
    bool started = process.waitForStarted(-1);
    if (started) {
        process.closeWriteChannel();
        // Output is read and thrown away, so it neither piles up in memory nor fills the pipe and
        // stalls the tool. The loop ends when no more output can come.
        while (process.state() != QProcess::NotRunning && process.waitForReadyRead(-1))
            process.readAll();
        process.waitForFinished(-1);
    } else {
        VIEW_LOG(QemCore::LogError, "ViewWindow::GatherLogs",
                 "log tool " + tool.toStdString() + " could not be started: " + process.errorString().toStdString());
    }
    if (started && QFileInfo::exists(archive))
        return GatherSaved;
    if (started)
        VIEW_LOG(QemCore::LogError, "ViewWindow::GatherLogs", "log tool wrote no " + archive.toStdString());
    int major = 0, minor = 0;
    vastrelon::Utilities::GetWindowsVersion(major, minor);
    // Reached only after a failure. Missing rights are named as the cause only for major version
    // 6; with the initial 0 or another version the plain failure is returned.
    if (major == 6 && !vastrelon::Utilities::HasSecurityPrivilege())
        return GatherNeedsPrivilege;
    return GatherFailed;
}

void ViewWindow::GatherLogs()
{
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Save log files"),
                                                        QDir::homePath() + QStringLiteral("/OstrelViewLogs.zip"),
                                                        tr("Log file (*.zip)"), nullptr, QemGui::FileDialogOptions());
    // The name is empty when the user cancels the dialog.
    if (chosen.isEmpty())
        return;
    const QString archive = LogArchiveName(chosen, QDateTime::currentDateTime());
    switch (RunLogTool(viewLogToolPath(), archive)) {
    case GatherSaved:
        // Shows the archive's own file name, since the time stamp makes it differ from the name
        // the user chose.
        QemGui::Messagebox::Information(this, tr("Gather logs"),
                                        tr("Saved log files to ") + QLatin1Char('"') +
                                            archive.mid(archive.lastIndexOf(QLatin1Char('/')) + 1) +
                                            QStringLiteral("\"."),
                                        QemGui::Messagebox::Ok);
        break;
    case GatherNeedsPrivilege:
        QemGui::Messagebox::Warning(
            this, tr("Gather logs"),
            tr("Could not gather log files.\nPlease run the program with administrativ rights."),
            QemGui::Messagebox::Ok);
        break;
    default:
        QemGui::Messagebox::Critical(this, tr("Gather logs"), tr("Could not gather log files."),
                                     QemGui::Messagebox::Ok);
        break;
    }
}

}  // namespace bc
