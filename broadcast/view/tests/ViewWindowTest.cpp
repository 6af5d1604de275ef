// The application object, the main window with its panels, the
// configuration widget and the about box, on a virtual X display.
#include "broadcast/view/ViewAboutDialog.h"
#include "broadcast/view/ViewApp.h"
#include "broadcast/view/ViewChannelManager.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/ViewConfigWidget.h"
#include "broadcast/view/ViewGLWidget.h"
#include "broadcast/view/ViewGLWidgetItem.h"
#include "broadcast/view/ViewManagementWidget.h"
#include "broadcast/view/ViewWindow.h"
#include "gui/BaseStyle.h"
#include "gui/OstrelStyle.h"
#include "gui/PushButton.h"
#include "gui/SpinBox.h"
#include "gui/StylableSlider.h"
#include "qemwsdd/libclientmodel/ConnectionController.h"
#include "qemwsdd/libclientmodel/ConnectionModel.h"
#include "qemwsdd/libclientview/WsddConnectionWidget.h"
#include "testing/common/TestSupport.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QCheckBox>
#include <QScreen>
#include <QDomDocument>
#include <QFileDialog>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <utility>

namespace {

using bc::ViewChannelManager;
using bc::ViewWindow;
using QemWsdd::WebServiceInfo;

// A QApplication keeps references to argc and argv and needs them valid for as long as it lives,
// so these sit at namespace scope and outlive each application object the tests make. The single
// entry is the program name, so no options are passed.
int gArgc = 1;
char gProgram[] = "view";
char* gArgv[] = {gProgram, nullptr};

// Hands out a reference into the configuration singleton: a write through it changes the running
// program's preset at once, but emits no signal. A test that wants the panels to follow emits
// SignalPresetChanged itself.
bc::ViewPreset& Preset()
{
    return bc::ViewConfigHandler::Instance().GetConfig().mPreset;
}

// A channel service of server host, channel number n.
std::shared_ptr<WebServiceInfo> ChannelService(const std::string& host, int n)
{
    // Number 1 announces port 8011 here, while the tests expect the channel to be shown as
    // EngineAddress(host, 1), which is port 4711. The two helpers must be given the same host and
    // number to match.
    const std::string url = "http://" + host + ":" + std::to_string(8010 + n) + "/S";
    return std::make_shared<WebServiceInfo>(
        ("urn:" + url).c_str(),
        QemWsdd::TypeList{"service_name__OSTREL", "description_name__" + host, "description_number__" + std::to_string(n)},
        url.c_str());
}

QString EngineAddress(const std::string& host, int n)
{
    return QString::fromStdString("tcp:" + host + ":" + std::to_string(4710 + n));
}

// Answers the modal dialog that opens (polled every 5 ms) with done(code).
std::unique_ptr<QTimer> AnswerModal(int code, QString* text = nullptr)
{
    // The caller must keep the returned timer alive until the dialog is answered, since destroying
    // it stops the polling. It ticks only while an event loop runs, which is normally the one
    // inside the dialog's own exec().
    auto timer = std::make_unique<QTimer>();
    // The unique_ptr is moved out to the caller, so the lambda holds the plain pointer. That
    // pointer cannot dangle, because the connection ends when the timer, its sender, is destroyed.
    QTimer* raw = timer.get();
    QObject::connect(raw, &QTimer::timeout, [raw, code, text]() {
        // Until a dialog is up this yields null and the tick does nothing, so the timer can be
        // started well before the box opens.
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            // Stopping first means one timer answers one dialog: a second box opened afterwards is
            // not closed by it.
            raw->stop();
            if (text)
                for (QLabel* label : modal->findChildren<QLabel*>())
                    *text += label->text();
            modal->done(code);
        }
    });
    timer->start(5);
    return timer;
}

// Runs once, on the test's thread, when the application object is made.
std::function<void()> gOnApplicationMade;

// A routine given to qAddPreRoutine stays registered and runs again for each later application
// object. The exchange empties the global before the call, so the stored function runs once and
// later applications find nothing to do.
void CallOnApplicationMade()
{
    if (gOnApplicationMade)
        std::exchange(gOnApplicationMade, nullptr)();
}

