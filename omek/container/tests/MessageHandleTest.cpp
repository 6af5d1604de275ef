/*
 * Checks that releaseMessageHandle gives a held queue slot back, so that the next GetFreeMessage
 * finds it, and that releasing an empty handle frees nothing.
 */
#include "omek/container/MessageHandle.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

TEST(MessageHandle, ReleaseReturnsTheSlotAndEmptyHandlesAreHarmless)
{
    ipcmq::ErrorHolder error;
    // Two slots, so two handles exhaust the queue; the process id keeps concurrent runs on
    // separate names.
    ipcmq::MessageQueue queue(2, 64, "qemtest_release_" + std::to_string(getpid()), error);
    ASSERT_FALSE(error) << error->what();

    ipcmq::MessagePtr first = queue.GetFreeMessage();
    ipcmq::MessagePtr second = queue.GetFreeMessage();
    ASSERT_TRUE(first && second);
    ASSERT_FALSE(queue.GetFreeMessage());  // every slot is held

    const std::uint32_t index = first->GetIndex();
    releaseMessageHandle(std::move(first));
    ipcmq::MessagePtr again = queue.GetFreeMessage();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetIndex(), index);

    releaseMessageHandle(ipcmq::MessagePtr());
    EXPECT_FALSE(queue.GetFreeMessage());  // nothing else was freed
}

}  // namespace
