// The viewer's display end to end, on an X display (run it under xvfb-run
// with a 1920 x 1920 screen, two CPUs: see the README). Every pair runs ours
// and its peer interleaved, five repetitions in random order; after the
// table the program prints the median ratio of each pair with the lowest
// and highest ratio of the repetitions taken pairwise, and the medians of
// the figures below with their spread.
//  - Upload: one 720 x 576 picture as the decoder stores it (planar 4:2:0,
//    or BGRA where the display cannot draw planar pictures) published in a
//    channel's video pool and copied into its textures by the uploader's
//    pass, against its peer, bare glTexSubImage2D of the same planes into
//    textures of that size; both end with glFinish on one context.
//  - Paint: one paint of the display with 32 live channels (5 tiles per
//    row, 1920 x 1920: every tile on screen) against the renderer's floor
//    for the same frame: clear, 32 textured quads of the tiles' picture
//    size, swap (PaintLimit). Wall time, with glFinish.
//  - Channels: 16 and 32 channels of 720 x 576 and 16 of 1920 x 1080 MPEG-2
//    moving pictures at 25 pictures a second, 8 of 720 x 576 at 29.97 and at
//    50, and 4 and 8 at 59.94, and as view shows them on a 1920 x 1080
//    screen (its display 1400 pixels wide beside the panel, 4 tiles a row,
//    decoded at the size those tiles need) 8 at 25 and at 29.97 and 4 and 8
//    at 59.94, served by test engines in a child process on CPUs outside
//    this process's set, shown by the display on its own timers: decoded
//    (at the reduced size the tiles need), uploaded and painted. The "time"
//    of a repetition is the process's CPU per picture shown (the pictures
//    the tiles drew, by the display's own counters); the peer's is the CPU
//    of one picture that libavcodec decodes at the same reduced size
//    (lowres), libswscale converts to BGRA and glTexSubImage2D uploads,
//    without a paint. Printed per case: the decode size, the pictures shown
//    per second per channel against the channel's rate, the share of the
//    channel's pictures lost, those the display
//    passed over (a newer one replaced them in the tile's textures before
//    a paint) and those lost before the textures, the display's paints a
//    second, the paint time, the CPU per picture shown beside the
//    peer's, the CPUs each group of threads took as measured (renderer,
//    decoders, uploader, display, others), resident memory and threads
//    after the first and the last repetition, beside the memory budget.
// GL work runs partly on the renderer's own threads: paint times are
// wall-clock, CPU figures count every thread of this process.

#include "broadcast/lib/preview/DecoderThread.h"
#include "broadcast/view/TextureUploader.h"
#include "broadcast/view/ViewChannelInfo.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/ViewGLWidget.h"
#include "broadcast/view/ViewGLWidgetItem.h"
#include "broadcast/view/ViewMain.h"
#include "broadcast/view/ViewStreamManager.h"
#include "platform/os/Process.h"
#include "testing/engine/MediaFixtures.h"
#include "testing/engine/StreamPackets.h"
#include "testing/engine/TestEngine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGLWidget>
#include <QScrollArea>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "bench/common/RatioReporter.h"

#include <algorithm>
#include <functional>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kPictures = 50;  // two seconds of moving pictures, looped

const char kMpeg2Answer[] = "version=256,protocol=1,streamformat=8,rawformat=2,streamlayout=1,tctype=1";

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// VmRSS in MiB, the thread count and the open file descriptors of this
// process.
void ProcessFigures(double& residentMiB, int& threads, int& files)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    residentMiB = 0.0;
    threads = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            residentMiB = std::atof(line.c_str() + 6) / 1024.0;
        else if (line.rfind("Threads:", 0) == 0)
            threads = std::atoi(line.c_str() + 8);
    }
    files = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++files;
        closedir(dir);
        files -= 3;  // ".", ".." and the descriptor of the listing
    }
}

// CPU seconds of this process's threads, by the group their name puts them
// in.
std::map<std::string, double> ThreadCpu()
{
    std::map<std::string, double> groups;
    const long ticks = sysconf(_SC_CLK_TCK);
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return groups;
    const std::string self = std::to_string(getpid());
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = text.substr(open + 1, close - open - 1);
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        std::vector<std::string> fields;
        while (rest >> field)
            fields.push_back(field);
        if (fields.size() < 13)
            continue;
        const double seconds = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
        std::string group = "others";
        if (name.rfind("llvmpipe", 0) == 0)
            group = "renderer";
        else if (name.rfind("bc::Decoder", 0) == 0)
            group = "decoders";
        else if (name == "QThread")
            group = "uploader";
        else if (entry->d_name == self)
            group = "display";
        groups[group] += seconds;
    }
    closedir(dir);
    return groups;
}