class ViewerApp : public ::testing::Test {
protected:
    // The channel manager's start-up (500 ms after it is made) loads the
    // configuration and rebuilds the channels: the tests begin after it.
    static void WaitForManagerStartUp()
    {
        // The spy is connected before the manager is first asked for, so it is listening when the
        // start-up reports the loaded configuration.
        QSignalSpy loaded(&bc::ViewConfigHandler::Instance(), &bc::ViewConfigHandler::SignalConfigChanged);
        ViewChannelManager::Instance();
        // The wait runs the event loop, without which the delayed start-up would not fire. A
        // failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_TRUE(loaded.wait(10000));
    }

    // Removes every channel and lets the event loop delete what the
    // channels' worker threads made, before the application goes.
    static void DropChannels()
    {
        // Removal does not finish here: removed channels sit in the manager's trash until their
        // threads are done, so the wait below polls until the trash is empty.
        ViewChannelManager::Instance().RemoveAll();
        EXPECT_TRUE(qemtest::WaitUntil(
            []() {
                QCoreApplication::processEvents();
                // processEvents() does not deliver deleteLater() requests when no event loop is
                // running above it, so they are sent explicitly on each round.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return ViewChannelManager::Instance().GetTrash().isEmpty();
            },
            std::chrono::seconds(15)));
        // Whatever was handed to deleteLater() during the last round is deleted here, while the
        // application still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The order of these members matters. The directory comes first, then the variables that point
    // into it, then the application that runs with them; destruction goes the other way, so the
    // application is gone before the variables are restored and the directory is removed.
    qemtest::TempDir mDir;
    qemtest::ScopedEnv mCommon{"QEM_COMMON_APPDATA", mDir.Path() + "/common"};
    qemtest::ScopedEnv mUser{"QEM_USER_APPDATA", mDir.Path() + "/user"};
    std::unique_ptr<bc::ViewApp> mApp{new bc::ViewApp(gArgc, gArgv)};
};

// A plain TEST and not a ViewerApp one, because the constructor itself is under test and just one
// application object may exist at a time.
TEST(ViewAppAlone, NoOpenGlEndsTheProcessWithMinusOne)
{
    int status = 0;
    bc::ViewApp::HasOpenGl() = []() { return false; };
    // The replacement records the code and returns, so the test process survives and the
    // constructor runs on to its end.
    bc::ViewApp::Exit() = [&status](int code) { status = code; };
    // The box opens inside the constructor: once the application exists, a
    // queued call starts the answering timer in the box's event loop.
    QString text;
    // Made inside the queued call and released from its unique_ptr, so that it outlives that call.
    // The test deletes it below while the application still exists; if the call did not run, it is
    // still null and the delete does nothing.
    QTimer* timer = nullptr;
    gOnApplicationMade = [&]() {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&]() { timer = AnswerModal(1, &text).release(); }, Qt::QueuedConnection);
    };
    qAddPreRoutine(&CallOnApplicationMade);
    QemLog::Capture log;
    // Capturing starts before the constructor, since the message is written there, and must be
    // paired with the GetCapturedStderr() below.
    testing::internal::CaptureStderr();
    {
        bc::ViewApp app(gArgc, gArgv);
        EXPECT_EQ(status, -1);
        delete timer;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(text.contains("This system has no OpenGL support!! Program will terminate now!"))
        << text.toStdString();
    // Said where the user who started it looks, and in the log, as fatal.
    EXPECT_NE(said.find(": this display has no OpenGL; the viewer ends\n"), std::string::npos) << said;
    // Other entries may have been logged as well, so the loop looks for one entry that has both
    // the level and the exact text.
    bool logged = false;
    for (const QemLog::Entry& entry : log.Entries())
        logged = logged || (entry.level == 0 && entry.text == "this display has no OpenGL; the viewer ends");
    EXPECT_TRUE(logged);
}

