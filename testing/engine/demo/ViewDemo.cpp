// view_demo: a first look at the viewer without a video server. In a
// private network namespace (loopback only, so the machine's port 3702 and
// multicast group stay untouched) it starts the test engine for four
// channels of one server on 127.0.0.1:4711..4714 (moving test pictures of
// four sizes (the moving picture of the test fixtures: drifting stripes, a
// circling disc, a sweeping bar), running timecode, a tone of its own per
// channel), a
// WS-Discovery announcer of the server's four channel services, and then
// `view` in the same namespace with a settings folder of its own (a preset
// in "auto" mode, so the viewer shows what discovery finds). It ends when
// the viewer ends.
//
//   view_demo --view <path of view> [--check <seconds> [--screenshot <png>]]
//
// With --check the demo watches the screen instead of waiting: once it shows
// four tiles with moving pictures it saves the screenshot, ends the viewer
// and exits 0; after the seconds have passed without, it exits 1.

#include "platform/os/Process.h"
#include "testing/engine/StreamPackets.h"
#include "testing/engine/demo/DemoViewer.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEngineBasePort = 4710;

// The red squares of the moving picture's ident blocks, each one tile's.
std::vector<QRect> IdentSquares(const QImage& image)
{
    std::vector<QRect> found;
    const auto red = [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        return qemtest::DemoIsPatternRed(qRed(p), qGreen(p), qBlue(p));
    };
    for (const qemtest::DemoBox& box : qemtest::DemoFilledRegions(image.width(), image.height(), red, 16, 10))
        found.push_back(QRect(box.x, box.y, box.width, box.height));
    return found;
}

// The scene beside the ident: the square is an eighth of the picture's
// width and height from its top left corner; the scene right of the ident
// block, above the bar's strip, moves all over.
QRect SceneBeside(const QRect& square)
{
    return QRect(square.left() + 2 * square.width() + 2, square.top(), 6 * square.width() - 4,
                 7 * square.height() - 2);
}

int ChangedPixels(const QImage& a, const QImage& b, const QRect& rect)
{
    int changed = 0;
    const QRect area = rect.intersected(a.rect()).intersected(b.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return changed;
}

// Tiles whose picture moved between the two shots: a twentieth of the
// scene changed.
int MovingTiles(const QImage& before, const QImage& after)
{
    int moving = 0;
    for (const QRect& square : IdentSquares(after)) {
        const QRect scene = SceneBeside(square);
        moving += ChangedPixels(before, after, scene) > scene.width() * scene.height() / 20 ? 1 : 0;
    }
    return moving;
}

}  // namespace

int main(int argc, char** argv)
{
    qemtest::EnterPrivateNetwork(argc, argv);
    const std::string viewProgram = qemtest::DemoArgument(argc, argv, "--view");
    const std::string check = qemtest::DemoArgument(argc, argv, "--check");
    const std::string screenshot = qemtest::DemoArgument(argc, argv, "--screenshot");
    if (viewProgram.empty()) {
        std::cerr << "usage: view_demo --view <path of view> [--check <seconds> [--screenshot <png>]]\n";
        return 2;
    }
    if (!qemtest::InPrivateNetwork()) {
        std::cerr << "view_demo: no private network namespace: " << qemtest::PrivateNetworkProblem() << "\n";
        return 1;
    }

    // The preset shows what discovery finds.
    bc::ViewPreset preset;
    preset.mChannelMode = bc::ViewPreset::ChannelModeAuto;
    preset.SetItemsPerRow(2);
    std::string folder, error;
    if (!qemtest::DemoSettingsFolder("qem-view-demo", preset, folder, error)) {
        std::cerr << "view_demo: " << error << "\n";
        return 1;
    }

    std::cout << "view_demo: making the test pictures ..." << std::endl;
    const Clock::time_point started = Clock::now();
    qemtest::DemoEngines engines;
    if (!engines.Start(kEngineBasePort, error)) {
        std::cerr << "view_demo: " << error << "\n";
        return 1;
    }
    std::cout << "view_demo: the engines stream after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count() << " ms"
              << std::endl;
    std::vector<qemtest::WsddService> services;
    for (size_t i = 0; i < engines.Engines().size(); ++i)
        services.push_back(qemtest::DemoChannelService(static_cast<int>(i) + 1, qemtest::DemoChannels()[i].name));
    qemtest::WsddAnnouncer announcer;
    if (!announcer.Start(&error)) {
        std::cerr << "view_demo: the WS-Discovery announcer cannot start: " << error << "\n";
        return 1;
    }
    for (const auto& service : services)
        announcer.AddService(service);

    int pid = 0;
    if (const int failed = qemos::SpawnProcess({viewProgram}, pid)) {
        std::cerr << "view_demo: " << viewProgram << " cannot be started: " << std::strerror(failed) << "\n";
        return 1;
    }
    std::cout << "view_demo: view runs (process " << pid << "); four channels on 127.0.0.1:4711..4714" << std::endl;
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        qemos::WaitProcess(pid);
        ended = true;
    });

    int result = 0;
    std::unique_ptr<QGuiApplication> application;
    if (!check.empty()) {
        application = std::make_unique<QGuiApplication>(argc, argv);
        result = 1;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(check.empty() ? 0 : std::atoi(check.c_str()));
    Clock::time_point nextHello = Clock::now();
    QImage before;
    while (!ended) {
        // Hello now and then: the first ones may come before the viewer
        // listens.
        if (Clock::now() >= nextHello) {
            for (const auto& service : services)
                announcer.SendHello(service);
            nextHello = Clock::now() + std::chrono::seconds(2);
        }
        if (application) {
            const QImage after = application->primaryScreen()->grabWindow(0).toImage();
            const int moving = before.isNull() ? 0 : MovingTiles(before, after);
            if (moving >= 4) {
                if (!screenshot.empty())
                    after.save(QString::fromStdString(screenshot));
                std::cout << "view_demo: the screen shows " << moving << " tiles with moving pictures "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()
                          << " ms after the start" << std::endl;
                result = 0;
                break;
            }
            before = after;
            if (Clock::now() > deadline) {
                if (!screenshot.empty())
                    after.save(QString::fromStdString(screenshot));
                std::cout << "view_demo: after " << check << " s the screen shows " << moving
                          << " tiles with moving pictures, not 4" << std::endl;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // The waiter collects the viewer; it gets a few seconds to end.
    qemtest::EndViewer(pid, ended, std::chrono::seconds(5));
    waiter.join();
    announcer.Stop();
    engines.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
