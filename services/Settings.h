// Per-user settings, kept under the application name and addressed by section and key, and
// the table of their sections, keys and values.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keelhold {

// The application title, also the name under which the settings are kept.
inline constexpr std::string_view kAppName = "Keelhold";

namespace setting {
inline constexpr std::string_view SectionSettings = "Settings";
inline constexpr std::string_view KeyEnabled = "Enabled";
inline constexpr std::string_view SectionGuide = "Guide";
inline constexpr std::string_view KeyGuideDisplayed = "GuideDisplayed";
inline constexpr std::string_view SectionHide = "Hide";
inline constexpr std::string_view SectionUpdateCheck = "UpdateCheck";
inline constexpr std::string_view KeySupportSite = "SupportSite";
inline constexpr std::string_view KeyWebsite = "Website";
// The window's own choices: the list's two switches (in "Settings") and its size.
inline constexpr std::string_view KeyHideWindowsOwn = "HideWindowsEntries";
inline constexpr std::string_view KeyGroupByPlace = "GroupByPlace";
inline constexpr std::string_view SectionWindow = "Window";
inline constexpr std::string_view KeyWindowWidth = "Width";   // pixels at 96 DPI
inline constexpr std::string_view KeyWindowHeight = "Height"; // pixels at 96 DPI
// "Allow updates signed by the same publisher" (in "Settings"); on unless switched off.
inline constexpr std::string_view KeyAllowSignedUpdates = "AllowSignedUpdates";
inline constexpr std::string_view True = "True";
inline constexpr std::string_view False = "False";
} // namespace setting

class Settings {
  public:
    virtual ~Settings() = default;
    virtual std::string read(const std::string& section, const std::string& key,
                             const std::string& defaultValue) const = 0;
    virtual bool write(const std::string& section, const std::string& key,
                       const std::string& value) = 0;
    // The keys of a section; nothing when the section cannot be read.
    virtual std::optional<std::vector<std::string>> keys(const std::string& section) const = 0;
    virtual bool remove(const std::string& section, const std::string& key) = 0;
};

} // namespace keelhold