TEST_F(ViewerApp, StyleMetricsAndValueTypes)
{
    ASSERT_NE(dynamic_cast<OstrelStyle*>(BaseStyle::ActiveStyle()), nullptr);
    EXPECT_EQ(BaseStyle::GetMetric(10), 128);
    EXPECT_EQ(BaseStyle::GetMetric(11), 84);
    EXPECT_EQ(BaseStyle::GetButtonRowWidth(1), 40);
    EXPECT_EQ(BaseStyle::GetMetric(12), 0);
    // Making a second style, and destroying it again, must leave the first one active.
    BaseStyle* active = BaseStyle::ActiveStyle();
    {
        OstrelStyle second;
        EXPECT_EQ(BaseStyle::ActiveStyle(), active);
    }
    EXPECT_EQ(BaseStyle::ActiveStyle(), active);
    // Qt can pass an argument through a queued connection only if its type is registered under its
    // name; an unregistered name gives UnknownType.
    for (const char* name : {"QStringList", "QemCore::MessageDialogHelper", "QemCore::AudioPeaks",
                             "boost::shared_ptr< ViewChannelInfo >", "boost::shared_ptr< ViewClientInterface >"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
    EXPECT_TRUE(mApp->quitOnLastWindowClosed());
}

// Adds a shown main window to the application. SetUp waits for the start-up load before a test
// touches the preset, as a later load would overwrite the test's values.
class Window : public ViewerApp {
protected:
    void SetUp() override
    {
        QSignalSpy loaded(&bc::ViewConfigHandler::Instance(), &bc::ViewConfigHandler::SignalConfigChanged);
        mWindow = new ViewWindow(nullptr, nullptr);
        ASSERT_TRUE(loaded.wait(10000));
        // Leaves any full-screen state first, so that the fixed size can take effect. Drop()
        // relies on that size: its point (600, 400) lies inside 1280 x 900.
        mWindow->setWindowState(Qt::WindowNoState);
        mWindow->resize(1280, 900);
        mWindow->show();
        // When an ASSERT in SetUp fails, the test body is skipped but TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mWindow));
    }
    void TearDown() override
    {
        // The pointer is null when the test has already closed the window, as KeyboardCommands
        // does with Alt+F4. Closing queues the window's deletion, which DropChannels() then
        // delivers.
        if (mWindow)
            mWindow->close();
        DropChannels();
    }

    static QemWsdd::ConnectionModel& Model() { return *QemWsdd::ConnectionController::Instance().GetModel(); }
    static QStringList Shown() { return ViewChannelManager::Instance().GetChannelAddresses(); }

    // A drag enters the window (which makes it the drop target) and drops.
    void Drop(QMimeData* data)
    {
        QDragEnterEvent enter(QPoint(600, 400), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(mWindow, &enter);
        // Expected of each payload the tests drop, plain text and foreign XML included: the window
        // takes the drag in and sorts out the data at the drop.
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(600, 400), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(mWindow, &drop);
    }

    // Builds the payload that ReadDroppedService() can read back: a webserviceinfo root with the
    // service's own fields, under the type text/xml. The caller owns the result, as a drop event
    // does not take it over.
    static QMimeData* RecordData(const WebServiceInfo& service)
    {
        QDomDocument document;
        QDomElement root = document.createElement("webserviceinfo");
        document.appendChild(root);
        service.WriteXml(root);
        auto* data = new QMimeData;
        data->setData("text/xml", document.toByteArray(1));
        return data;
    }

    // A QPointer turns null by itself when the window deletes itself on close, which TearDown and
    // the Alt+F4 check depend on.
    QPointer<ViewWindow> mWindow;
};

// On a bare X server (no window manager grants the full-screen state) the
// window takes the screen's size itself, not the size of its contents.
TEST_F(Window, WithoutAWindowManagerTheWindowTakesTheScreen)
{
    // SetUp has forced a normal state and a fixed size on its window, so the start-up size can be
    // seen only on a new one. The old window is really deleted before the new one is made.
    mWindow->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mWindow = new ViewWindow(nullptr, nullptr);
    mWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mWindow));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GE(mWindow->frameGeometry().width(), screen.width());
    EXPECT_GE(mWindow->frameGeometry().height(), screen.height());
}

TEST_F(Window, AutoModeAddsAnnouncedChannelsUpToTheLimit)
{
    Preset().mChannelMode = 0;
    // With a limit of 2, numbers 1 and 2 become channels and number 3, though announced, does not.
    Preset().mMaxAutoChannels = 2;
    for (int n = 1; n <= 3; ++n)
        Model().AddSorted(ChannelService("127.0.0.7", n));
    EXPECT_EQ(Shown(), (QStringList{EngineAddress("127.0.0.7", 1), EngineAddress("127.0.0.7", 2)}));
    EXPECT_EQ(mWindow->GetDisplay()->GetItems().size(), 2);
}

TEST_F(Window, CustomizedModeTakesThePresetsChannelsAndDrops)
{
    Preset().mChannelMode = 1;
    // Of the two services announced next, just number 2 is listed here, so number 1 stays in the
    // model without becoming a channel.
    Preset().mChannelList = QStringList{EngineAddress("127.0.0.8", 2)};
    Model().AddSorted(ChannelService("127.0.0.8", 1));
    Model().AddSorted(ChannelService("127.0.0.8", 2));
    EXPECT_EQ(Shown(), (QStringList{EngineAddress("127.0.0.8", 2)}));

    // A dropped service record adds its channel and rewrites the preset.
    std::unique_ptr<QMimeData> record(RecordData(*ChannelService("127.0.0.9", 3)));
    WebServiceInfo back;
    ASSERT_TRUE(ViewWindow::ReadDroppedService(record.get(), back)) << record->data("text/xml").toStdString();
    EXPECT_EQ(back.GetChannelNumber(), 3);
    Drop(record.get());
    const QStringList both{EngineAddress("127.0.0.8", 2), EngineAddress("127.0.0.9", 3)};
    EXPECT_EQ(Shown(), both);
    EXPECT_EQ(Preset().mChannelList, both);

    // Anything else is no channel: no "tcp:4710" appears.
    std::unique_ptr<QMimeData> text(new QMimeData);
    text->setText("hello");
    Drop(text.get());
    std::unique_ptr<QMimeData> otherXml(new QMimeData);
    otherXml->setData("text/xml", "<other><x/></other>");
    Drop(otherXml.get());
    EXPECT_EQ(Shown(), both);

    // In auto mode a drop changes nothing.
    Preset().mChannelMode = 0;
    // Writing the mode emits no signal, so the two channels from before stay; the check is that
    // this third one does not join them.
    std::unique_ptr<QMimeData> later(RecordData(*ChannelService("127.0.0.10", 1)));
    Drop(later.get());
    EXPECT_EQ(Shown(), both);
}

TEST_F(Window, TileCloseButtonOnlyInCustomizedMode)
{
    ViewChannelManager::Instance().Add(EngineAddress("127.0.0.11", 1));
    bc::ViewGLWidget* display = mWindow->GetDisplay();
    // The tiles take their geometry when the display paints.
    ASSERT_TRUE(qemtest::WaitUntil(
        [&]() {
            QApplication::processEvents();
            display->DoLayout();
            display->updateGL();
            return display->GetItems().size() == 1 && !display->GetItems()[0]->GetCloseButtonRect().isEmpty();
        },
        std::chrono::seconds(25), std::chrono::milliseconds(20)));
    // The button's rectangle is in the display's coordinates, while the clicks below are sent to
    // the window itself, so the centre is mapped over.
    const QPoint close = display->mapTo(mWindow, display->GetItems()[0]->GetCloseButtonRect().center().toPoint());

    // The clicks that must do nothing come first, because the successful one removes the only tile
    // there is to click on.
    Preset().mChannelMode = 0;
    QTest::mouseClick(mWindow, Qt::LeftButton, Qt::NoModifier, close);
    EXPECT_EQ(Shown().size(), 1);
    Preset().mChannelMode = 1;
    // The list has to hold the channel beforehand, or its being empty after the click would show
    // nothing.
    Preset().mChannelList = Shown();
    QTest::mouseClick(mWindow, Qt::RightButton, Qt::NoModifier, close);
    EXPECT_EQ(Shown().size(), 1);
    QTest::mouseClick(mWindow, Qt::LeftButton, Qt::NoModifier, close);
    EXPECT_TRUE(Shown().isEmpty());
    EXPECT_TRUE(Preset().mChannelList.isEmpty());
}

TEST_F(Window, KeyboardCommands)
{
    EXPECT_EQ(mWindow->windowTitle(), "OSTREL View");
    auto key = [this](int k, Qt::KeyboardModifiers mods) { QTest::keyClick(mWindow, Qt::Key(k), mods); };
    const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

    // This key toggles service mode, and the same press also sets the application's debug property
    // and reveals the connection panel's "show all" box.
    key(Qt::Key_D, ctrlShift);
    EXPECT_TRUE(qApp->property("debug").toBool());
    EXPECT_TRUE(bc::ViewConfigHandler::Instance().GetConfig().mServiceMode);
    EXPECT_FALSE(mWindow->GetConnectionWidget()->GetShowAllCheckBox()->isHidden());
    key(Qt::Key_L, ctrlShift);
    EXPECT_EQ(mWindow->windowTitle(), "OSTREL View - Service mode - Log");
    key(Qt::Key_D, ctrlShift);
    EXPECT_EQ(mWindow->windowTitle(), "OSTREL View - Log");
    EXPECT_TRUE(mWindow->GetConnectionWidget()->GetShowAllCheckBox()->isHidden());
    key(Qt::Key_D, Qt::ControlModifier);  // Ctrl alone: not a command
    EXPECT_EQ(mWindow->windowTitle(), "OSTREL View - Log");

    // Ctrl and plus: one tile less per row; Ctrl and minus: one more.
    Preset().SetItemsPerRow(4);
    // The slider holds 7 minus the tiles per row, so 3 stands for 4 tiles. Both are set, since
    // setValue() emits nothing when the value is unchanged and the preset could then differ from
    // the slider.
    mWindow->GetManagementWidget()->GetConfigWidget()->GetZoomSlider()->setValue(3);
    // Pressed with Shift here, as many keyboards need it for plus; other tests press it with Ctrl
    // alone, and both must zoom.
    key(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Preset().mItemsPerRow, 3);
    key(Qt::Key_Minus, Qt::ControlModifier);
    key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(Preset().mItemsPerRow, 5);
    // Five tiles per row is the upper limit: the slider stands at its lowest value, 2, and one
    // more press changes nothing.
    key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(Preset().mItemsPerRow, 5);

    const Qt::WindowStates before = mWindow->windowState();
    key(Qt::Key_F11, Qt::NoModifier);
    EXPECT_NE(mWindow->windowState(), before);
    // Shift makes no difference to F11: the second press toggles back to the first state.
    key(Qt::Key_F11, Qt::ShiftModifier);
    EXPECT_EQ(mWindow->windowState(), before);

    // Log gathering only in service mode: Ctrl+Alt+G asks for the file name.
    auto fileDialogs = [&]() {
        int opened = 0;
        QTimer closer;
        // The key press blocks while the dialog is open, so this timer has to close it from within
        // the dialog's event loop. Rejecting gives no file name, and the count says whether a
        // dialog came up at all.
        QObject::connect(&closer, &QTimer::timeout, [&]() {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                EXPECT_EQ(dialog->windowTitle(), "Save log files");
                ++opened;
                dialog->reject();
            }
        });
        closer.start(5);
        key(Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
        return opened;
    };
    EXPECT_EQ(fileDialogs(), 0);
    key(Qt::Key_D, ctrlShift);
    EXPECT_EQ(fileDialogs(), 1);
    // Reloading the style sheet without a development copy empties it.
    ASSERT_FALSE(qApp->styleSheet().isEmpty());
    key(Qt::Key_A, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    key(Qt::Key_D, ctrlShift);

    // Ctrl+A opens the about box.
    QString about;
    {
        auto timer = AnswerModal(0, &about);
        key(Qt::Key_A, Qt::ControlModifier);
    }
    EXPECT_TRUE(about.contains("MODULE VERSION"));

    // Comes last, as the window deletes itself here and nothing after it may use mWindow.
    key(Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(qemtest::WaitUntil([this]() {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return mWindow.isNull();
    }));
}

// The shortcut list of the management panel says what each key does: the
// zoom rows are pressed on the window and their effect on the tiles (fewer
// per row: bigger tiles) is compared with the label.
// With the wheel-zoom setting on, the wheel over the display changes the
// tiles per row as the keys do: forward as Ctrl + Plus, back as Ctrl +
// Minus, a step per 120; with it off, it changes nothing.
TEST_F(Window, TheWheelZoomsAsTheKeysDo)
{
    bc::ViewGLWidget* display = mWindow->GetDisplay();
    ASSERT_NE(display, nullptr);
    // Sends a wheel event straight to the display with an angle but no pixel distance, as an
    // ordinary mouse wheel does.
    auto wheel = [&](int delta) {
        const QPointF at(20.0, 20.0);
        QWheelEvent event(at, display->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(display, &event);
    };
    auto key = [this](int k) { QTest::keyClick(mWindow, Qt::Key(k), Qt::ControlModifier); };
    auto& config = bc::ViewConfigHandler::Instance().GetConfig();
    auto* slider = mWindow->GetManagementWidget()->GetConfigWidget()->GetZoomSlider();
    config.mMouseWheelZoom = true;
    struct Step {
        int delta;  // the wheel's
        int key;
    };
    for (const Step& step : {Step{120, Qt::Key_Plus}, Step{-120, Qt::Key_Minus}, Step{-240, Qt::Key_Minus}}) {
        // The slider and the preset go back to 4 tiles before the keys and again before the wheel,
        // so both start from the same place. For a delta of 120 each must end at 3, for -120 at 5.
        Preset().SetItemsPerRow(4);
        slider->setValue(3);
        const int steps = std::abs(step.delta) / 120;
        for (int k = 0; k < steps; ++k)
            key(step.key);
        const int byKeys = Preset().mItemsPerRow;
        Preset().SetItemsPerRow(4);
        slider->setValue(3);
        wheel(step.delta);
        EXPECT_EQ(Preset().mItemsPerRow, byKeys) << "wheel " << step.delta;
        // Without this, keys and wheel that both did nothing would also compare as equal.
        EXPECT_NE(Preset().mItemsPerRow, 4) << "wheel " << step.delta;
    }
    config.mMouseWheelZoom = false;
    Preset().SetItemsPerRow(4);
    slider->setValue(3);
    wheel(120);
    EXPECT_EQ(Preset().mItemsPerRow, 4);
}

TEST_F(Window, ShortcutLabelsSayWhatTheKeysDo)
{
    auto* grid = qobject_cast<QGridLayout*>(mWindow->GetManagementWidget()->GetShortcutBox()->layout());
    ASSERT_NE(grid, nullptr);
    QMap<QString, QString> labels;
    // Starts below row 0 and passes over rows that lack a label in either column; itemAtPosition()
    // returns null for an empty cell.
    for (int row = 1; row < grid->rowCount(); ++row) {
        QLayoutItem* keys = grid->itemAtPosition(row, 0);
        QLayoutItem* text = grid->itemAtPosition(row, 1);
        auto* keyLabel = keys ? qobject_cast<QLabel*>(keys->widget()) : nullptr;
        auto* textLabel = text ? qobject_cast<QLabel*>(text->widget()) : nullptr;
        if (keyLabel && textLabel)
            labels[keyLabel->text()] = textLabel->text();
    }
    const QMap<QString, QString> expected{{"Ctrl + A", "Opens the about dialog"}, {"Ctrl + Plus", "Zoom in"},
                                          {"Ctrl + Minus", "Zoom out"},          {"F5", "Refresh workspace"},
                                          {"F11", "Toggle fullscreen mode"},     {"Alt + F4", "Quits the program"}};
    EXPECT_EQ(labels, expected);

    struct Zoom {
        const char* keys;
        Qt::Key key;
    };
    for (const Zoom& zoom : {Zoom{"Ctrl + Plus", Qt::Key_Plus}, Zoom{"Ctrl + Minus", Qt::Key_Minus}}) {
        Preset().SetItemsPerRow(4);
        mWindow->GetManagementWidget()->GetConfigWidget()->GetZoomSlider()->setValue(3);
        const int before = Preset().mItemsPerRow;
        QTest::keyClick(mWindow, zoom.key, Qt::ControlModifier);
        const int after = Preset().mItemsPerRow;
        // Has to stop the test when nothing changed, since the comparison below would take equal
        // counts for "Zoom out".
        ASSERT_NE(after, before) << zoom.keys;
        // Fewer tiles in a row are bigger tiles: zoomed in.
        EXPECT_EQ(labels.value(zoom.keys), after < before ? "Zoom in" : "Zoom out") << zoom.keys;
    }
}

TEST_F(Window, PanelsFollowThePreset)
{
    bc::ViewManagementWidget* management = mWindow->GetManagementWidget();
    // The two flags work in opposite senses: false here shows the configuration and hides the
    // buttons and shortcuts, while true in the next line shows the connection panel's options.
    // Neither has an effect until the signal is emitted.
    Preset().mManagementFolded = false;
    Preset().mWsddFolded = true;
    emit bc::ViewConfigHandler::Instance().SignalPresetChanged();
    EXPECT_TRUE(management->GetButtonBox()->isHidden());
    EXPECT_TRUE(management->GetShortcutBox()->isHidden());
    EXPECT_FALSE(management->GetConfigWidget()->isHidden());
    EXPECT_FALSE(mWindow->GetConnectionWidget()->GetOptionsPanel()->isHidden());

    // A user's click on a fold button is stored in the preset.
    management->GetFoldButton()->click();
    EXPECT_TRUE(Preset().mManagementFolded);
    EXPECT_FALSE(management->GetButtonBox()->isHidden());
    mWindow->GetConnectionWidget()->GetPinButton()->click();
    // The pin's starting state is not set by this test, so the preset is compared with the button
    // and not with a fixed value.
    EXPECT_EQ(Preset().mWsddPinned, mWindow->GetConnectionWidget()->GetPinButton()->isChecked());

    // DOCUMENTATION without the manual names the missing file.
    QString shown;
    {
        auto timer = AnswerModal(1, &shown);
        QMetaObject::invokeMethod(management, "SlotShowDocumentation");
    }
    EXPECT_TRUE(shown.contains("Could not open ") && shown.contains("docs/html/index.html")) << shown.toStdString();

    // A manual that cannot be opened, on a machine with no opener of
    // documents at all: the box says why.
    {
        // With PATH pointing at an empty directory, no opener can be found even if the machine has
        // one. The real PATH is put back before the checks.
        QTemporaryDir empty;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", empty.path().toLocal8Bit());
        const QString text = bc::ViewManagementWidget::OpenFailureText("/manual/index.html");
        qputenv("PATH", path);
        EXPECT_TRUE(text.startsWith("Could not open /manual/index.html.\nFor this type of manual doesn't exist a "
                                    "default program or it could not be started."))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith("\nNo program that opens documents (xdg-open) is installed.")) << text.toStdString();
    }

    // The display is exactly as wide as its scroll area.
    auto* area = qobject_cast<QScrollArea*>(mWindow->GetDisplay()->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    area->resize(500, 300);
    EXPECT_EQ(mWindow->GetDisplay()->width(), area->viewport()->width());
}

TEST_F(ViewerApp, ConfigurationWidget)
{
    WaitForManagerStartUp();
    bc::ViewConfigWidget widget;
    QemGui::StylableSlider* slider = widget.GetZoomSlider();
    // Tiles per row are 7 minus the slider's value: 2 gives 5 and 5 gives 2.
    slider->setValue(2);
    EXPECT_EQ(Preset().mItemsPerRow, 5);
    slider->setValue(5);
    EXPECT_EQ(Preset().mItemsPerRow, 2);
    // The slider is already at its maximum of 5, so the increment leaves it there.
    widget.SlotIncrementSliderValue();
    EXPECT_EQ(slider->value(), 5);

    // Choosing auto keeps the channels shown so far for a later "customized".
    ViewChannelManager::Instance().Add("tcp:127.0.0.30:4711");
    widget.GetAutoButton()->click();
    EXPECT_EQ(Preset().mChannelMode, 0);
    EXPECT_EQ(Preset().mChannelList, QStringList{"tcp:127.0.0.30:4711"});
    // Clearing belongs to customized mode and the channel limit to auto mode, so the mode decides
    // which control is enabled.
    EXPECT_FALSE(widget.GetClearButton()->isEnabled());
    EXPECT_TRUE(widget.GetAutoLimit()->isEnabled());
    widget.GetAutoLimit()->setValue(5);
    EXPECT_EQ(Preset().mMaxAutoChannels, 5);
    widget.GetCustomizedButton()->click();
    EXPECT_EQ(Preset().mChannelMode, 1);
    EXPECT_TRUE(widget.GetClearButton()->isEnabled());
    widget.GetClipNameBox()->setChecked(false);
    EXPECT_FALSE(Preset().mClipName);

    // The preset menu without recent files, and with one that is gone.
    bc::ViewConfigHandler::Instance().GetConfig().mRecentPresets = QStringList{mDir.Path().c_str() + QString("/gone")};
    QMetaObject::invokeMethod(&widget, "SlotUpdatePresetMenu");
    QStringList entries;
    for (QAction* action : widget.GetPresetMenu()->actions())
        entries.append(action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(entries, (QStringList{"Load...", "Save...", "-", "Clear recent files list", "-",
                                    "Store current settings as default", "Re-load defaults"}));

    EXPECT_EQ(bc::ViewConfigWidget::WithPresetExtension("a"), "a.viewpreset");
    EXPECT_EQ(bc::ViewConfigWidget::WithPresetExtension("a.viewpreset"), "a.viewpreset");
    // The extension is matched with regard to case, so upper case does not count and the
    // lower-case one is added after it.
    EXPECT_EQ(bc::ViewConfigWidget::WithPresetExtension("a.VIEWPRESET"), "a.VIEWPRESET.viewpreset");
    // ViewerApp has no TearDown that does this, so a test that adds a channel must drop it itself.
    DropChannels();
}

TEST(ViewAbout, VersionTexts)
{
    EXPECT_EQ(QemCore::VersionToString(0), "n/a");
    EXPECT_EQ(QemCore::VersionToString(0x0A0B0C0D), "10.11.12.13");
    EXPECT_EQ(QemCore::VersionToString(0x1020003), "1.2.0.3");
    EXPECT_TRUE(bc::ViewAboutDialog::RightsLine(2010, 2010).contains("Copyright 2010 "));
    EXPECT_TRUE(bc::ViewAboutDialog::RightsLine(2010, 2026).contains("Copyright 2010 - 2026 "));
}

TEST(ViewLogGathering, ArchiveNames)
{
    const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The cases cover an ending in either case, a repeated ending that is removed completely, and
    // a path whose doubled backslashes become single slashes. The time goes in as year to second
    // without separators, and then one lower-case ".zip".
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/Logs.zip", "/home/u/Logs_20260304050607.zip"},
        {"/home/u/Logs.ZIP", "/home/u/Logs_20260304050607.zip"},
        {"/home/u/Logs.zip.zip", "/home/u/Logs_20260304050607.zip"},
        {"C:\\\\data\\\\Logs", "C:/data/Logs_20260304050607.zip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ViewWindow::LogArchiveName(c.first, now).toStdString(), c.second) << c.first;
}

TEST(ViewLogGathering, ToolGetsItsArgumentsAsAVector)
{
    qemtest::TempDir dir;
    const QString folder = QString::fromStdString(dir.Path()) + "/";
    const QString tool = folder + "orvask.exe";
    ASSERT_TRUE(qemtest::WriteFile(tool.toStdString(),
                                   "#!/bin/sh\n"
                                   "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                                   "while [ $# -gt 0 ]; do case \"$1\" in --outdir) d=\"$2\"; shift;; "
                                   "--zip) z=\"$2\"; shift;; esac; shift; done\n"
                                   "echo gathering\n"
                                   "[ -f \"$(dirname \"$0\")/nozip\" ] || : > \"$d$z\"\n"));
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A quote and blanks in the name stay inside the one file-name argument.
    const QString archive = folder + "a\" --zip \"b_1.zip";
    // Joined into one command line, this name would break up at its quote and give a second --zip;
    // passed as a vector it arrives whole.
    EXPECT_EQ(ViewWindow::RunLogTool(tool, archive), ViewWindow::GatherSaved);
    const QStringList args =
        QString::fromStdString(qemtest::ReadFile(dir.File("args.txt"))).split('\n', Qt::SkipEmptyParts);
    // Must hold before the arguments are indexed, and would fail if the name had been split into
    // more of them.
    ASSERT_EQ(args.size(), 13);
    EXPECT_EQ(args[0], "--dump");
    // The folder keeps its closing slash, which the script needs because it joins folder and name
    // with nothing in between.
    EXPECT_EQ(args[10], folder);
    EXPECT_EQ(args[11], "--zip");
    EXPECT_EQ(args[12], "a\" --zip \"b_1.zip");

    // From here the script still ends with status 0 but leaves no archive, so the expected failure
    // rests on the missing file and not on the exit status.
    ASSERT_TRUE(qemtest::WriteFile(dir.File("nozip"), ""));
    EXPECT_EQ(ViewWindow::RunLogTool(tool, folder + "c.zip"), ViewWindow::GatherFailed);
    // A tool that cannot be started gives the same result as one that leaves no archive.
    EXPECT_EQ(ViewWindow::RunLogTool(folder + "missing.exe", folder + "d.zip"), ViewWindow::GatherFailed);
}

}  // namespace
