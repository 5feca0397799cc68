// Message boxes, the input box, the shell's "open" and the end of the program.
#pragma once
#include <windows.h>

#include <functional>

#include "services/UserInterface.h"

namespace keelhold {

class Win32UserInterface final : public UserInterface {
  public:
    // The owner of the dialogs (the main window while it is visible); endProgram's action,
    // ExitProcess by default.
    explicit Win32UserInterface(std::function<HWND()> owner = {}, std::function<void()> end = {});

    void messageBox(const std::string& text, const std::string& title, MessageIcon icon) override;
    bool okCancel(const std::string& text, const std::string& title) override;
    bool yesNo(const std::string& text, const std::string& title) override;
    std::optional<size_t> choose(const std::string& text, const std::string& title,
                                 const std::vector<Choice>& choices) override;
    bool startElevated(const std::string& arguments) override;
    std::string inputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override;
    void endProgram() override;
    bool shellOpen(const std::string& pathOrUrl) override;
    bool startGuardNow() override;

  private:
    HWND owner() const;
    std::function<HWND()> owner_;
    std::function<void()> end_;
};

} // namespace keelhold
