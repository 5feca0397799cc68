// Shows an alert and waits until it has gone or its time is up; the answer is in
// GuardState::isAllowed.
#pragma once
#include <cstdint>
#include <string>

namespace keelhold {

class AlertService {
  public:
    virtual ~AlertService() = default;
    virtual void fnShowErrorAlertWindow(const std::string& FirstLine, const std::string& SecondLine,
                                        const std::string& WindowName, double Color, int16_t Secs,
                                        bool HideBtn, bool AllowBtn) = 0;
};

// Colours of the alerts, as 0x00BBGGRR.
inline constexpr uint32_t kAlertPaleYellow = 0x0080FFFF;
inline constexpr uint32_t kAlertPaleGreen = 0x0080FF80;

} // namespace keelhold
