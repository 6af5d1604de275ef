// The program from start to end, in a private network namespace on a
// virtual X display: "-justinitshm" ends it at once; a full run writes the
// log file, finds the test engine's channel through a real WS-Discovery
// announcer, shows its moving picture and its meters on the screen, and
// stops discovery promptly once the window is closed.
#include "broadcast/view/ViewConfig.h"
#include "broadcast/view/ViewGLWidget.h"
#include "broadcast/view/ViewGLWidgetItem.h"
#include "broadcast/view/ViewLogFile.h"
#include "broadcast/view/ViewMain.h"
#include "broadcast/view/ViewPreset.h"
#include "broadcast/view/ViewWindow.h"
#include "broadcast/view/tests/ChannelTestSupport.h"
#include "gui/PinContainerWidget.h"
#include "qemwsdd/libclientmodel/ClientWebServiceRepository.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/MediaFixtures.h"
#include "testing/wsdd/PrivateNetwork.h"
#include "testing/wsdd/WsddAnnouncer.h"
#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Wakeups of an idle viewer's threads over five seconds at most: 25 a
// second (about 100 measured: the discovery client's listen cycles), and
// under ThreadSanitizer the ten a second of its own background thread.
const long long kIdleWakeups = 125 + (qemtest::kUnderThreadSanitizer ? 50 : 0);
// Of them, the sound's: the audio output thread and OpenAL Soft's mixer
// (which sleeps with the device while nothing is heard).
const long long kIdleSoundWakeups = 10;

QString LogFolder(const std::string& common)
{
    return QString::fromStdString(common) + "/QEM/OSTREL_View/log";
}

int RunView(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    return bc::viewMain(static_cast<int>(args.size()), argv.data());
}

TEST(ViewStartup, JustInitShmEndsAtOnceAndWritesNothing)
{
    qemtest::TempDir dir;
    qemtest::ScopedEnv common("QEM_COMMON_APPDATA", dir.Path() + "/common");
    qemtest::ScopedEnv user("QEM_USER_APPDATA", dir.Path() + "/user");
    EXPECT_EQ(RunView({"view", "-x", "-justinitshmAndMore"}), 0);
    EXPECT_FALSE(QDir(LogFolder(dir.Path() + "/common")).exists());
    // The program itself.
    EXPECT_EQ(std::system(QEM_VIEW_PROGRAM " -justinitshm"), 0);
    EXPECT_FALSE(QDir(LogFolder(dir.Path() + "/common")).exists());
    EXPECT_EQ(bc::viewLogFile(), nullptr);
}

