// The dialogs and program control the core asks of the user interface.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace keelhold {

enum class MessageIcon { None, Information };

// One button of a question with buttons of its own. One that restarts Keelhold with
// administrator rights carries the UAC shield, the Windows mark for such actions.
struct Choice {
    std::string caption;
    bool elevates = false;
};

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
    // A question with buttons of its own: the index of the one chosen, or nothing when the
    // question was closed without an answer.
    virtual std::optional<size_t> choose(const std::string& text, const std::string& title,
                                         const std::vector<Choice>& choices) = 0;
    // Starts Keelhold again with administrator rights (the UAC prompt) and the arguments;
    // false when it did not start (the prompt declined, or the start failed).
    virtual bool startElevated(const std::string& arguments) = 0;
    // The text typed, or empty text when cancelled.
    virtual std::string inputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText) = 0;
    // Ends the program at once. The real one does not return; fakes record the call, and
    // the core returns straight after calling it.
    virtual void endProgram() = 0;
    // Opens a document or address with the shell ("open" verb); false when it could not.
    virtual bool shellOpen(const std::string& pathOrUrl) = 0;
    // Starts this session's log-on instance now, in the mode that starts no allowed program
    // again (they started at log-on); true when one runs (started now or before). False where
    // it cannot, or must not: a process with administrator rights would give them to it.
    virtual bool startGuardNow() { return false; }
};

} // namespace keelhold
