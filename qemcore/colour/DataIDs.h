// ProcessingCoreFramework::DataIDs::DataIDInteger: the numeric identifier
// with a readable name by which the processing framework names colour
// spaces, transfer functions, representations, ranges and data sets.
//
// Numbers 0 ("Unknown"), 1 ("Bypass") and 2 ("Any") are reserved; named IDs
// are numbered from 20 on, in the order in which they are created (all of
// them are static objects, created during static initialisation). IDs
// compare by number only; the name is informative.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace ProcessingCoreFramework {
namespace DataIDs {

class DataIDInteger {
public:
    // An ID with a known number; its name is looked up.
    explicit DataIDInteger(std::uint64_t id = 0);
    // A new named ID: takes the next number of the process-wide counter and
    // registers the name (without a leading "DataItemsCEC::ID").
    explicit DataIDInteger(const std::string& name);

    static DataIDInteger MakeBypass() { return DataIDInteger(std::uint64_t{1}); }
    static DataIDInteger Bypass() { return MakeBypass(); }

    std::uint64_t GetID() const { return mID; }
    std::string GetName() const { return mName; }
    bool IsValid() const { return mID != 0 && mID != 2; }
    bool IsBypass() const { return mID == 1; }
    bool IsEqualOrBypass(const DataIDInteger& other) const
    {
        return mID == other.mID || mID == 1 || other.mID == 1;
    }

    bool operator==(const DataIDInteger& other) const { return mID == other.mID; }
    bool operator!=(const DataIDInteger& other) const { return mID != other.mID; }
    // By number: the order of the keys of a data set.
    bool operator<(const DataIDInteger& other) const { return mID < other.mID; }

private:
    std::uint64_t mID;
    std::string mName;
};

// The name registered for a number: "Unknown", "Bypass", "Any" for 0 to 2,
// the registered name, else "No name".
std::string LookupName(std::uint64_t id);

// Number to name of every ID created by name. Written only while the static
// IDs are created, read afterwards from any thread.
const std::map<std::uint64_t, std::string>& GetRegisteredNamesMap();

}  // namespace DataIDs

// The name by which the colour-encoding code writes the identifier type.
using data_item_id_t = DataIDs::DataIDInteger;

}  // namespace ProcessingCoreFramework
