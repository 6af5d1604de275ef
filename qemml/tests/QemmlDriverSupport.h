// Support of the driver stage tests: boards with room for large transfers,
// a one-entry plan completed by hand for records posted straight to the
// driver stage, and a path whose driver stage a test drives pass by pass on
// its own thread.
#pragma once

#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_driverio.h"
#include "qemml/tests/QemmlTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace qemmltest {

constexpr MLint64 kBoardOutput = 0x4030100000000000LL;
constexpr MLint64 kBoardInput = 0x4030100100000000LL;
constexpr const char* kBoardDevice = "QEMDriver0";

// TwoBoardProfile with the first board's memory, type and input changed.
std::string DriverProfile(std::uint32_t memory = 0x4000000, int boardtype = 18, bool loopback = false);

// Completes a one-entry plan made by hand for the driver stage alone:
// every entry runs on the board (executor kind 1); on an output path the
// board reads its sources.
int CompletePlanByHand(qemml_path* path, qemml_bufferinfo* record);

// Ticks the board every few milliseconds while it lives.
class Ticker {
public:
    explicit Ticker(const char* device = kBoardDevice);
    ~Ticker();

private:
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// A path whose driver stage the test runs by hand: the transfer events and
// board queues are set up without the workers.
class DriverStage : public ::testing::Test {
protected:
    explicit DriverStage(std::string profile = DriverProfile()) : mLibrary(profile) {}
    void SetUp() override;
    void TearDown() override;

    qemml_path* Open(MLint64 object);
    // A record with a one-entry plan of its picture (images of size bytes,
    // count of them as the entry's sources) posted to the path's driver
    // stage; the path owns it through its message.
    qemml_bufferinfo* Post(qemml_path* path, std::int32_t size, int sources = 1, void* data = nullptr);
    // One pass without the vertical sync wait; the DMA queues are served in
    // between as the DMA threads would.
    void Pass(qemml_path* path);
    void Tick(int count = 1);
    // The types of the messages in the receive queue, in order; their
    // buffer ids in mReceivedIds. Receiving releases the records.
    std::vector<int> Received(qemml_path* path);

    ScopedLibrary mLibrary;
    std::vector<MLopenid> mHandles;
    std::vector<qemml_path*> mStaged;
    qemml_driverbudget mBudget;
    std::vector<std::vector<std::uint8_t>> mBuffers;
    std::vector<std::int32_t> mReceivedIds;
};

}  // namespace qemmltest