// ---------------------------------------------------------------------------
// The engines, in a child process

// The child (this program started with --engines) serves `count` channels
// of width x height moving MPEG-2 pictures at `rate` pictures a second; it
// moves to the CPUs outside
// `mask` (the parent's set, as hexadecimal) when there are any, writes its
// ports on one line and ends when its standard input closes.
int RunEngines(int count, int width, int height, double rate, unsigned long long mask)
{
    cpu_set_t others;
    CPU_ZERO(&others);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    for (long cpu = 0; cpu < online && cpu < 64; ++cpu)
        if (!(mask >> cpu & 1))
            CPU_SET(cpu, &others);
    if (CPU_COUNT(&others) > 0)
        sched_setaffinity(0, sizeof others, &others);
    qemtest::PatternOptions options;
    options.moving = true;
    const auto packets = qemtest::PatternPreviewPackets(width, height, kPictures, options);
    std::vector<std::unique_ptr<qemtest::TestEngine>> engines;
    std::string ports;
    for (int i = 0; i < count; ++i) {
        auto engine = std::make_unique<qemtest::TestEngine>();
        if (!engine->StartTcp())
            return 1;
        engine->SetChannelState({"state=InUse", "opmode=Playout,operation=Play",
                                 "sichannelname=\"Channel " + std::to_string(i + 1) + "\"", "cousername=\"editor\"",
                                 "clipname=\"/media/news/clip01\""});
        engine->SetStreamAnswer(kMpeg2Answer);
        engine->SetStreamPackets(packets, qemtest::TestEngine::StreamEnd::Loop);
        engine->SetStreamRate(rate);
        engine->SetRunningTimecode(static_cast<int>(std::lround(rate)));
        ports += std::to_string(engine->Port()) + " ";
        engines.push_back(std::move(engine));
    }
    ports += "\n";
    if (write(1, ports.data(), ports.size()) != static_cast<ssize_t>(ports.size()))
        return 1;
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    return 0;
}

unsigned long long OwnMask()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    unsigned long long mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask |= 1ull << cpu;
    return mask;
}

struct EngineProcess {
    int pid = 0;
    int toChild = -1;
    std::vector<int> ports;

