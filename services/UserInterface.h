// The dialogs and program control the core asks of the user interface.
#pragma once
#include <optional>
#include <string>

namespace keelhold {

enum class MessageIcon { None, Information };

class UserInterface {
  public:
    virtual ~UserInterface() = default;
    // A message box with an OK button.
    virtual void messageBox(const std::string& text, const std::string& title = "Keelhold",
                            MessageIcon icon = MessageIcon::None) = 0;
    // OK and Cancel; true for OK.
    virtual bool okCancel(const std::string& text, const std::string& title = "Keelhold") = 0;
    // Yes and No; true for Yes.
    virtual bool yesNo(const std::string& text, const std::string& title = "Keelhold") = 0;
    // The text typed, or empty text when cancelled.
    virtual std::string inputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText) = 0;
    // Ends the program at once. The real one does not return; fakes record the call, and
    // the core returns straight after calling it.
    virtual void endProgram() = 0;
    // Opens a document or address with the shell ("open" verb); false when it could not.
    virtual bool shellOpen(const std::string& pathOrUrl) = 0;
};

} // namespace keelhold
