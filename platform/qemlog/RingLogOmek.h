// Inside the logging library: how a media-library entry reaches the ring
// log that receives them (RingLog::ReceiveOmekEntries).
#pragma once

#include <cstdint>

namespace QemLog {

// Counters in microseconds of OmekLog::Counter.
void RingLogOmekEntry(unsigned type, std::int64_t number, const char* text, std::int64_t startMicros,
                      std::int64_t endMicros);

// The server version of GlobalOmekLog, shown in the receiving log.
void RingLogOmekServerVersion(std::uint32_t version);

}  // namespace QemLog
