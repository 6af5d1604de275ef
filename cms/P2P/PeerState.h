// The state of a peer and its text form.
#pragma once

#include <QString>

#include <cstdint>
#include <iosfwd>

namespace cms {
namespace P2P {

class PeerState {
public:
    enum Value : std::int32_t { Offline = 0, Online = 1, NotResponding = 2, Busy = 3 };

    PeerState() = default;
    PeerState(Value value) : mValue(value) {}
    // Any 32-bit value; those outside the four print as "<Invalid>".
    static PeerState fromValue(std::int32_t value);

    static PeerState offline() { return Offline; }
    static PeerState online() { return Online; }
    static PeerState notResponding() { return NotResponding; }
    static PeerState busy() { return Busy; }

    // "Offline", "Online", "Not Responding", "Busy", else "<Invalid>".
    QString toString() const;
    // Exact, case-sensitive match of the four texts; any other text gives Offline.
    static PeerState fromString(const QString& text);

    bool isOffline() const { return mValue == Offline; }
    bool isOnline() const { return mValue == Online; }
    bool isNotResponding() const { return mValue == NotResponding; }
    bool isBusy() const { return mValue == Busy; }

    std::int32_t value() const { return mValue; }
    bool operator==(const PeerState& other) const { return mValue == other.mValue; }
    bool operator!=(const PeerState& other) const { return mValue != other.mValue; }

private:
    std::int32_t mValue = Offline;
};

// Writes toString().
std::ostream& operator<<(std::ostream& out, const PeerState& state);

}  // namespace P2P
}  // namespace cms
