// A stand-in for the watermark embedder library, loaded by the tests with
// dlopen like the real one. It marks each image's buffer on a thread of its
// own (the marking order, counted from 1, goes into the first four bytes of
// the first and the last line), gives the images back through the image
// box from that thread, sends events through the alarm manager from the
// same thread, and fails any call on demand.
//
// Tests steer it through the FakeWatermark_* functions.
#include "platform/sdk/watermark/NxtpEmbedder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

std::mutex gControlLock;
std::set<std::string> gFailing;
std::atomic<bool> gHold{false};
std::atomic<int> gMarked{0};
std::atomic<int> gImages{0};
std::atomic<int> gSetups{0};
std::atomic<int> gEmbedders{0};
std::int32_t gLastSetup[7] = {};

bool Fails(const char* call)
{
    std::lock_guard<std::mutex> lock(gControlLock);
    return gFailing.count(call) != 0;
}

class FakeImage : public Nxtp_Image {
public:
    FakeImage() { ++gImages; }
    ~FakeImage() override { --gImages; }
    std::int32_t Reserved1() override { return -1; }
    std::int32_t SetPointer(void* buffer, std::int32_t pitch) override
    {
        if (Fails("SetPointer"))
            return 1;
        mBuffer = static_cast<std::uint8_t*>(buffer);
        mPitch = pitch;
        return 0;
    }
    std::int32_t Reserved3() override { return -1; }
    std::int32_t GetMetaData(Nxtp_MetaData* metadata) override
    {
        if (!metadata || Fails("GetMetaData"))
            return 1;
        *metadata = mMeta;
        return 0;
    }
    std::int32_t SetMetaData(Nxtp_MetaData* metadata) override
    {
        if (!metadata || Fails("SetMetaData"))
            return 1;
        mMeta = *metadata;
        return 0;
    }

    std::uint8_t* mBuffer = nullptr;
    std::int32_t mPitch = 0;
    Nxtp_MetaData mMeta{};
    bool mDestroyLater = false;
};

struct Item {
    FakeImage* image = nullptr;  // an image to mark, or else an event
    Nxtp_AlarmEvent event{};
    std::string text;
};

class FakeEmbedder;
std::mutex gCurrentLock;
FakeEmbedder* gCurrent = nullptr;

class FakeEmbedder : public Nxtp_S_YUV_Embedder {
public:
    FakeEmbedder() : mThread([this] { Run(); })
    {
        ++gEmbedders;
        std::lock_guard<std::mutex> lock(gCurrentLock);
        gCurrent = this;
    }
    ~FakeEmbedder() override
    {
        {
            std::lock_guard<std::mutex> lock(gCurrentLock);
            if (gCurrent == this)
                gCurrent = nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(mLock);
            mStop = true;
        }
        mWake.notify_all();
        mThread.join();
        for (Item& item : mQueue)
            delete item.image;
        --gEmbedders;
    }

    std::int32_t AddInputImage(Nxtp_Image* image) override
    {
        if (!image || Fails("AddInputImage"))
            return 1;
        Item item;
        item.image = static_cast<FakeImage*>(image);
        Push(std::move(item));
        return 0;
    }
    std::int32_t SetParamsToDefault(Nxtp_StreamParameters* p) override
    {
        if (!p || Fails("SetParamsToDefault"))
            return 1;
        *p = Nxtp_StreamParameters{0, 2, 2, 1920, 1080, 77, nullptr};
        return 0;
    }
    std::int32_t EmbedderSetup(Nxtp_StreamParameters p) override
    {
        if (!p.alarmManager || Fails("EmbedderSetup"))
            return 1;
        std::lock_guard<std::mutex> lock(mLock);
        mParameters = p;
        std::lock_guard<std::mutex> control(gControlLock);
        gLastSetup[0] = p.streamType;
        gLastSetup[1] = p.frameRate;
        gLastSetup[2] = p.strength;
        gLastSetup[3] = p.width;
        gLastSetup[4] = p.height;
        gLastSetup[5] = p.defaults;
        ++gSetups;
        return 0;
    }
    std::int32_t Reserved4() override { return -1; }
    std::int32_t Reserved5() override { return -1; }
    std::int32_t CreateImage(Nxtp_Image** image) override
    {
        if (!image || Fails("CreateImage"))
            return 1;
        *image = Fails("CreateNullImage") ? nullptr : new FakeImage;
        return 0;
    }
    std::int32_t DestroyImage(Nxtp_Image* image) override
    {
        if (!image || Fails("DestroyImage"))
            return 1;
        auto* fake = static_cast<FakeImage*>(image);
        std::lock_guard<std::mutex> lock(mLock);
        mQueue.erase(std::remove_if(mQueue.begin(), mQueue.end(), [&](const Item& i) { return i.image == fake; }),
                     mQueue.end());
        if (fake == mBusy)
            fake->mDestroyLater = true;  // it is in the image box's hands now
        else
            delete fake;
        return 0;
    }
    std::int32_t SetOutputStreamParameters(Nxtp_OutputParameters* output) override
    {
        if (!output || !output->imageBox || Fails("SetOutputStreamParameters"))
            return 1;
        std::lock_guard<std::mutex> lock(mLock);
        mOutput = *output;
        std::lock_guard<std::mutex> control(gControlLock);
        gLastSetup[6] = output->value;
        return 0;
    }

