// Writes events to the Windows Application event log under Keelhold's source, each an event ID
// of the message table Keelhold.exe carries and the strings that fill its sentence.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace keelhold {

class Win32EventLog {
  public:
    explicit Win32EventLog(std::wstring source = L"Keelhold") : source_(std::move(source)) {}

    // One event, logged as a warning or as information; the inserts fill %1, %2, ... of the
    // ID's sentence. False when the event log could not be reached or refused the event.
    bool write(uint32_t eventId, bool warning,
               const std::vector<std::string>& inserts) const noexcept;

  private:
    std::wstring source_;
};

} // namespace keelhold
