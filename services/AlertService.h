// The alerts: shown and waited for (fnShowErrorAlertWindow, whose answer is in
// GuardState::isAllowed), or posted to a queue that shows them one after another while the
// poster goes on at once, each answered by its own actions.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/EntryList.h"

namespace keelhold {

// Colours of the alerts, as 0x00BBGGRR.
inline constexpr uint32_t kAlertPaleYellow = 0x0080FFFF;
inline constexpr uint32_t kAlertPaleGreen = 0x0080FF80;
// Problems the guard met: pale red, RGB(255, 192, 192).
inline constexpr uint32_t kAlertPaleRed = 0x00C0C0FF;

// One posted alert. Allow (under its own caption where one is given) runs onAllow for this
// alert alone; Hide records the second line as hidden, as every alert's Hide does, unless
// the alert gives that button a caption and action of its own.
struct AlertRequest {
    // A blocked entry's alert counts toward a flood: past a few waiting, they are told in one.
    bool blockedEntry = false;
    std::string firstLine;
    std::string secondLine;
    std::string windowName;
    uint32_t color = kAlertPaleYellow;
    int16_t secs = 15;
    bool hideBtn = false;
    bool allowBtn = false;
    std::string allowCaption;   // empty: "Allow"
    bool allowElevates = false; // the UAC shield beside the caption
    std::function<void()> onAllow;
    std::string hideCaption; // empty: "Hide"
    std::function<void()> onHide;
    // The entry the alert is about, so that it can name its program file, where it was
    // written and its publisher.
    std::optional<EntryRow> entry;
    // Up to two lines of its own below the command line, in place of where the entry was
    // written (a changed entry: its command before, and the signers before and now).
    std::vector<std::string> details;
};

class AlertService {
  public:
    virtual ~AlertService() = default;
    virtual void fnShowErrorAlertWindow(const std::string& FirstLine, const std::string& SecondLine,
                                        const std::string& WindowName, double Color, int16_t Secs,
                                        bool HideBtn, bool AllowBtn) = 0;
    // Queues the alert and returns at once; it shows when those before it have gone.
    virtual void post(AlertRequest request) = 0;
    // The entry the next alert is about, so that it can name the program's file, where the
    // entry was written and its publisher. Called just before that alert; optional.
    virtual void aboutEntry(const EntryRow&) {}
};

} // namespace keelhold
