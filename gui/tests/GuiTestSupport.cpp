/*
 * Drives modal windows from inside their own event loops and collects Qt warnings. WhenModal must
 * be called before the window's blocking exec(): its polling timer then fires within that nested
 * loop, passes the window to the action and is disposed of. WarningCapture swaps the process-wide
 * message handler and keeps its texts in one shared, locked list, so only one capture may be alive
 * at a time.
 */
#include "GuiTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QItemSelectionModel>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <mutex>

namespace guitest {

void WhenModal(std::function<void(QWidget*)> action, bool popup, int deadlineMs)
{
    // The timer has no parent and outlives this call, as the window appears only after it returns.
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* target = popup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        if (target && target->isVisible()) {
            // Stopped before the action runs, because the action may enter another event loop,
            // where a further tick would use the deleted clock. The timer is emitting at this
            // point, hence deleteLater.
            timer->stop();
            timer->deleteLater();
            delete clock;
            action(target);
            return;
        }
        if (clock->elapsed() > deadlineMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                    dialog->reject();
                else if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
                    menu->close();
            }
        }
    });
    timer->start();
}

namespace {

std::mutex gWarningsLock;
QStringList gWarnings;
QtMessageHandler gPrevious = nullptr;

void CaptureHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Other message types are dropped during a capture, not passed to the previous handler.
    if (type != QtWarningMsg)
        return;
    // Qt calls the handler on whichever thread logs the message.
    std::lock_guard<std::mutex> lock(gWarningsLock);
    gWarnings.append(text);
}

}  // namespace

WarningCapture::WarningCapture()
{
    std::lock_guard<std::mutex> lock(gWarningsLock);
    gWarnings.clear();
    gPrevious = qInstallMessageHandler(CaptureHandler);
}

WarningCapture::~WarningCapture()
{
    qInstallMessageHandler(gPrevious);
}

QStringList WarningCapture::Warnings() const
{
    std::lock_guard<std::mutex> lock(gWarningsLock);
    return gWarnings;
}

bool ShowActive(QWidget* widget)
{
    widget->show();
    QApplication::setActiveWindow(widget);
    widget->activateWindow();
    return QTest::qWaitForWindowActive(widget, 5000);
}

bool TypeFileName(QFileDialog* dialog, const QString& name)
{
    // The name field of Qt's own (not the native) file dialog.
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (field == nullptr) {
        ADD_FAILURE() << "the file dialog has no name field";
        return false;
    }
    // What a user types replaces what the list has selected (the dialog
    // drops the earlier selection itself only while the field has the
    // focus).
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
        if (view->selectionModel() != nullptr)
            view->selectionModel()->clearSelection();
    field->setText(name);
    return true;
}

}  // namespace guitest
