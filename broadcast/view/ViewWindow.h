// bc::ViewWindow: the viewer's only top-level window. Three columns: the
// management panel, the GL multi-channel display in a vertical scroll area,
// and the connection panel of discovered services. Discovered services
// become channels by the current preset ("auto": up to its limit;
// "customized": only the preset's channels); in "customized" mode service
// records dropped on the window add channels and a tile's close button
// removes one, both rewriting the preset's channel list. The window keeps the
// title in step with the service and log modes (application properties
// "debug" and "log"), holds the keyboard commands and starts the outside
// log-gathering tool.
#pragma once

#include "qemwsdd/libclientmodel/WebServiceInfo.h"

#include <QDateTime>
#include <QMainWindow>
#include <QStringList>

#include <memory>

class QMimeData;
class QSplashScreen;

namespace QemWsdd {
class WsddConnectionWidget;
}

namespace bc {

class ViewGLWidget;
class ViewManagementWidget;
class ViewScrollArea;

class ViewWindow : public QMainWindow {
    Q_OBJECT

public:
    enum GatherResult { GatherSaved = 0, GatherNeedsPrivilege = 1, GatherFailed = 2 };

    ViewWindow(QWidget* parent, QSplashScreen* splash);
    ~ViewWindow() override;

    ViewGLWidget* GetDisplay() const { return mDisplay.get(); }
    ViewManagementWidget* GetManagementWidget() const { return mManagement; }
    QemWsdd::WsddConnectionWidget* GetConnectionWidget() const { return mConnectionWidget; }
    QSplashScreen* GetSplash() const { return mSplash; }

    // "OSTREL View", " - Service mode" and " - Log" by the two modes.
    static QString Title();
    // The archive name for a chosen name: every ".zip" (any case) removed,
    // "\" made "/", "//" made "/", then "_yyyyMMddhhmmss" and ".zip".
    static QString LogArchiveName(const QString& chosen, const QDateTime& now);
    // The log tool's argument vector for the archive's folder (ending in
    // "/") and file name.
    static QStringList LogToolArguments(const QString& folder, const QString& fileName);
    // Runs the log tool (tool: its path) for the archive and waits until it
    // closes its output; saved when it started and the archive exists.
    static GatherResult RunLogTool(const QString& tool, const QString& archive);
    // The service record in dropped data ("text/xml" with the root element
    // "webserviceinfo"); false for anything else.
    static bool ReadDroppedService(const QMimeData* data, QemWsdd::WebServiceInfo& service);

private slots:
    void SlotDeleteSplash();
    void SlotDoGLLayout();
    void SlotServiceAdded(const QemWsdd::WebServiceInfo& service);
    void SlotServiceRemoved(const QemWsdd::WebServiceInfo& service);
    void SlotUpdateGuiValues();
    void SlotConnectionWidgetPinned(bool pinned);
    void SlotConnectionWidgetFolded(bool folded);
    // The display's wheel with wheel zoom on: each step forward zooms in as
    // Ctrl + Plus does, each step back out as Ctrl + Minus.
    void SlotWheelZoom(int steps);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ToggleServiceMode();
    void ReloadStyleSheet();
    void GatherLogs();

    QSplashScreen* mSplash = nullptr;
    ViewScrollArea* mScrollArea = nullptr;
    ViewManagementWidget* mManagement = nullptr;
    QemWsdd::WsddConnectionWidget* mConnectionWidget = nullptr;
    std::shared_ptr<ViewGLWidget> mDisplay;
};

}  // namespace bc