// Without a display the program says why on standard error (and in its
// log) and ends with a status of its own, not with an abort.
TEST(ViewStartup, NoDisplaySaysWhyAndEnds)
{
    qemtest::TempDir dir;
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb QEM_COMMON_APPDATA=" +
                                dir.Path() + "/common QEM_USER_APPDATA=" + dir.Path() + "/user " QEM_VIEW_PROGRAM
                                " 2>&1";
    FILE* program = popen(command.c_str(), "r");
    ASSERT_NE(program, nullptr);
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, program))
        said += buffer;
    const int status = pclose(program);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << said;
    EXPECT_NE(WEXITSTATUS(status), 0) << said;
    EXPECT_NE(said.find("could not connect to display"), std::string::npos) << said;
    EXPECT_EQ(said.find("Aborted"), std::string::npos) << said;
    QDir logs(LogFolder(dir.Path() + "/common"));
    const QStringList files = logs.entryList({"OSTREL_View*.txt"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile log(logs.filePath(files.front()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("could not connect to display"));
}

// Runs once, on the program's thread, when its application object is made
// (the program makes it inside viewMain).
std::function<void()> gOnApplicationMade;

void CallOnApplicationMade()
{
    if (gOnApplicationMade)
        std::exchange(gOnApplicationMade, nullptr)();
}

void OnApplicationMade(std::function<void()> call)
{
    gOnApplicationMade = std::move(call);
    qAddPreRoutine(&CallOnApplicationMade);
}

// How many pixels of the image's rectangle are near colour.
int Near(const QImage& image, const QRect& rect, const QColor& colour)
{
    int count = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += viewgltest::Distance(image.pixel(x, y), colour) <= 12 ? 1 : 0;
    return count;
}

TEST(ViewStartup, FindsTheEnginesChannelAndShowsItLive)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    qemtest::TempDir dir;
    qemtest::ScopedEnv common("QEM_COMMON_APPDATA", dir.Path() + "/common");
    qemtest::ScopedEnv user("QEM_USER_APPDATA", dir.Path() + "/user");
    // A session's own runtime folder, as a desktop gives one (without it Qt
    // warns).
    ASSERT_EQ(mkdir((dir.Path() + "/runtime").c_str(), 0700), 0);
    qemtest::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path() + "/runtime");

    // The default preset: channels from discovery, two tiles per row.
    bc::ViewPreset preset;
    preset.mChannelMode = bc::ViewPreset::ChannelModeAuto;
    preset.SetItemsPerRow(2);
    ASSERT_TRUE(bc::ViewPresetFile().Save(bc::ViewConfig::GetDefaultPresetPath(), preset));

    // Channel 1 of a server on 127.0.0.1: its engine listens on 4710 + 1 and
    // streams grey MPEG-2 pictures of changing brightness with a tone.
    qemtest::TestEngine engine;
    ASSERT_TRUE(engine.StartTcp(4711));
    engine.SetChannelState(viewgltest::PlayingState("Alpha"));
    engine.SetStreamAnswer(viewgltest::Mpeg2StreamAnswer());
    engine.SetStreamPackets(qemtest::Mpeg2PreviewPackets(640, 480, 12), qemtest::TestEngine::StreamEnd::Loop,
                            std::chrono::milliseconds(40));
    qemtest::WsddAnnouncer announcer;
    std::string error;
    ASSERT_TRUE(announcer.Start(&error)) << error;
    const qemtest::WsddService server{
        "urn:uuid:00000000-0000-4000-8000-000000000001",
        qemtest::StatusTypes({{"service_name", "OSTREL"}, {"status_name", "active"}, {"description_name", "Alpha"},
                              {"description_number", "1"}},
                             {"tns:Server"}),
        std::nullopt, "http://127.0.0.1:8011/ostrel", 1};
    announcer.AddService(server);

    // On the program's GUI thread, from its first event on: watch the
    // screen until the tile shows a changing picture and lit meters, then
    // close the window.
    std::atomic<bool> shown{false};
    std::atomic<long long> closedAt{0};
    std::string seen;
    OnApplicationMade([&]() {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&]() {
                auto* timer = new QTimer(qApp);
                const Clock::time_point deadline = Clock::now() + std::chrono::seconds(25);
                auto lastCentre = std::make_shared<QRgb>(0);
                auto changes = std::make_shared<int>(0);
                QObject::connect(timer, &QTimer::timeout, [&, timer, deadline, lastCentre, changes]() {
                    bc::ViewWindow* window = nullptr;
                    for (QWidget* widget : QApplication::topLevelWidgets())
                        if (auto* w = qobject_cast<bc::ViewWindow*>(widget))
                            window = w;
                    if (!window)
                        return;
                    // Without a window manager the full-screen wish is not
                    // granted: the window takes the screen itself, and the
                    // side panels fold away to strips (unpinned), so that
                    // the tile is large enough for its meters.
                    if (window->width() < 1280) {
                        window->setGeometry(QGuiApplication::primaryScreen()->geometry());
                        for (QemGui::PinContainerWidget* panel :
                             window->findChildren<QemGui::PinContainerWidget*>()) {
                            panel->GetPinButton()->setChecked(false);
                            panel->SlotPinned();
                        }
                    }
                    // Announce until the channel is there (the first Hello may
                    // come before the client listens).
                    bc::ViewGLWidget* display = window->GetDisplay();
                    const bool late = Clock::now() > deadline;
                    if (display->GetItems().isEmpty()) {
                        announcer.SendHello(server);
                    } else if (!window->GetSplash()) {
                        const auto& tile = *display->GetItems()[0];
                        const QPoint origin = display->mapToGlobal(QPoint(0, 0));
                        const QImage screen =
                            QGuiApplication::primaryScreen()
                                ->grabWindow(0, origin.x(), origin.y(), display->width(), display->height())
                                .toImage();
                        const QRgb centre = screen.pixel(tile.GetPictureRect().center().toPoint());
                        if (qGray(centre) > 0 && centre != *lastCentre && *lastCentre != 0)
                            ++*changes;
                        *lastCentre = centre;
                        // The lowest segment of each of the tone's four bars.
                        int lit = 0;
                        for (int bar = 0; bar < 4; ++bar) {
                            const bc::ViewGLWidgetItem::Bar& b = tile.GetBar(bar);
                            const QRect bottom(static_cast<int>(b.left),
                                               static_cast<int>(b.top + (static_cast<int>(b.height) - 6) / 3 * 3),
                                               std::max(1, static_cast<int>(b.right - b.left)), 3);
                            lit += Near(screen, bottom, QColor(12, 152, 222)) > 0 ? 1 : 0;
                        }
                        seen = "changes " + std::to_string(*changes) + ", lit bars " + std::to_string(lit);
                        if (*changes >= 2 && lit == 4)
                            shown = true;
                    }
                    if (shown || late) {
                        timer->stop();
                        closedAt = Clock::now().time_since_epoch().count();
                        window->close();
                    }
                });
                timer->start(150);
            },
            Qt::QueuedConnection);
    });
    // Discovery stops with the client: its repository goes with it.
    long long stoppedAt = 0;
    std::thread watcher([&]() {
        qemtest::WaitUntil([&]() { return closedAt.load() != 0; }, std::chrono::seconds(60));
        qemtest::WaitUntil([]() { return QemWsdd::ClientWebServiceRepository::GetInstance() == nullptr; },
                           std::chrono::seconds(10), std::chrono::milliseconds(1));
        stoppedAt = Clock::now().time_since_epoch().count();
    });

    EXPECT_EQ(RunView({"view"}), 0);
    watcher.join();
    EXPECT_TRUE(shown) << seen;
    ASSERT_NE(closedAt.load(), 0);
    const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            Clock::duration(stoppedAt) - Clock::duration(closedAt.load()))
                            .count();
    EXPECT_LT(stopMs, 500) << "discovery stopped " << stopMs << " ms after the window closed";

    const QStringList logs = QDir(LogFolder(dir.Path() + "/common")).entryList({"OSTREL_View_*.txt"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QFile log(LogFolder(dir.Path() + "/common") + "/" + logs[0]);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.startsWith(QString(98, '*') + "\r\n*\r\n*    File: OSTREL View - LogFile - "));
    EXPECT_TRUE(text.contains("Start logging ..."));
    EXPECT_TRUE(text.contains("WSDDClient - Starting WSDD client with ip 127.0.0.1 ["));
    // A healthy start: nothing at the levels Error or Warning (the level is
    // the second column, after the time of day). ThreadSanitizer makes the
    // decoding slower than the stream: the decoder then says, once, that it
    // loses packets, and that it leaves out pictures up to a key frame.
    for (const QString& line : text.split("\r\n")) {
        const QString level = line.mid(14, 14).trimmed();
        if (qemtest::kUnderThreadSanitizer && (line.contains("convert/drawing thread is too slow!") ||
                                               line.contains("pictures are left out up to the next key frame")))
            continue;
        EXPECT_TRUE(level != "Error" && level != "Warning" && level != "Fatal error") << line.toStdString();
    }
}

}  // namespace

