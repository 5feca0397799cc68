// A modal question with buttons of its own; a button that restarts Keelhold as administrator
// carries the UAC shield (BCM_SETSHIELD).
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace keelhold {

inline constexpr wchar_t kChoiceBoxClass[] = L"KeelholdChoiceBox";
// The buttons' control ids: kChoiceBoxFirstButton + their index.
inline constexpr int kChoiceBoxFirstButton = 200;

struct ChoiceButton {
    std::wstring caption;
    bool shield = false;
};

// The index of the button chosen, or nothing when the box was closed (Esc, the close box).
// Runs its own message loop with the owner disabled; a WM_QUIT that arrives meanwhile is
// passed on.
std::optional<size_t> showChoiceBox(HWND owner, const std::wstring& text, const std::wstring& title,
                                    const std::vector<ChoiceButton>& buttons);

} // namespace keelhold
