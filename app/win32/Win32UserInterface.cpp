// The Win32 dialogs behind the core's UserInterface.
#include "app/win32/Win32UserInterface.h"

#include <shellapi.h>

#include "app/win32/ChoiceBox.h"
#include "app/win32/InputBox.h"
#include "platform/win32/Handles.h"
#include "platform/win32/LogonStop.h"
#include "platform/win32/Utf.h"

namespace keelhold {

Win32UserInterface::Win32UserInterface(std::function<HWND()> owner, std::function<void()> end)
    : owner_(std::move(owner)), end_(std::move(end)) {}

HWND Win32UserInterface::owner() const {
    // Only a visible window owns the dialogs; while it is hidden, or no owner function is given,
    // they get no owner.
    HWND h = owner_ ? owner_() : nullptr;
    return h && IsWindowVisible(h) ? h : nullptr;
}

void Win32UserInterface::messageBox(const std::string& text, const std::string& title,
                                    MessageIcon icon) {
    // Only Information gets an icon; every other MessageIcon shows none.
    const UINT flags = MB_OK | (icon == MessageIcon::Information ? MB_ICONINFORMATION : 0u);
    MessageBoxW(owner(), toWide(text).c_str(), toWide(title).c_str(), flags);
}

bool Win32UserInterface::okCancel(const std::string& text, const std::string& title) {
    // Cancel, or closing the box, gives false.
    return MessageBoxW(owner(), toWide(text).c_str(), toWide(title).c_str(), MB_OKCANCEL) == IDOK;
}

bool Win32UserInterface::yesNo(const std::string& text, const std::string& title) {
    return MessageBoxW(owner(), toWide(text).c_str(), toWide(title).c_str(), MB_YESNO) == IDYES;
}

std::optional<size_t> Win32UserInterface::choose(const std::string& text, const std::string& title,
                                                 const std::vector<Choice>& choices) {
    std::vector<ChoiceButton> buttons;
    // Each choice becomes a button in the same order and keeps its flag for needing elevation.
    for (const Choice& c : choices)
        buttons.push_back({toWide(c.caption), c.elevates});
    return showChoiceBox(owner(), toWide(text), toWide(title), buttons);
}

bool Win32UserInterface::startElevated(const std::string& arguments) {
    wchar_t self[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    // n equal to MAX_PATH means the path was cut short, so it is refused rather than run.
    if (n == 0 || n >= MAX_PATH)
        return false;
    const std::wstring parameters = toWide(arguments);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // SEE_MASK_NOASYNC makes the launch finish before ShellExecuteExW returns.
    info.fMask = SEE_MASK_NOASYNC;
    info.hwnd = owner();
    info.lpVerb = L"runas";
    info.lpFile = self;
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    // False also when the user declines the UAC prompt (ERROR_CANCELLED).
    return ShellExecuteExW(&info) != FALSE;
}

std::string Win32UserInterface::inputBox(const std::string& prompt, const std::string& title,
                                         const std::string& defaultText) {
    return toUtf8(showInputBox(owner(), toWide(prompt), toWide(title), toWide(defaultText)));
}

void Win32UserInterface::endProgram() {
    // A given end function decides how the program ends; without one, ExitProcess ends it at once,
    // without unwinding the stack.
    if (end_) {
        end_();
        return;
    }
    ExitProcess(0);
}

bool Win32UserInterface::shellOpen(const std::string& pathOrUrl) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", toWide(pathOrUrl).c_str(), L"", L"", SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32 and failure with 32 or less.
    return result > 32;
}

namespace {

// The token carries administrator rights (UAC's elevated half, or the built-in account).
bool runsElevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return false;
    const UniqueKernelHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // A failed token query counts as not elevated.
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated;
}

} // namespace

bool Win32UserInterface::startGuardNow() {
    // A log-on instance already running counts as started.
    if (logonInstanceRuns())
        return true;
    // A process started from here would carry the same elevated token, so none is started and
    // false is returned.
    if (runsElevated())
        return false;
    wchar_t self[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    // The path is quoted so that spaces in it survive; CreateProcessW may write to the command
    // line, hence the modifiable buffer from line.data().
    std::wstring line = L"\"" + std::wstring(self, n) + L"\" /resume";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return false;
    // Both handles close on return without waiting; true means only that the process was created.
    UniqueKernelHandle process(pi.hProcess);
    UniqueKernelHandle thread(pi.hThread);
    return true;
}

} // namespace keelhold
