// The issue thread step by step (flush generations, a record of the wrong
// size, a virtual path without a feeder), the codestream search of the
// JPEG 2000 header parse, and transfers begun and ended while another thread
// sets controls.
#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_driverio.h"
#include "qemml/qemml_issue.h"
#include "qemml/qemml_jpeg2k.h"
#include "qemml/qemml_queue.h"
#include "qemml/tests/QemmlBufferSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

using namespace qemmltest;

class QemmlIssue : public BufferPath {
protected:
    MLopenid Handle() const { return mHandles.front(); }

    void Send()
    {
        mPicture.resize(static_cast<std::size_t>(FrameBytes(Handle())));
        const MLint32 size = static_cast<MLint32>(mPicture.size());
        MLpv list[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, mPicture.data(), size, size), PvEnd()};
        ASSERT_EQ(mlSendBuffers(Handle(), list), ML_STATUS_NO_ERROR);
    }
    void Flush()
    {
        MLpv list[] = {Pv(ML_IMAGE_FLUSHPENDING_INT32, 1), PvEnd()};
        ASSERT_EQ(mlSetControls(Handle(), list), ML_STATUS_NO_ERROR);
    }
    // Issues the next message by hand and takes its record from the driver
    // stage, where the plan of one picture sends it.
    qemml_bufferinfo* Issue()
    {
        IssueThreadRequest(mPath);
        return qemml_processframe(mPath);
    }

    std::vector<std::uint8_t> mPicture = std::vector<std::uint8_t>(1024);
};

TEST_F(QemmlIssue, FlushGenerations)
{
    // Posted before the flush, issued after it: the first buffer issued
    // after a flush is never flushed.
    Send();
    Flush();
    Send();
    qemml_bufferinfo* a = Issue();
    qemml_bufferinfo* b = Issue();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->flushgeneration, 0);
    EXPECT_EQ(a->flushed, 0);
    EXPECT_EQ(b->flushed, 0);
    EXPECT_EQ(b->bufferid, a->bufferid + 1);
    // Two buffers of generation 1, then a flush: the first issued is not
    // flushed, the second still carries the older generation and is.
    Send();
    Send();
    Flush();
    qemml_bufferinfo* c = Issue();
    qemml_bufferinfo* d = Issue();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(c->flushed, 0);
    EXPECT_EQ(d->flushed, 1);
    EXPECT_EQ(mPath->flushgeneration.load(), 2);
}

TEST_F(QemmlIssue, RecordOfTheWrongSizeFailsWithItsLine)
{
    qemml_bufferinfo* record = qemml_bufferinfo_new();
    ASSERT_NE(record, nullptr);
    MLpv list[] = {Pv(ML_IMAGE_WIDTH_INT32, 64), PvEnd()};
    ASSERT_EQ(mlDIQueueSend(mPath->queues, QEMML_MESSAGE_BUFFERS, list, record,
                            static_cast<int>(sizeof(qemml_bufferinfo)) - 1),
              ML_STATUS_NO_ERROR);
    ClearLog();
    IssueThreadRequest(mPath);
    EXPECT_TRUE(LogHas("QEMML:IssueThread() privatedatasize != sizeof(qemml_bufferinfo)\n"));
    IssueThreadReady(mPath);
    MLint32 type = 0;
    MLpv* reply = nullptr;
    ASSERT_EQ(mlReceiveMessage(Handle(), &type, &reply), ML_STATUS_NO_ERROR);
    EXPECT_EQ(type, ML_BUFFERS_FAILED);
    // The message did not own the record.
    qemml_bufferinfo_free(record);
}

TEST_F(QemmlIssue, VirtualPathWithoutAFeederHoldsItsBuffers)
{
    MLopenid overlay = 0;
    ASSERT_EQ(mlOpenByName("qemvideo", "OverlayIn", nullptr, &overlay), ML_STATUS_NO_ERROR);
    ASSERT_EQ(mlBeginTransfer(overlay), ML_STATUS_NO_ERROR);
    std::vector<std::uint8_t> frame(4096);
    for (int k = 0; k < 2; ++k) {
        MLpv list[] = {PvPointer(ML_IMAGE_BUFFER_POINTER, frame.data(), 0, 4096), PvEnd()};
        ASSERT_EQ(mlSendBuffers(overlay, list), ML_STATUS_NO_ERROR);
    }
    // The issue thread has routed them to the driver stage, where they wait.
    auto* path = reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(overlay));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (mlDIQueueGetCount(path->queues, 'd') < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(mlDIQueueGetCount(path->queues, 'd'), 2);
    MLint32 type = 0;
    MLpv* reply = nullptr;
    EXPECT_EQ(mlReceiveMessage(overlay, &type, &reply), ML_STATUS_RECEIVE_QUEUE_EMPTY);
    ASSERT_EQ(mlEndTransfer(overlay), ML_STATUS_NO_ERROR);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(mlReceiveMessage(overlay, &type, &reply), ML_STATUS_NO_ERROR);
        EXPECT_EQ(type, ML_BUFFERS_ABORTED);
    }
    EXPECT_EQ(mlClose(overlay), ML_STATUS_NO_ERROR);
}

