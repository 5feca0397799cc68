// Shows an alert and waits until it has gone or its time is up; the answer is in
// GuardState::isAllowed.
#pragma once
#include <cstdint>
#include <string>

#include "services/EntryList.h"

namespace keelhold {

class AlertService {
  public:
    virtual ~AlertService() = default;
    virtual void fnShowErrorAlertWindow(const std::string& FirstLine, const std::string& SecondLine,
                                        const std::string& WindowName, double Color, int16_t Secs,
                                        bool HideBtn, bool AllowBtn) = 0;
    // The entry the next alert is about, so that it can name the program's file, where the
    // entry was written and its publisher. Called just before that alert; optional.
    virtual void aboutEntry(const EntryRow&) {}
};

// Colours of the alerts, as 0x00BBGGRR.
inline constexpr uint32_t kAlertPaleYellow = 0x0080FFFF;
inline constexpr uint32_t kAlertPaleGreen = 0x0080FF80;

} // namespace keelhold
