// A modal input box: a prompt, a one-line edit with a default text, OK and Cancel.
#pragma once
#include <windows.h>

#include <string>

namespace keelhold {

inline constexpr wchar_t kInputBoxClass[] = L"KeelholdInputBox";
inline constexpr int kInputBoxEditId = 100;

// The text typed, or empty text when cancelled or closed. Runs its own message loop with
// the owner disabled; a WM_QUIT that arrives meanwhile is passed on.
std::wstring showInputBox(HWND owner, const std::wstring& prompt, const std::wstring& title,
                          const std::wstring& defaultText);

} // namespace keelhold