std::vector<std::uint8_t> ReadFile(const std::string& name)
{
    std::ifstream in(std::string(QEMML_TEST_DATA) + "/" + name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(QemmlJpeg2k, LocateCodestream)
{
    // Files that OpenJPEG wrote: a JP2 file and a bare codestream.
    const std::vector<std::uint8_t> jp2 = ReadFile("tiny.jp2");
    const std::vector<std::uint8_t> j2k = ReadFile("tiny.j2k");
    ASSERT_GT(jp2.size(), 100u);
    ASSERT_GT(j2k.size(), 100u);
    std::vector<std::uint8_t> boxlist = {0, 0, 0, 0x10, 'e', 'l', 's', 'm', 0, 0, 0, 8, 'f', 'r', 'e', 'e',
                                         0, 0, 0, 0x0c, 'j', 'p', '2', 'c', 0xff, 0x4f, 0xff, 0x51};
    std::vector<std::uint8_t> lengthzero(jp2.begin(), jp2.begin() + 12);
    lengthzero.insert(lengthzero.end(), {0, 0, 0, 0, 'f', 't', 'y', 'p', 0, 0, 0, 0, 0, 0, 0, 0});
    std::vector<std::uint8_t> pastdata(jp2.begin(), jp2.begin() + 12);
    pastdata.insert(pastdata.end(), {0x7f, 0, 0, 0, 'f', 't', 'y', 'p', 0, 0, 0, 0, 0, 0, 0, 0});
    std::vector<std::uint8_t> junk(37, 0);
    junk.insert(junk.end(), j2k.begin(), j2k.end());
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* data;
        std::int64_t start;
        int found;
        std::int64_t offset;
    };
    const std::vector<std::uint8_t> zeros(300, 0);
    const Case cases[] = {
        {"JP2 file: behind the jp2c box header", &jp2, 0, 1, 85},
        {"bare codestream: the start", &j2k, 0, 1, 0},
        {"300 zero bytes: 256 positions scanned", &zeros, 0, 0, 256},
        {"a box list: the codestream box inside", &boxlist, 0, 1, 24},
        {"a box length of 0 ends the walk", &lengthzero, 0, 0, 12},
        {"a box past the data ends the walk", &pastdata, 0, 0, 12},
        {"a codestream after 37 bytes", &junk, 0, 1, 37},
        {"a start past the data", &j2k, 100000, 0, 100000},
        {"a negative start", &j2k, -5, 0, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t offset = c.start;
        EXPECT_EQ(qemml_jp2k_locate_codestream(c.data->data(), static_cast<std::int64_t>(c.data->size()), &offset),
                  c.found);
        EXPECT_EQ(offset, c.offset);
    }
    std::int64_t offset = 3;
    EXPECT_EQ(qemml_jp2k_locate_codestream(nullptr, 10, &offset), 0);
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(qemml_jp2k_locate_codestream(j2k.data(), 10, nullptr), 0);
    EXPECT_STREQ(qemml_jp2k_marker_name(0xff4f), "SOC");
    EXPECT_STREQ(qemml_jp2k_marker_name(0xff79), "ATK");
    EXPECT_STREQ(qemml_jp2k_marker_name(0xffd9), "EOC");
    EXPECT_STREQ(qemml_jp2k_marker_name(0xff50), "?");
}

// Threads: one thread begins and ends transfers with buffers in flight
// while another sets controls on the same path and a third reads them.
TEST_F(QemmlIssue, TransfersWhileAnotherThreadSetsControls)
{
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        int k = 0;
        while (!stop.load()) {
            MLpv list[] = {Pv(ML_IMAGE_WIDTH_INT32, 64 + (k & 1)), Pv(ML_VIDEO_QEM_LAYOUT_INT32, k & 1),
                           Pv(ML_IMAGE_FLUSHPENDING_INT32, 1), Pv64(0xf110013, 1 + k), PvEnd()};
            mlSetControls(Handle(), list);
            MLpv get[] = {Pv(ML_IMAGE_WIDTH_INT32, 0), Pv(ML_DEVICE_STATE_INT32, 0), PvEnd()};
            mlGetControls(Handle(), get);
            ++k;
        }
    });
    int answered = 0;
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(mlBeginTransfer(Handle()), ML_STATUS_NO_ERROR);
        for (int k = 0; k < 3; ++k) {
            Send();
            MLpv controls[] = {Pv(ML_VIDEO_QEM_LAYOUT_INT32, 0), PvEnd()};
            ASSERT_EQ(mlSendControls(Handle(), controls), ML_STATUS_NO_ERROR);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(mlEndTransfer(Handle()), ML_STATUS_NO_ERROR);
        MLint32 type = 0;
        MLpv* reply = nullptr;
        while (mlReceiveMessage(Handle(), &type, &reply) == ML_STATUS_NO_ERROR)
            ++answered;
    }
    stop.store(true);
    setter.join();
    EXPECT_EQ(answered, 20 * 6);
}

}  // namespace
