// Compiled into a test program that runs the channel worker on the content
// core: the program's port over the core is in place before the first test,
// as the channel client puts it in place at its start.
#include "broadcast/lib/content/core/CoreContentPort.h"

#include <gtest/gtest.h>

namespace {

class CorePortInPlace : public ::testing::Environment {
public:
    void SetUp() override { bc::UseCoreContentPort(); }
};

const ::testing::Environment* const kCorePort = ::testing::AddGlobalTestEnvironment(new CorePortInPlace);

}  // namespace