    bool Start(int count, int width, int height, double rate)
    {
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            return false;
        int inRead = -1, inWrite = -1, outRead = -1, outWrite = -1;
        if (qemos::CreatePipe(inRead, inWrite) != 0 || qemos::CreatePipe(outRead, outWrite) != 0)
            return false;
        char mask[32];
        std::snprintf(mask, sizeof mask, "%llx", OwnMask());
        const int failed = qemos::SpawnProcessRedirected(
            self,
            {"bench_viewer_display", "--engines", std::to_string(count), std::to_string(width), std::to_string(height),
             std::to_string(rate), mask},
            inRead, outWrite, pid);
        qemos::ClosePipe(inRead);
        qemos::ClosePipe(outWrite);
        toChild = inWrite;
        std::string text;
        char buffer[256];
        long n = 0;
        while (!failed && text.find('\n') == std::string::npos &&
               (n = qemos::ReadPipe(outRead, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        qemos::ClosePipe(outRead);
        std::istringstream words(text);
        int port = 0;
        while (words >> port)
            ports.push_back(port);
        return !failed && static_cast<int>(ports.size()) == count;
    }
    ~EngineProcess()
    {
        if (toChild >= 0)
            qemos::ClosePipe(toChild);
        if (pid > 0)
            qemos::WaitProcess(pid);
    }
};

// The engines of every case, started once and shared by the repetitions.
std::map<std::string, std::unique_ptr<EngineProcess>> gEngines;

EngineProcess& Engines(int count, int width, int height, double rate = 25.0)
{
    const std::string key = std::to_string(count) + "x" + std::to_string(width) + "x" + std::to_string(height) + "@" +
                            std::to_string(rate);
    std::unique_ptr<EngineProcess>& engines = gEngines[key];
    if (!engines) {
        engines = std::make_unique<EngineProcess>();
        engines->Start(count, width, height, rate);
    }
    return *engines;
}

// ---------------------------------------------------------------------------
// A display with live channels

// The display in a scroll area of the screen's size, as the main window
// holds it, with a channel for every engine.
struct LiveDisplay {
    QScrollArea area;
    std::unique_ptr<bc::ViewGLWidget> display;
    std::vector<std::shared_ptr<bc::ViewChannelInfo>> channels;

    LiveDisplay(const EngineProcess& engines, int perRow, int width, int height)
    {
        bc::ViewConfigHandler::Instance().GetConfig().mPreset.mItemsPerRow = perRow;
        bc::ViewConfigHandler::Instance().GetConfig().mPreset.mClipName = true;
        display = std::make_unique<bc::ViewGLWidget>(&area, bc::ViewStreamManager::Instance().GetShareWidget());
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setWidgetResizable(false);
        area.setWidget(display.get());
        area.resize(width, height);
        display->resize(width, height);
        area.show();
        for (int port : engines.ports) {
            auto channel = std::make_shared<bc::ViewChannelInfo>(QString("tcp:127.0.0.1:%1").arg(port));
            display->SlotAdd(channel);
            channel->Start();
            channels.push_back(channel);
        }
    }
    ~LiveDisplay()
    {
        area.takeWidget();
        display.reset();
        channels.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The last picture each tile drew.
    std::vector<std::int64_t> Shown() const
    {
        std::vector<std::int64_t> shown;
        for (const auto& item : display->GetItems()) {
            const auto consumers = item->GetTextureConsumers();
            shown.push_back(consumers.isEmpty() ? 0 : consumers[0].Sequence());
        }
        return shown;
    }
    // Until every tile has drawn pictures (at most 30 s).
    bool WaitForPictures()
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            const auto shown = Shown();
            if (!shown.empty() && std::all_of(shown.begin(), shown.end(), [](std::int64_t s) { return s > 2; }))
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return false;
    }
};

// ---------------------------------------------------------------------------
// Upload

constexpr int kUploadWidth = 720, kUploadHeight = 576;

void FillPlanes(std::uint8_t* data, std::int64_t bytes, int n)
{
    for (std::int64_t i = 0; i < bytes; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + n * 13 + (i >> 9));
}

void UploadOurs(benchmark::State& state)
{
    using Properties = QemCore::DataPoolVideoProperties;
    QGLWidget root;
    root.makeCurrent();
    QemGui::TextureUploader uploader(2, root.context());
    const std::int32_t format = uploader.PlanarTextures() ? Properties::Planar420 : Properties::Bgra8;
    const std::int64_t bytes = Properties::Bytes(format, kUploadWidth, kUploadHeight);
    auto pool = std::make_shared<QemCore::VideoBufferPool>();
    pool->Allocate(3, static_cast<std::uint32_t>(bytes));
    QemCore::DataPoolProducer<QemCore::VideoBufferPool> producer(pool);
    for (int i = 0; i < 3; ++i) {
        QemCore::RawBuffer* buffer = nullptr;
        Properties* properties = nullptr;
        producer.SelectNext(&buffer, &properties);
        FillPlanes(buffer->data, bytes, i);
        *properties = Properties{kUploadWidth, kUploadHeight, format};
        producer.Commit(0);
    }
    uploader.AddInput(QemCore::DataPoolConsumer<QemCore::VideoBufferPool>(pool.get(), pool, true));
    auto textures = uploader.GetConsumer(pool.get());
    uploader.MakeCurrent();
    std::int64_t published = 0;
    for (auto _ : state) {
        QemCore::RawBuffer* buffer = nullptr;
        Properties* properties = nullptr;
        producer.SelectNext(&buffer, &properties);
        *properties = Properties{kUploadWidth, kUploadHeight, format};
        producer.Commit(3);
        uploader.UploadPass();
        glFinish();
        ++published;
    }
    QemGui::TextureData* texture = nullptr;
    textures.SelectLatest(&texture);
    state.counters["uploaded"] = static_cast<double>(textures.Sequence()) / static_cast<double>(published);
    textures.ReleaseHeld();
    uploader.DoneCurrent();
    root.makeCurrent();
}

GLuint MakePeerTexture(GLint internal, GLenum format, int width, int height)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void UploadPeer(benchmark::State& state)
{
    QGLWidget root;
    root.makeCurrent();
    QemGui::TextureUploader probe(2, root.context());
    const bool planar = probe.PlanarTextures();
    root.makeCurrent();
    const int w = kUploadWidth, h = kUploadHeight, cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<std::uint8_t> frame(planar ? static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch
                                           : static_cast<size_t>(w) * h * 4);
    FillPlanes(frame.data(), static_cast<std::int64_t>(frame.size()), 0);
    std::vector<GLuint> textures;
    if (planar) {
        textures = {MakePeerTexture(GL_LUMINANCE8, GL_LUMINANCE, w, h), MakePeerTexture(GL_LUMINANCE8, GL_LUMINANCE, cw, ch),
                    MakePeerTexture(GL_LUMINANCE8, GL_LUMINANCE, cw, ch)};
    } else {
        textures = {MakePeerTexture(GL_RGBA8, GL_BGRA, w, h)};
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        if (planar) {
            glBindTexture(GL_TEXTURE_2D, textures[0]);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_LUMINANCE, GL_UNSIGNED_BYTE, frame.data());
            glBindTexture(GL_TEXTURE_2D, textures[1]);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cw, ch, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                            frame.data() + static_cast<size_t>(w) * h);
            glBindTexture(GL_TEXTURE_2D, textures[2]);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cw, ch, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                            frame.data() + static_cast<size_t>(w) * h + static_cast<size_t>(cw) * ch);
        } else {
            glBindTexture(GL_TEXTURE_2D, textures[0]);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
    }
    for (GLuint texture : textures)
        glDeleteTextures(1, &texture);
}

// ---------------------------------------------------------------------------
// Paint

constexpr int kScreen = 1920;

// The floor of the same frame on this renderer: a widget of the display's
// size that clears and draws 32 textured quads at the tiles' picture
// rectangles, then swaps.
class FloorWidget : public QGLWidget {
public:
    FloorWidget(const QGLWidget* share, std::vector<QRectF> pictures)
        : QGLWidget(QGLFormat::defaultFormat(), nullptr, share), mPictures(std::move(pictures))
    {
    }
    GLuint texture = 0;

protected:
    void initializeGL() override
    {
        std::vector<std::uint8_t> frame(static_cast<size_t>(kUploadWidth) * kUploadHeight * 4);
        FillPlanes(frame.data(), static_cast<std::int64_t>(frame.size()), 1);
        texture = MakePeerTexture(GL_RGBA8, GL_BGRA, kUploadWidth, kUploadHeight);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kUploadWidth, kUploadHeight, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void resizeGL(int width, int height) override
    {
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, width, height, 0.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
    }
    void paintGL() override
    {
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glColor3d(1.0, 1.0, 1.0);
        for (const QRectF& r : mPictures) {
            glBegin(GL_QUADS);
            glTexCoord2d(0.0, 1.0);
            glVertex2d(r.left(), r.bottom());
            glTexCoord2d(0.0, 0.0);
            glVertex2d(r.left(), r.top());
            glTexCoord2d(1.0, 0.0);
            glVertex2d(r.right(), r.top());
            glTexCoord2d(1.0, 1.0);
            glVertex2d(r.right(), r.bottom());
            glEnd();
        }
        glDisable(GL_TEXTURE_2D);
    }

private:
    std::vector<QRectF> mPictures;
};

// The 32 live channels of the paint pair and the floor, made at the first
// use.
std::unique_ptr<LiveDisplay> gPaintDisplay;
std::unique_ptr<FloorWidget> gFloor;

LiveDisplay* PaintDisplay()
{
    std::unique_ptr<LiveDisplay>& live = gPaintDisplay;
    if (!live) {
        EngineProcess& engines = Engines(32, kUploadWidth, kUploadHeight);
        if (static_cast<int>(engines.ports.size()) != 32)
            return nullptr;
        live = std::make_unique<LiveDisplay>(engines, 5, kScreen, kScreen);
        live->WaitForPictures();
    }
    return live.get();
}

// Shows one of the pair's two windows (the other hidden: the screen shows
// the one measured, as it shows the display in use) and waits until it is
// on screen.
void ShowOnly(QWidget* shown, QWidget* hidden)
{
    if (hidden)
        hidden->hide();
    shown->show();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 2000 && (!shown->isVisible() || shown->visibleRegion().isEmpty()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// CPU milliseconds a paint of the renderer's threads and the display's
// (the main thread), by pair member ("ours", "floor"), one entry a
// repetition: the decoders and the uploader that run meanwhile are not
// counted.
std::map<std::string, std::vector<double>> gPaintCpuMs;

double PaintThreadsCpu()
{
    const std::map<std::string, double> groups = ThreadCpu();
    double seconds = 0.0;
    for (const char* group : {"renderer", "display"})
        if (groups.count(group))
            seconds += groups.at(group);
    return seconds;
}

// The paints one after the other; no events are taken between them, so no
// timer paints beside the ones timed.
template <class Paint>
void TimePaints(benchmark::State& state, const char* member, const Paint& paint)
{
    const double cpu0 = PaintThreadsCpu();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        paint();
        glFinish();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) * 1e-9);
    }
    if (state.iterations() > 0)
        gPaintCpuMs[member].push_back((PaintThreadsCpu() - cpu0) * 1000.0 / static_cast<double>(state.iterations()));
}

void PaintOurs(benchmark::State& state)
{
    LiveDisplay* live = PaintDisplay();
    if (!live) {
        state.SkipWithError("the test engines did not start");
        return;
    }
    ShowOnly(&live->area, gFloor.get());
    live->display->makeCurrent();
    TimePaints(state, "ours", [&] { live->display->updateGL(); });
}

void PaintLimit(benchmark::State& state)
{
    LiveDisplay* live = PaintDisplay();
    if (!live) {
        state.SkipWithError("the test engines did not start");
        return;
    }
    std::unique_ptr<FloorWidget>& floor = gFloor;
    if (!floor) {
        std::vector<QRectF> pictures;
        for (const auto& item : live->display->GetItems())
            pictures.push_back(item->GetPictureRect());
        floor = std::make_unique<FloorWidget>(bc::ViewStreamManager::Instance().GetShareWidget(), pictures);
        floor->resize(live->display->size());
    }
    ShowOnly(floor.get(), &live->area);
    floor->makeCurrent();
    TimePaints(state, "floor", [&] { floor->updateGL(); });
}

// ---------------------------------------------------------------------------
// Channels

constexpr int kChannelSeconds = 4;

// The display as view has it on a 1920 x 1080 screen: the main window's
// panel beside it leaves it this wide (4 tiles a row of about 350 x 250).
constexpr int kViewDisplayWidth = 1400, kViewDisplayHeight = 1080;

// A case: count channels of width x height at rate pictures a second,
// given as benchmark arguments (count, height, rate in hundredths, and 1
// for the display at view's size, else 0: the 1920-pixel square).
struct ChannelCase {
    int count;
    int width;
    int height;
    double rate;
    bool viewSize;
    explicit ChannelCase(const benchmark::State& state)
        : count(static_cast<int>(state.range(0))),
          width(state.range(1) == 1080 ? 1920 : 720),
          height(static_cast<int>(state.range(1))),
          rate(static_cast<double>(state.range(2)) / 100.0),
          viewSize(state.range(3) != 0)
    {
    }
    int PerRow() const { return count > 16 ? 5 : 4; }
    int DisplayWidth() const { return viewSize ? kViewDisplayWidth : kScreen; }
    int DisplayHeight() const { return viewSize ? kViewDisplayHeight : kScreen; }
    std::string Key() const
    {
        char text[128];
        std::snprintf(text, sizeof text, "%d x %d x %d at %.2f%s", count, width, height, rate,
                      viewSize ? " in view's display" : "");
        return text;
    }
    // The reduced-resolution level the decoders use for the tiles' picture
    // size on the 1920-pixel screen (the tile's own proportions: picture
    // height 0.6789 of the tile less 3, 16:9), and the size decoded.
    int DecodeLevel() const
    {
        const double tileWidth = static_cast<double>(DisplayWidth()) / PerRow();
        const double tileHeight = tileWidth * 10.0 / 14.0;
        const double shownHeight = (tileHeight - 3.0) * static_cast<double>(0.6789f);
        const double shownWidth = shownHeight * static_cast<double>(16.0f / 9.0f);
        return bc::DecoderThread::LowResolutionFor(width, height, static_cast<int>(std::ceil(shownWidth)),
                                                   static_cast<int>(std::ceil(shownHeight)));
    }
};

struct ChannelFigures {
    double shownPerSecond = 0.0;   // per channel, by the display's own counters
    // Per channel: pictures in the tiles' textures a newer one replaced
    // before a paint drew them (the display's losses); the rest of the
    // channel's rate that never reached the textures is lost before them
    // (engine, decoder, uploader).
    double passedPerSecond = 0.0;
    double paintsPerSecond = 0.0;  // the display's paints on its own timers
    double paintMs = 0.0;
    double cpuPerPictureMs = 0.0;  // the process's CPU per picture shown
    double residentMiB = 0.0;
    int threads = 0;
    int files = 0;
    std::map<std::string, double> cpus;  // CPUs taken, by thread group, as measured
};
std::map<std::string, std::vector<ChannelFigures>> gFigures;
std::map<std::string, ChannelCase> gCases;
// The peer's CPU per picture (ms), by case.
std::map<std::string, std::vector<double>> gPeerMs;

// The paint pair's channels would run beside the channel cases.
void EndPaintDisplay()
{
    gFloor.reset();
    gPaintDisplay.reset();
}

void ChannelsOurs(benchmark::State& state)
{
    EndPaintDisplay();
    const ChannelCase c(state);
    EngineProcess& engines = Engines(c.count, c.width, c.height, c.rate);
    if (static_cast<int>(engines.ports.size()) != c.count) {
        state.SkipWithError("the test engines did not start");
        return;
    }
    for (auto _ : state) {
        ChannelFigures figures;
        LiveDisplay live(engines, c.PerRow(), c.DisplayWidth(), c.DisplayHeight());
        if (!live.WaitForPictures()) {
            state.SkipWithError("not every tile shows pictures");
            return;
        }
        // The display runs on its own timers while the channels decode and
        // upload; the pictures shown are the display's own counts.
        const auto counted = [&] {
            std::int64_t shown = 0;
            for (const auto& channel : live.channels)
                shown += live.display->GetPicturesShown(channel);
            return shown;
        };
        const auto passedOver = [&] {
            std::int64_t passed = 0;
            for (const auto& channel : live.channels)
                passed += live.display->GetPicturesPassedOver(channel);
            return passed;
        };
        const std::int64_t shown0 = counted();
        const std::int64_t passed0 = passedOver();
        const int paints0 = live.display->GetPaintedTicks();
        const auto threads0 = ThreadCpu();
        const double cpu0 = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        // The program's own event loop, which sleeps until something is due:
        // the measuring adds no polling of its own to the display's thread.
        QEventLoop loop;
        QTimer::singleShot(kChannelSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double seconds = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
        const double cpu = CpuSeconds() - cpu0;
        const std::int64_t shown = counted() - shown0;
        const std::int64_t passed = passedOver() - passed0;
        for (const auto& [group, seconds0] : ThreadCpu())
            figures.cpus[group] = (seconds0 - (threads0.count(group) ? threads0.at(group) : 0.0)) / seconds;
        figures.shownPerSecond = static_cast<double>(shown) / seconds / c.count;
        figures.passedPerSecond = static_cast<double>(passed) / seconds / c.count;
        figures.paintsPerSecond = (live.display->GetPaintedTicks() - paints0) / seconds;
        figures.cpuPerPictureMs = shown > 0 ? cpu / static_cast<double>(shown) * 1e3 : 0.0;
        ProcessFigures(figures.residentMiB, figures.threads, figures.files);
        // The paint alone, timed one by one.
        double paint = 0.0;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer timer;
            timer.start();
            live.display->updateGL();
            glFinish();
            paint += static_cast<double>(timer.nsecsElapsed()) * 1e-9;
            QCoreApplication::processEvents();
        }
        figures.paintMs = paint / 20.0 * 1e3;
        state.SetIterationTime(shown > 0 ? cpu / static_cast<double>(shown) : 1.0);
        gFigures[c.Key()].push_back(figures);
        gCases.emplace(c.Key(), c);
    }
}

// The peer of a picture: libavcodec decodes the same moving pictures (one
// thread) at the reduced size our decoders use for the case's tiles (its
// lowres option: the same fraction of the work), libswscale converts them
// to BGRA and glTexSubImage2D uploads them, glFinish included; no paint.
// Its time is the CPU of one picture.
void ChannelsPeer(benchmark::State& state)
{
    EndPaintDisplay();
    const ChannelCase c(state);
    static std::map<int, std::vector<qemtest::EncodedPicture>> cache;
    std::vector<qemtest::EncodedPicture>& pictures = cache[c.height];
    if (pictures.empty())
        pictures = qemtest::EncodeMpeg2Moving(c.width, c.height, kPictures);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    context->lowres = std::min(c.DecodeLevel(), static_cast<int>(codec->max_lowres));
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    std::vector<std::uint8_t> bgra(static_cast<size_t>(c.width) * c.height * 4);
    QGLWidget root;
    root.makeCurrent();
    const GLuint texture = MakePeerTexture(GL_RGBA8, GL_BGRA, c.width, c.height);
    glBindTexture(GL_TEXTURE_2D, texture);
    size_t next = 0;
    for (auto _ : state) {
        const double cpu0 = CpuSeconds();
        int frames = 0;
        while (frames < 25) {
            const auto& picture = pictures[next++ % pictures.size()];
            packet->data = const_cast<std::uint8_t*>(picture.data.data());
            packet->size = static_cast<int>(picture.data.size());
            avcodec_send_packet(context, packet);
            while (avcodec_receive_frame(context, frame) == 0) {
                scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                              AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
                std::uint8_t* planes[1] = {bgra.data()};
                const int strides[1] = {frame->width * 4};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame->width, frame->height, GL_BGRA, GL_UNSIGNED_BYTE,
                                bgra.data());
                glFinish();
                ++frames;
            }
        }
        const double perPicture = (CpuSeconds() - cpu0) / frames;
        state.SetIterationTime(perPicture);
        gPeerMs[c.Key()].push_back(perPicture * 1e3);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "median (lowest-highest)" of one figure over the repetitions.
std::string Spread(const std::vector<ChannelFigures>& runs, const std::function<double(const ChannelFigures&)>& figure,
                   const char* format)
{
    std::vector<double> values;
    for (const ChannelFigures& run : runs)
        values.push_back(figure(run));
    char text[128];
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::snprintf(text, sizeof text, format, Median(values), *low, *high);
    return text;
}

// The memory a channel's pictures take by the pipeline's own sizes, in MiB:
// the video pool's three entries, the two textures of the display, the
// decoder's reference and output pictures (about five, planar) and the
// stream buffers' touched part (three packets).
double BudgetMiB(int width, int height, bool planar)
{
    using Properties = QemCore::DataPoolVideoProperties;
    const double picture = static_cast<double>(
        Properties::Bytes(planar ? Properties::Planar420 : Properties::Bgra8, width, height));
    const double planes = static_cast<double>(Properties::Bytes(Properties::Planar420, width, height));
    const double packet = static_cast<double>(width) * height * 15 / 8 / 25 * 3;  // at 0.6 bits a pixel
    return (3 * picture + 2 * picture + 5 * planes + 3 * packet) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 7 && std::strcmp(argv[1], "--engines") == 0)
        return RunEngines(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]),
                          std::strtoull(argv[6], nullptr, 16));
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_viewer_display needs an X display (run it under xvfb-run -a)\n");
        return 1;
    }
    QApplication application(argc, argv);
    benchmark::RegisterBenchmark("UploadOurs", UploadOurs)->UseRealTime();
    benchmark::RegisterBenchmark("UploadPeer", UploadPeer)->UseRealTime();
    benchmark::RegisterBenchmark("PaintOurs/32", PaintOurs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(100);
    benchmark::RegisterBenchmark("PaintLimit/32", PaintLimit)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(100);
    // Channels: count, picture height, rate in hundredths of a picture a
    // second.
    // The last four: the display at view's size, as on the screen.
    for (const auto& args :
         {std::vector<std::int64_t>{16, 576, 2500, 0}, {32, 576, 2500, 0}, {16, 1080, 2500, 0}, {8, 576, 2997, 0},
          {8, 576, 5000, 0}, {4, 576, 5994, 0}, {8, 576, 5994, 0}, {8, 576, 2500, 1}, {8, 576, 2997, 1},
          {4, 576, 5994, 1}, {8, 576, 5994, 1}}) {
        benchmark::RegisterBenchmark("ChannelsOurs", ChannelsOurs)->Args(args)->Iterations(1)->UseManualTime();
        benchmark::RegisterBenchmark("ChannelsPeer", ChannelsPeer)->Args(args)->Iterations(1)->UseManualTime();
    }
    if (!qembench::InitializeInterleaved(argc, argv))
        return 1;
    qembench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    if (!gPaintCpuMs["ours"].empty() && !gPaintCpuMs["floor"].empty()) {
        const auto spread = [](const std::vector<double>& values) {
            char text[64];
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            std::snprintf(text, sizeof text, "%.1f ms (%.1f-%.1f)", Median(values), *low, *high);
            return std::string(text);
        };
        std::printf("Paint/32: CPU a paint of the renderer's and the display's threads: ours %s, floor %s; at 25 "
                    "paints a second %.2f and %.2f of a core\n",
                    spread(gPaintCpuMs["ours"]).c_str(), spread(gPaintCpuMs["floor"]).c_str(),
                    Median(gPaintCpuMs["ours"]) * 0.025, Median(gPaintCpuMs["floor"]) * 0.025);
    }
    std::printf("Channels: the time of a case is the CPU per picture shown: ours, the whole process (decode, "
                "upload, paint) over the pictures the tiles drew; the peer, one picture decoded at the same reduced "
                "size, converted to BGRA and uploaded, without a paint. peer/ours above 1: ours costs less\n");
    for (const auto& [key, runs] : gFigures) {
        if (runs.empty())
            continue;
        const auto spread = [&runs](double (*figure)(const ChannelFigures&)) {
            return Spread(runs, figure, "%.2f (%.2f-%.2f)");
        };
        const ChannelCase& c = gCases.at(key);
        const int level = c.DecodeLevel();
        std::printf("%s: decoded at %d x %d (1/%d of each side); pictures shown a second per channel %s of %.2f; "
                    "paints a second %s; paint %s ms\n",
                    key.c_str(), c.width >> level, c.height >> level, 1 << level,
                    spread([](const ChannelFigures& f) { return f.shownPerSecond; }).c_str(), c.rate,
                    spread([](const ChannelFigures& f) { return f.paintsPerSecond; }).c_str(),
                    spread([](const ChannelFigures& f) { return f.paintMs; }).c_str());
        std::printf("  pictures lost %s %% of the channel's rate\n",
                    Spread(
                        runs,
                        [&c](const ChannelFigures& f) {
                            return std::max(0.0, 100.0 * (c.rate - f.shownPerSecond) / c.rate);
                        },
                        "%.2f (%.2f-%.2f)")
                        .c_str());
        std::printf("  pictures a second per channel the display passed over %s; lost before the tiles' textures "
                    "%s\n",
                    spread([](const ChannelFigures& f) { return f.passedPerSecond; }).c_str(),
                    Spread(
                        runs,
                        [&c](const ChannelFigures& f) {
                            return std::max(0.0, c.rate - f.shownPerSecond - f.passedPerSecond);
                        },
                        "%.2f (%.2f-%.2f)")
                        .c_str());
        std::vector<double> peer = gPeerMs.count(key) ? gPeerMs.at(key) : std::vector<double>();
        std::printf("  CPU per picture shown %s ms; the peer's per picture at the same decode size %.2f ms\n",
                    spread([](const ChannelFigures& f) { return f.cpuPerPictureMs; }).c_str(), Median(peer));
        std::vector<double> totals;
        for (const ChannelFigures& run : runs) {
            double total = 0.0;
            for (const auto& [group, cpus] : run.cpus)
                total += cpus;
            totals.push_back(total);
        }
        std::printf("  CPUs taken, as measured:");
        for (const auto& [group, unused] : runs.front().cpus) {
            std::vector<double> values;
            for (const ChannelFigures& run : runs)
                values.push_back(run.cpus.count(group) ? run.cpus.at(group) : 0.0);
            std::printf(" %s %.2f", group.c_str(), Median(values));
        }
        std::printf("; in all %.2f\n", Median(totals));
        std::printf("  resident %.0f MiB, %d threads, %d files after the first repetition; %.0f MiB, %d threads, %d "
                    "files after the last\n",
                    runs.front().residentMiB, runs.front().threads, runs.front().files, runs.back().residentMiB,
                    runs.back().threads, runs.back().files);
    }
    const bool planar = bc::ViewChannelMedia::IsPlanarMpegVideo();
    std::printf("Memory budget per channel (pool entries, textures, decoder pictures, stream packets; %s): 720 x 576 "
                "%.1f MiB, 1920 x 1080 %.1f MiB\n",
                planar ? "planar pictures" : "BGRA pictures", BudgetMiB(720, 576, planar),
                BudgetMiB(1920, 1080, planar));
    // The displays, the channels and the relays end before the application
    // object does; then the engines.
    EndPaintDisplay();
    bc::ViewStreamManager::Instance().Shutdown();
    gEngines.clear();
    benchmark::Shutdown();
    return 0;
}
