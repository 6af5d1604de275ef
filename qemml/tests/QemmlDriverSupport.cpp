#include "qemml/tests/QemmlDriverSupport.h"

#include "qemml/qemml_queue.h"
#include "qemml/qemml_render.h"
#include "qemml/qemml_thread.h"

#include "platform/board/SimBoard.h"

#include <chrono>

namespace qemmltest {

std::string DriverProfile(std::uint32_t memory, int boardtype, bool loopback)
{
    std::string profile = TwoBoardProfile();
    const std::string first = "memory = 0x1000000\n";
    const std::size_t at = profile.find(first);
    char line[64];
    std::snprintf(line, sizeof line, "memory = 0x%x\n%s", memory, loopback ? "input = loopback\n" : "");
    profile.replace(at, first.size(), line);
    const std::string type = "boardtype = 18\n";
    profile.replace(profile.find(type), type.size(), "boardtype = " + std::to_string(boardtype) + "\n");
    return profile;
}

int CompletePlanByHand(qemml_path* path, qemml_bufferinfo* record)
{
    for (std::int32_t i = 0; i < record->renderordercount; ++i) {
        qemml_render& entry = record->renders[record->renderorder[i]];
        entry.executor = QEMML_EXEC_DRIVER;
        for (int s = 0; s < entry.sourcecount && s < 4; ++s) {
            if (entry.psource[s] && path->output)
                entry.psource[s]->transfermarks |= 1;
        }
    }
    return 0;
}

Ticker::Ticker(const char* device)
    : mThread([this, device] {
          while (!mStop.load()) {
              qemboard::SimBoard::Tick(device);
              std::this_thread::sleep_for(std::chrono::milliseconds(3));
          }
      })
{
}

Ticker::~Ticker()
{
    mStop.store(true);
    mThread.join();
}

void DriverStage::SetUp()
{
    ASSERT_TRUE(mLibrary.Loaded()) << mLibrary.Error();
    ClearLog();
}

void DriverStage::TearDown()
{
    for (qemml_path* path : mStaged) {
        qemml_driver_close(path);
        qemml_thread_closeevents(path);
    }
    for (MLopenid handle : mHandles)
        EXPECT_EQ(mlClose(handle), ML_STATUS_NO_ERROR);
    EXPECT_EQ(qemboard::SimBoard::Counters().allocations, 0);
}

qemml_path* DriverStage::Open(MLint64 object)
{
    MLopenid handle = 0;
    if (mlOpen(object, nullptr, &handle) != ML_STATUS_NO_ERROR)
        return nullptr;
    mHandles.push_back(handle);
    InstallLog(handle);
    auto* path = reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(handle));
    if (qemml_thread_createevents(path) != 0)
        return nullptr;
    qemml_driver_open(path);
    mStaged.push_back(path);
    return path;
}

qemml_bufferinfo* DriverStage::Post(qemml_path* path, std::int32_t size, int sources, void* data)
{
    qemml_bufferinfo* record = qemml_bufferinfo_new();
    if (!record)
        return nullptr;
    static std::int32_t serial = 0;
    record->bufferid = ++serial;
    record->audiocontrol = static_cast<std::int32_t>(0x80000000u);
    qemml_render& entry = record->renders[0];
    for (int s = 0; s < sources; ++s) {
        qemml_image* image = qemml_image_new(record);
        if (!data) {
            mBuffers.emplace_back(static_cast<std::size_t>(size), static_cast<std::uint8_t>(s + 1));
            image->vbufferaddr = mBuffers.back().data();
        } else {
            image->vbufferaddr = data;
        }
        image->vbuffercmd = QEMML_KIND_PICTURE;
        image->vbuffersize = size;
        image->width = 64;
        image->height = 8;
        entry.psource[s] = image;
    }
    qemml_image* sink = qemml_image_new(record);
    sink->vbuffercmd = QEMML_KIND_VIDEOIO;
    entry.pimagedest = sink;
    entry.sourcecount = sources;
    entry.inuse = 1;
    record->renderorder[0] = 0;
    record->renderordercount = 1;
    CompletePlanByHand(path, record);
    MLpv list[] = {Pv(ML_IMAGE_WIDTH_INT32, 64), PvEnd()};
    if (mlDIQueueSend(path->queues, QEMML_MESSAGE_BUFFERS, list, record, sizeof *record) != ML_STATUS_NO_ERROR) {
        qemml_bufferinfo_free(record);
        return nullptr;
    }
    qemml_message* message = nullptr;
    MLpv* taken = nullptr;
    qemml_buffer_take(path->queues, 'i', &message, nullptr, &taken, nullptr, nullptr);
    record->message = message;
    record->pv = taken;
    mlDIMessageSetRoute(message, "d");
    qemml_buffer_advance(path->queues, 'i', message, QEMML_MESSAGE_BUFFERS);
    return record;
}

void DriverStage::Pass(qemml_path* path)
{
    qemml_driver_settings(path);
    qemml_driver_collect(path);
    qemml_driver_walk(path, &mBudget);
    sv_overlapped_dma completions[2];
    sv_overlapped_dma_init(&completions[0]);
    sv_overlapped_dma_init(&completions[1]);
    for (int q = 0; q < 2; ++q) {
        qemml_bufferinfo* last = nullptr;
        qemml_dmaqueue_serve(path, q, completions, &last);
        qemml_dmaqueue_clear(path, q, last);
    }
    qemml_driver_readiness(path);
    qemml_driver_complete(path);
}

void DriverStage::Tick(int count)
{
    qemboard::SimBoard::Tick(kBoardDevice, count);
}

std::vector<int> DriverStage::Received(qemml_path* path)
{
    std::vector<int> types;
    // Finished messages move on through the completion stage.
    for (;;) {
        qemml_message* message = nullptr;
        int type = 0;
        MLpv* list = nullptr;
        if (qemml_buffer_take(path->queues, 'x', &message, &type, &list, nullptr, nullptr) != ML_STATUS_NO_ERROR)
            break;
        qemml_buffer_advance(path->queues, 'x', message, type);
    }
    int type = 0;
    qemml_bufferinfo* record = nullptr;
    while (mlDIQueueReceive(path->queues, &type, nullptr, &record, nullptr) == ML_STATUS_NO_ERROR) {
        types.push_back(type);
        mReceivedIds.push_back(record ? record->bufferid : 0);
        // A buffer's reply hands its render blocks back, as mlReceiveMessage
        // does for a program.
        if ((type & 0x10000) && record)
            qemml_free_renderinternal(path, record);
    }
    return types;
}

}  // namespace qemmltest
