// Helpers for the window tests: answering the program's own dialogs from inside their modal
// loops, reading controls, and pumping until something holds.
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/win32/ChoiceBox.h"
#include "app/win32/InputBox.h"
#include "platform/win32/Utf.h"
#include "services/UserInterface.h"

namespace keelhold::test {

inline std::string textOf(HWND h) {
    const int n = GetWindowTextLengthW(h);
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return toUtf8(s);
}

inline std::string itemText(HWND lv, int row, int column) {
    wchar_t buffer[1024] = {};
    ListView_GetItemText(lv, row, column, buffer, 1023);
    return toUtf8(buffer);
}

// What a dialog showed and how it was answered.
struct SeenDialog {
    std::string title;
    std::string text;                 // the message box's text or the input box's default text
    std::vector<std::string> buttons; // a choice box's buttons
};

// Answers the dialogs of this thread as they come up: a thread timer runs inside their modal
// loops, finds the dialog by title and answers it. Each answer is used once, in order.
class DialogAnswerer {
  public:
    struct Answer {
        std::string title;
        int button = IDOK;     // IDOK, IDCANCEL, IDYES, IDNO; a choice box's button index
        std::string inputText; // typed into an input box before the button
    };

    DialogAnswerer() {
        instance() = this;
        timer_ = SetTimer(nullptr, 0, 15, &DialogAnswerer::tick);
    }
    ~DialogAnswerer() {
        KillTimer(nullptr, timer_);
        instance() = nullptr;
    }
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    void expect(Answer a) { answers.push_back(std::move(a)); }

    std::vector<Answer> answers;
    std::vector<SeenDialog> seen;

  private:
    static DialogAnswerer*& instance() {
        static DialogAnswerer* p = nullptr;
        return p;
    }

    static BOOL CALLBACK findOwn(HWND h, LPARAM lp) {
        auto* self = reinterpret_cast<DialogAnswerer*>(lp);
        if (!IsWindowVisible(h) || self->answers.empty())
            return TRUE;
        if (textOf(h) == self->answers.front().title) {
            self->found_ = h;
            return FALSE;
        }
        return TRUE;
    }

    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
        DialogAnswerer* self = instance();
        if (!self || self->answers.empty() || self->busy_)
            return;
        self->found_ = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), &DialogAnswerer::findOwn,
                          reinterpret_cast<LPARAM>(self));
        HWND dlg = self->found_;
        if (!dlg)
            return;
        self->busy_ = true;
        const Answer a = self->answers.front();
        self->answers.erase(self->answers.begin());
        wchar_t cls[64] = {};
        GetClassNameW(dlg, cls, 63);
        SeenDialog seen{a.title, {}};
        int command = a.button;
        if (std::wstring(cls) == kInputBoxClass) {
            HWND edit = GetDlgItem(dlg, kInputBoxEditId);
            seen.text = textOf(edit);
            SetWindowTextW(edit, toWide(a.inputText).c_str());
        } else if (std::wstring(cls) == kChoiceBoxClass) {
            seen.text = textOf(FindWindowExW(dlg, nullptr, L"STATIC", nullptr));
            for (int i = 0;; ++i) {
                HWND b = GetDlgItem(dlg, kChoiceBoxFirstButton + i);
                if (!b)
                    break;
                seen.buttons.push_back(textOf(b));
            }
            command = kChoiceBoxFirstButton + a.button;
        } else {
            seen.text = textOf(GetDlgItem(dlg, 0xFFFF)); // the message box's text
        }
        self->seen.push_back(seen);
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
        self->busy_ = false;
    }

    UINT_PTR timer_ = 0;
    HWND found_ = nullptr;
    bool busy_ = false;
};

// Processes this thread's messages until the condition holds or the wait runs out.
template <typename Pump, typename Cond>
bool pumpUntil(Pump& pump, Cond cond, DWORD limitMs = 5000) {
    const DWORD start = GetTickCount();
    while (!cond()) {
        if (GetTickCount() - start > limitMs)
            return false;
        pump.processPending();
        Sleep(1);
    }
    return true;
}

// Forwards the dialogs to the real ones but records what would leave the test: opening a
// document with the shell, ending the program.
class RecordingShellUi final : public UserInterface {
  public:
    explicit RecordingShellUi(UserInterface& real) : real_(real) {}
    void messageBox(const std::string& t, const std::string& c, MessageIcon i) override {
        real_.messageBox(t, c, i);
    }
    bool okCancel(const std::string& t, const std::string& c) override {
        return real_.okCancel(t, c);
    }
    bool yesNo(const std::string& t, const std::string& c) override { return real_.yesNo(t, c); }
    std::optional<size_t> choose(const std::string& t, const std::string& c,
                                 const std::vector<Choice>& choices) override {
        return real_.choose(t, c, choices);
    }
    bool startElevated(const std::string& arguments) override {
        elevated.push_back(arguments);
        return true;
    }
    std::string inputBox(const std::string& p, const std::string& t,
                         const std::string& d) override {
        return real_.inputBox(p, t, d);
    }
    void endProgram() override { ++ended; }
    bool shellOpen(const std::string& path) override {
        opened.push_back(path);
        return true;
    }
    std::vector<std::string> opened;
    std::vector<std::string> elevated;
    int ended = 0;

  private:
    UserInterface& real_;
};

} // namespace keelhold::test
