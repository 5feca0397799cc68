// The end-to-end tests' shared process handling and the fixture that puts the registry back.
#include "tests/win32/EndToEndSupport.h"

#include "guard/Locations.h"
#include "guard/stores/TakenInItems.h"
#include "guard/road/WatchedLocations.h"
#include "platform/win32/Utf.h"

namespace keelhold::test {

namespace {

// The snapshot's name for the intake's notes of a scope (no place of its own).
std::string takenInName(Scope scope) {
    return scope == Scope::User ? "HCU\\Startup items" : "HLM\\Startup items";
}

} // namespace

// Takes this test program's folder and goes up one more level: `<build>/tests/x.exe` gives
// `<build>/test-bin/Keelhold.exe`.
std::filesystem::path testProgramPath() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The test program lives in <build>/tests.
    return std::filesystem::path(self).parent_path().parent_path() / "test-bin" / "Keelhold.exe";
}

UniqueKernelHandle startProcess(const std::wstring& commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into its command-line buffer, so it gets a writable copy.
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return {};
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(pi.hThread);
    return UniqueKernelHandle(pi.hProcess);
}

std::optional<DWORD> waitForExit(HANDLE process, DWORD limitMs) {
    // A timeout and a failed wait both give nullopt.
    if (WaitForSingleObject(process, limitMs) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

std::string windowText(HWND h) {
    const int n = GetWindowTextLengthW(h);
    // One extra character for the terminator that GetWindowTextW writes; the resize drops it
    // again.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return toUtf8(s);
}

std::wstring classOf(HWND h) {
    wchar_t name[64] = {};
    GetClassNameW(h, name, 63);
    return name;
}

// Builds a fresh map of this process's visible alert windows. An alert is logged when its handle
// was not visible at the last look or its text changed, so each countdown step adds an entry too.
void ScreenLog::look() {
    std::map<HWND, std::string> now;
    Walk walk{this, &now};
    EnumWindows(&ScreenLog::visit, reinterpret_cast<LPARAM>(&walk));
    for (const auto& [h, text] : now) {
        auto was = visible_.find(h);
        if (was == visible_.end() || was->second != text)
            alerts.push_back(text);
    }
    visible_ = std::move(now);
}

// Counts logged alerts whose text starts with the title and ": " and holds the name anywhere.
size_t ScreenLog::alertsAbout(const std::string& title, const std::string& name) const {
    size_t n = 0;
    for (const auto& a : alerts)
        if (a.starts_with(title + ": ") && a.find(name) != std::string::npos)
            ++n;
    return n;
}

// Searches what the last look saw, not the windows as they are now.
HWND ScreenLog::shownAlert(const std::string& part) const {
    for (const auto& [h, text] : visible_)
        if (text.find(part) != std::string::npos)
            return h;
    return nullptr;
}

BOOL CALLBACK ScreenLog::visit(HWND h, LPARAM lp) {
    auto& w = *reinterpret_cast<Walk*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    // Returning TRUE keeps EnumWindows walking. Windows of other processes and hidden ones are
    // skipped.
    if (pid != w.self->pid_ || !IsWindowVisible(h))
        return TRUE;
    const std::wstring cls = classOf(h);
    if (cls == L"KeelholdAlert")
        (*w.now)[h] = windowText(h);
    else if (cls == L"#32770")
        w.self->boxes.push_back(windowText(h));
    return TRUE;
}

void pressAlertButton(HWND alert, AlertButton b) {
    RECT client{};
    GetClientRect(alert, &client);
    const UINT dpi = windowDpi(alert);
    // The window belongs to another process, so the centre comes from the design layout at its
    // client height and DPI. SendMessageW waits until that process has handled each message.
    const POINT p = AlertWindow::designButtonCenter(b, client.bottom, dpi);
    const LPARAM at = MAKELPARAM(p.x, p.y);
    SendMessageW(alert, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(alert, WM_LBUTTONUP, 0, at);
}

EndToEndFixture::Values EndToEndFixture::values(std::string_view a) {
    Values out;
    const RegValueList l = reg.aGetValues(a);
    // RegValueList holds its entries at 1 through Count; index 0 is never read.
    for (int32_t i = 1; i <= l.Count; ++i)
        out[l.Names[static_cast<size_t>(i)]] = regDataToText(l.Data[static_cast<size_t>(i)]);
    return out;
}

EndToEndFixture::Snapshot EndToEndFixture::snapshot() {
    Snapshot s;
    for (auto a : watchedRunKeys(reg.wow64View()))
        s[std::string(a)] = values(a);
    for (auto a : {alias::HlmSafe, alias::HlmAppeared, alias::HlmDisabled, alias::HcuSafe,
                   alias::HcuAppeared, alias::HcuDisabled})
        s[std::string(a)] = values(a);
    // The intake's notes of the Startup items it took in, under a name of their own.
    for (const Scope scope : {Scope::User, Scope::Machine})
        for (const TakenInItem& item : takenInItems(reg, scope))
            s[takenInName(scope)][item.valueName] = item.command;
    return s;
}

void EndToEndFixture::SetUp() {
    // An empty value here means the setting was absent, which TearDown turns back into a removal.
    previousEnabled_ = settings.read("Settings", "Enabled", "");
    previousGuide_ = settings.read("Guide", "GuideDisplayed", "");
    previousSite_ = settings.read("Settings", "SupportSite", "");
    // The update check at start asks a port on this machine where nothing listens.
    settings.write("Settings", "SupportSite", "http://127.0.0.1:1");
    // The snapshot is taken after SupportSite is overwritten, so that change is not counted as the
    // run's.
    before_ = snapshot();
}

void EndToEndFixture::startKeelhold(const std::wstring& arguments, DWORD secondMs) {
    // The child inherits this environment at CreateProcessW; removing the variable afterwards
    // keeps later processes from getting it.
    if (secondMs)
        SetEnvironmentVariableW(L"KEELHOLD_TEST_SECOND_MS", std::to_wstring(secondMs).c_str());
    process = startProcess(L"\"" + testProgramPath().wstring() + L"\" " + arguments);
    SetEnvironmentVariableW(L"KEELHOLD_TEST_SECOND_MS", nullptr);
}

void EndToEndFixture::stopKeelhold() {
    if (!process)
        return;
    // The way the guard switch stops it: the instance ends at its next check.
    settings.write("Settings", "Enabled", "False");
    // After 20 s without an exit, the process is ended with code 1.
    if (!waitForExit(process.get(), 20000))
        TerminateProcess(process.get(), 1);
    process.reset();
}

void EndToEndFixture::TearDown() {
    // The instance is stopped before the snapshot, so values are no longer being moved while they
    // are put back.
    stopKeelhold();
    // Put every value back where it was and drop what the run added.
    const Snapshot after = snapshot();
    // First pass: names found now but not before are dropped. Taken-in notes go through
    // forgetTakenIn, since their name is not a place; everything else is deleted by alias. Names
    // present before keep whatever data they have now.
    for (const auto& [aliasText, vals] : after)
        for (const auto& [name, data] : vals) {
            if (before_.count(aliasText) && before_.at(aliasText).count(name))
                continue;
            if (aliasText == takenInName(Scope::User) || aliasText == takenInName(Scope::Machine))
                forgetTakenIn(reg,
                              aliasText == takenInName(Scope::User) ? Scope::User : Scope::Machine,
                              name);
            else
                reg.aDeleteValue(aliasText, name);
        }
    // Second pass: values that were there before and are gone now are written back, only for names
    // Place::of accepts, which leaves out the taken-in notes.
    for (const auto& [aliasText, vals] : before_)
        for (const auto& [name, data] : vals)
            if (Place::of(aliasText) && !after.at(aliasText).count(name))
                reg.aSetValue(aliasText, name, data);
    // An empty previous value means the setting was absent, so it is removed rather than written
    // as "".
    const auto put = [this](const char* section, const char* key, const std::string& value) {
        if (value.empty())
            settings.remove(section, key);
        else
            settings.write(section, key, value);
    };
    put("Settings", "SupportSite", previousSite_);
    put("Guide", "GuideDisplayed", previousGuide_);
    put("Settings", "Enabled", previousEnabled_);
}

} // namespace keelhold::test