// Every QemCore::Log call reaches the viewer's log file, as in the program.
static QemCore::SetLogHandler gViewLogHandler(bc::viewLogHandler);

// The context switches of every thread of the process: how often its
// threads woke (voluntary switches: they slept and were woken), how often
// they were made to give up the processor (involuntary: a busy machine's
// doing, not a wake-up), and the processor time it took in clock ticks.
struct ProcessWakeups {
    long long switches = 0;
    long long preempted = 0;
    long long cpuTicks = 0;
    // Those of the sound's threads ("bc::AudioOutput", "alsoft-mixer"), and
    // whether the output thread runs.
    long long soundSwitches = 0;
    bool soundThread = false;
};

ProcessWakeups ReadWakeups(int pid)
{
    ProcessWakeups total;
    const QString tasks = QString("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::istringstream status(qemtest::ReadFile((tasks + "/" + task + "/status").toStdString()));
        std::string line;
        bool sound = false;
        while (std::getline(status, line)) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            const std::string key = line.substr(0, colon);
            if (key == "Name") {
                const std::string name = line.substr(line.find_first_not_of(" \t", colon + 1));
                sound = name == "bc::AudioOutput" || name == "alsoft-mixer";
                total.soundThread = total.soundThread || name == "bc::AudioOutput";
            }
            if (key == "voluntary_ctxt_switches") {
                const long long switches = std::atoll(line.c_str() + colon + 1);
                total.switches += switches;
                total.soundSwitches += sound ? switches : 0;
            } else if (key == "nonvoluntary_ctxt_switches") {
                total.preempted += std::atoll(line.c_str() + colon + 1);
            }
        }
    }
    // Fields 14 and 15 of stat (user and system time), after the name in
    // brackets, which may hold blanks.
    const std::string stat = qemtest::ReadFile(QString("/proc/%1/stat").arg(pid).toStdString());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int k = 3; k <= 15 && fields >> field; ++k)
        if (k >= 14)
            total.cpuTicks += std::atoll(field.c_str());
    return total;
}

