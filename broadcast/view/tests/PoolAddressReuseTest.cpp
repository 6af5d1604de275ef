// A channel's video pool made at the address of a freed one: the display and
// its channels are made anew for the same engine address (as a program that
// builds its displays itself does), and the new channel's pool is given the
// very block of the old channel's pool by an allocator that holds that block
// back when it is freed and hands it to the next allocation of its size. The
// new tile shows the new channel's pictures.
//
// The allocator is this program's operator new and delete (plain malloc and
// free otherwise); sanitizer builds keep their own, and the test then runs
// without forcing the address.

#include "broadcast/view/TextureUploader.h"
#include "broadcast/view/ViewClientInterface.h"
#include "broadcast/view/ViewGLWidget.h"
#include "broadcast/view/ViewGLWidgetItem.h"
#include "broadcast/view/ViewStreamManager.h"
#include "broadcast/view/tests/ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstdlib>
#include <mutex>
#include <new>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QEM_REUSE_ALLOCATOR 0
#else
#define QEM_REUSE_ALLOCATOR 1
#endif

namespace reuse {

std::mutex gLock;
// The address a freed block must hold to be kept back (0: none).
std::atomic<std::uintptr_t> gWatched{0};
// Whether the kept block goes to the next allocation of its size.
std::atomic<bool> gHandOut{false};
void* gKept = nullptr;
std::size_t gKeptSize = 0;
std::atomic<bool> gHandedOut{false};

// A freed block that holds the watched address is kept instead of freed.
bool Keep(void* block, std::size_t size)
{
    const std::uintptr_t watched = gWatched.load(std::memory_order_relaxed);
    if (watched == 0 || !block)
        return false;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    if (watched < start || watched >= start + size)
        return false;
    std::lock_guard<std::mutex> guard(gLock);
    if (gKept)
        return false;
    gKept = block;
    gKeptSize = size;
    gWatched = 0;
    return true;
}

void* Take(std::size_t size)
{
    if (!gHandOut.load(std::memory_order_relaxed))
        return nullptr;
    std::lock_guard<std::mutex> guard(gLock);
    if (!gKept || size != gKeptSize)
        return nullptr;
    void* block = gKept;
    gKept = nullptr;
    gHandOut = false;
    gHandedOut = true;
    return block;
}

}  // namespace reuse

#if QEM_REUSE_ALLOCATOR
void* operator new(std::size_t size)
{
    if (void* kept = reuse::Take(size))
        return kept;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept
{
    if (block && !reuse::Keep(block, malloc_usable_size(block)))
        std::free(block);
}
void operator delete(void* block, std::size_t size) noexcept
{
    if (block && !reuse::Keep(block, size))
        std::free(block);
}
#endif

namespace {

using viewgltest::TestChannel;

// A display with one channel's tile, as a program that builds its own
// displays makes it (no channel manager in between).
struct OneTileDisplay {
    // made: called once the channel (and with it its pools) is made.
    explicit OneTileDisplay(const QString& address, const std::function<void()>& made = [] {})
    {
        channel = std::make_shared<bc::ViewChannelInfo>(address);
        made();
        display = std::make_unique<bc::ViewGLWidget>(nullptr, bc::ViewStreamManager::Instance().GetShareWidget());
        display->resize(400, 300);
        display->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(display.get()));
        display->SlotAdd(channel);
        channel->Start();
    }
    ~OneTileDisplay()
    {
        display.reset();
        channel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::int64_t Shown() const { return display->GetPicturesShown(channel); }

    std::shared_ptr<bc::ViewChannelInfo> channel;
    std::unique_ptr<bc::ViewGLWidget> display;
};

TEST(PoolAddressReuse, NewChannelWhosePoolTakesAFreedPoolsAddressShowsItsPictures)
{
    bc::ViewStreamManager& streams = bc::ViewStreamManager::Instance();
    qemtest::TestEngine engine;
    ASSERT_TRUE(engine.StartTcp());
    engine.SetChannelState(viewgltest::PlayingState("Alpha"));
    engine.SetStreamAnswer(viewgltest::RawStreamAnswer());
    engine.SetStreamPackets({viewgltest::FlatPicture(320, 240, 145, 54, 34)}, qemtest::TestEngine::StreamEnd::Loop,
                            std::chrono::milliseconds(40));
    const QString address = QString::fromStdString(engine.TcpAddress());

    std::uintptr_t oldPool = 0;
    {
        OneTileDisplay first(address);
        ASSERT_TRUE(viewgltest::WaitFor([&] { return first.Shown() > 2; })) << "the first channel's pictures";
        oldPool = reinterpret_cast<std::uintptr_t>(first.channel->GetClientInterface()->GetVideoPool());
        reuse::gWatched = oldPool;
    }
    // The uploader lets the orphaned pipe go, and with it the last share of
    // the old pool.
    ASSERT_TRUE(viewgltest::WaitFor([&] { return streams.GetTextureUploader()->GetInputCount() == 0; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Only the new channel's pools are made while the block is handed out.
    reuse::gHandOut = true;
    auto made = std::make_unique<OneTileDisplay>(address, [] {
        reuse::gHandOut = false;
        reuse::gWatched = 0;
    });
    OneTileDisplay& second = *made;
    const auto newPool = reinterpret_cast<std::uintptr_t>(second.channel->GetMedia()->GetVideoPool().get());
    if (reuse::gHandedOut) {
        EXPECT_EQ(newPool, oldPool) << "the new pool took the freed pool's block";
    }
    EXPECT_TRUE(viewgltest::WaitFor([&] { return second.Shown() > 5; }, 10000))
        << "the new tile shows its channel's pictures (pictures shown: " << second.Shown() << ")";
    const bc::ViewStreamManager::Consumers* entry = streams.Find(address);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->BelongTo(second.channel->GetMedia()->GetVideoPool()));

    made.reset();
    streams.Shutdown();
    std::lock_guard<std::mutex> guard(reuse::gLock);
    std::free(reuse::gKept);
    reuse::gKept = nullptr;
}

}  // namespace
