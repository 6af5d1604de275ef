#include "qemcore/colour/DataIDs.h"

#include "platform/qemlog/QemLog.h"

#include <atomic>
#include <map>

// A failed check, logged the way the processing framework logs its checks
// (level "Error", category "PCF::", the qualified function name).
#define COLOUR_FAILED(condition) \
    ::QemCore::Log(::QemCore::LogError, 0, "PCF::", (condition), __FILE__, __LINE__, "ProcessingCoreFramework::DataIDs::DataIDInteger::DataIDInteger", 0)

namespace ProcessingCoreFramework {
namespace DataIDs {
namespace {

// Written only while static objects are created, read afterwards from any
// thread without a lock.
std::map<std::uint64_t, std::string>& RegisteredNames()
{
    static std::map<std::uint64_t, std::string> names;
    return names;
}

std::atomic<std::uint64_t>& Counter()
{
    static std::atomic<std::uint64_t> counter{20};
    return counter;
}

}  // namespace

const std::map<std::uint64_t, std::string>& GetRegisteredNamesMap()
{
    return RegisteredNames();
}

std::string LookupName(std::uint64_t id)
{
    const auto& names = RegisteredNames();
    const auto it = names.find(id);
    if (it != names.end())
        return it->second;
    switch (id) {
    case 0: return "Unknown";
    case 1: return "Bypass";
    case 2: return "Any";
    default: return "No name";
    }
}

DataIDInteger::DataIDInteger(std::uint64_t id) : mID(id), mName(LookupName(id)) {}

DataIDInteger::DataIDInteger(const std::string& name) : mID(Counter().fetch_add(1))
{
    if (name.empty()) {
        mName = "No name";
        return;
    }
    std::string stripped = name;
    static const std::string prefix = "DataItemsCEC::ID";
    const auto at = stripped.find(prefix);
    if (at != std::string::npos)
        stripped.erase(at, prefix.size());
    try {
        RegisteredNames().emplace(mID, stripped);
    } catch (...) {
        COLOUR_FAILED("RegisteredNames().insert() failed");
    }
    mName = LookupName(mID);
}

}  // namespace DataIDs
}  // namespace ProcessingCoreFramework