// The program with no channel shown (a new user's preset: a list of its
// own, empty) sleeps until something happens: over five seconds its
// threads wake at most kIdleWakeups times in all, 25 a second (the texture
// uploader, the audio threads and the display once woke about 1,900 times
// a second between them, and OpenAL Soft's mixer 85 times with nothing to
// play), of them the sound's at most kIdleSoundWakeups, with a sound device
// open (OpenAL Soft's wave-file writer) that sleeps; and it takes almost no
// processor time.
TEST(ViewStartup, AnIdleViewerSleeps)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    qemtest::TempDir dir;
    const std::string common = dir.Path() + "/common";
    ASSERT_TRUE(qemtest::WriteFile(dir.Path() + "/alsoft.conf", "[general]\ndrivers = wave\nfrequency = 48000\n"
                                                                 "channels = stereo\n[wave]\nfile = " +
                                                                     dir.Path() + "/played.wav\n"));
    int pid = -1;
    ASSERT_EQ(qemos::SpawnProcessWithEnv(QEM_VIEW_PROGRAM, {"view"},
                                         {"QEM_COMMON_APPDATA=" + common, "QEM_USER_APPDATA=" + dir.Path() + "/user",
                                          "ALSOFT_CONF=" + dir.Path() + "/alsoft.conf", "ALSOFT_DRIVERS=wave",
                                          "ALSOFT_LOGLEVEL=0", "QEM_VIEW_LOG_LEVEL=7"},
                                         pid),
              0);
    struct Stop {
        int pid;
        ~Stop() { qemos::TerminateProcess(pid, 5000); }
    } stop{pid};
    // Started: the log names the discovery's address, the relays run, the
    // splash (3 s) is gone; then a second without a burst.
    const auto started = Clock::now();
    ASSERT_TRUE(qemtest::WaitUntil(
        [&] {
            const QStringList logs = QDir(LogFolder(common)).entryList({"*.txt"}, QDir::Files);
            return !logs.isEmpty() &&
                   qemtest::ReadFile((LogFolder(common) + "/" + logs.first()).toStdString()).find("Starting WSDD") !=
                       std::string::npos;
        },
        std::chrono::seconds(20)));
    ProcessWakeups before = ReadWakeups(pid);
    ASSERT_TRUE(qemtest::WaitUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const ProcessWakeups now = ReadWakeups(pid);
            const bool quiet = now.switches - before.switches < kIdleWakeups / 5 &&
                               Clock::now() - started > std::chrono::milliseconds(3500);
            before = now;
            return quiet;
        },
        std::chrono::seconds(25)))
        << "the viewer never came to rest";
    const auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const ProcessWakeups after = ReadWakeups(pid);
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    const long long wakeups = after.switches - before.switches;
    const double cpu = static_cast<double>(after.cpuTicks - before.cpuTicks) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
                       seconds;
    const long long sound = after.soundSwitches - before.soundSwitches;
    std::printf("idle viewer: %lld wakeups in %.2f s (%.1f a second), of them the sound's %lld, %lld times "
                "preempted, %.2f %% of a processor\n",
                wakeups, seconds, static_cast<double>(wakeups) / seconds, sound, after.preempted - before.preempted,
                100.0 * cpu);
    EXPECT_LT(wakeups, kIdleWakeups);
    EXPECT_LT(sound, kIdleSoundWakeups);
    // The sound device opened and went to sleep (its debug line), and the
    // output thread runs on, waiting.
    EXPECT_TRUE(after.soundThread);
    const QStringList logs = QDir(LogFolder(common)).entryList({"*.txt"}, QDir::Files);
    ASSERT_FALSE(logs.isEmpty());
    const std::string log = qemtest::ReadFile((LogFolder(common) + "/" + logs.first()).toStdString());
    EXPECT_NE(log.find("OpenALDevice::InitOpenAl() - device name: "), std::string::npos) << log;
    EXPECT_NE(log.find("OpenALDevice::Pause() - the sound device sleeps"), std::string::npos) << log;
    // ThreadSanitizer makes each of those wake-ups five to fifteen times
    // dearer.
    EXPECT_LT(cpu, qemtest::kUnderThreadSanitizer ? 0.15 : 0.02);
}

// Mesa's driver stays loaded so that the leak checker of sanitizer builds
// can name its blocks (see GlTestMain.cpp).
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
    qemtest::EnterPrivateNetwork(argc, argv);
    dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