    void Event(int type, int code, const char* text)
    {
        Item item;
        item.event.type = type;
        item.event.code = code;
        item.text = text ? text : "";
        Push(std::move(item));
    }
    void Wake() { mWake.notify_all(); }

private:
    void Push(Item item)
    {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mQueue.push_back(std::move(item));
        }
        mWake.notify_all();
    }

    // Takes the first item that may go now: events always, images only
    // while the images are not held back.
    bool Take(Item* out)
    {
        for (auto it = mQueue.begin(); it != mQueue.end(); ++it) {
            if (it->image && gHold)
                continue;
            *out = std::move(*it);
            mQueue.erase(it);
            return true;
        }
        return false;
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mLock);
        for (;;) {
            Item item;
            bool got = false;
            mWake.wait_for(lock, std::chrono::milliseconds(20), [&] { return mStop || (got = Take(&item)); });
            if (mStop)
                return;
            if (!got)
                continue;
            if (item.image) {
                FakeImage* image = item.image;
                const std::uint32_t serial = static_cast<std::uint32_t>(++gMarked);
                if (image->mBuffer) {
                    std::memcpy(image->mBuffer, &serial, sizeof serial);
                    if (mParameters.height > 1 && image->mPitch > 0)
                        std::memcpy(image->mBuffer + static_cast<std::size_t>(image->mPitch) * (mParameters.height - 1),
                                    &serial, sizeof serial);
                }
                Nxtp_ImageBox* box = mOutput.imageBox;
                mBusy = image;
                lock.unlock();
                if (box)
                    box->AddInputImage(image);
                lock.lock();
                mBusy = nullptr;
                if (image->mDestroyLater)
                    delete image;
            } else {
                Nxtp_YuvAlarmManager* manager = mParameters.alarmManager;
                item.event.message = item.text.c_str();
                lock.unlock();
                if (manager)
                    manager->ProceedAlarmEvent(&item.event);
                lock.lock();
            }
        }
    }

    std::mutex mLock;
    std::condition_variable mWake;
    std::deque<Item> mQueue;
    Nxtp_StreamParameters mParameters{};
    Nxtp_OutputParameters mOutput{};
    FakeImage* mBusy = nullptr;
    bool mStop = false;
    std::thread mThread;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) Nxtp_S_YUV_Embedder* Create_Nxtp_S_YUV_Embedder()
{
    return Fails("Create") ? nullptr : new FakeEmbedder;
}

__attribute__((visibility("default"))) void Destroy_Nxtp_S_YUV_Embedder(Nxtp_S_YUV_Embedder* embedder)
{
    delete embedder;
}

#ifndef FAKE_WATERMARK_NO_SETPATH
__attribute__((visibility("default"))) std::int32_t SetPath(const char*)
{
    return 0;
}
#endif

// Makes the named call fail (on != 0) or work again. Names: the methods,
// "Create", and "CreateNullImage" (CreateImage succeeds with a null image).
__attribute__((visibility("default"))) void FakeWatermark_Fail(const char* call, int on)
{
    std::lock_guard<std::mutex> lock(gControlLock);
    if (on)
        gFailing.insert(call);
    else
        gFailing.erase(call);
}

// Holds images back (on != 0) or lets them be marked.
__attribute__((visibility("default"))) void FakeWatermark_Hold(int on)
{
    gHold = on != 0;
    std::lock_guard<std::mutex> lock(gCurrentLock);
    if (gCurrent)
        gCurrent->Wake();
}

// Sends an event from the library's thread through the alarm manager of the
// newest embedder's last set-up.
__attribute__((visibility("default"))) void FakeWatermark_Event(int type, int code, const char* text)
{
    std::lock_guard<std::mutex> lock(gCurrentLock);
    if (gCurrent)
        gCurrent->Event(type, code, text);
}

// "marked" images so far, live "images", "setups" done, live "embedders".
__attribute__((visibility("default"))) int FakeWatermark_Count(const char* what)
{
    const std::string w = what ? what : "";
    if (w == "marked")
        return gMarked;
    if (w == "images")
        return gImages;
    if (w == "setups")
        return gSetups;
    if (w == "embedders")
        return gEmbedders;
    return -1;
}

// The last set-up: stream type, frame rate, strength, width, height, the
// default field, the output value.
__attribute__((visibility("default"))) void FakeWatermark_LastSetup(std::int32_t out[7])
{
    std::lock_guard<std::mutex> lock(gControlLock);
    std::memcpy(out, gLastSetup, sizeof gLastSetup);
}

}  // extern "C"
