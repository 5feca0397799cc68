// What keelholdc needs of its console, and the guard's user interface over it: no dialogs,
// questions answered from the command line (or at the console when a person sits at one),
// and what a dialog would have said kept to be told on standard error.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/AlertService.h"
#include "services/Problems.h"
#include "services/UserInterface.h"

namespace keelhold::cli {

class Console {
  public:
    virtual ~Console() = default;
    // UTF-8 text to standard output and standard error.
    virtual void out(std::string_view text) = 0;
    virtual void err(std::string_view text) = 0;
    // Standard input is a console a person can answer at (not a pipe, a file or nothing).
    virtual bool interactive() const = 0;
    // One line typed at the console, without its line break; nothing at its end.
    virtual std::optional<std::string> readLine() = 0;
    // Standard input up to `most` bytes (a longer input stops there, so that the caller can
    // tell it is too long without holding all of it); nothing when it cannot be read.
    virtual std::optional<std::string> readAll(size_t most) = 0;
    // From here until the program ends, an interrupt (Ctrl+C, a closed console) no longer
    // ends the program in the middle of a change: it is noted, and the change that runs
    // finishes first.
    virtual void holdInterrupts() = 0;
    // An interrupt was noted since holdInterrupts.
    virtual bool interrupted() const = 0;
};

class ConsoleUserInterface final : public UserInterface {
  public:
    // assumeYes: every okCancel and yesNo question is answered yes without asking.
    ConsoleUserInterface(Console& console, bool assumeYes)
        : console_(console), assumeYes_(assumeYes) {}

    void messageBox(const std::string& text, const std::string& title, MessageIcon icon) override;
    bool okCancel(const std::string& text, const std::string& title) override;
    bool yesNo(const std::string& text, const std::string& title) override;
    // Nobody can choose: the text is kept, and a choice that would restart Keelhold as
    // administrator marks that an elevated prompt is needed. Closed without an answer.
    std::optional<size_t> choose(const std::string& text, const std::string& title,
                                 const std::vector<Choice>& choices) override;
    bool startElevated(const std::string& arguments) override;
    std::string inputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override;
    void endProgram() override {}
    bool shellOpen(const std::string& pathOrUrl) override;

    void setAssumeYes(bool yes) { assumeYes_ = yes; }
    // A text that a dialog or a problem notice would have shown.
    void note(const std::string& text) { messages_.push_back(text); }
    const std::vector<std::string>& messages() const { return messages_; }
    bool elevationNeeded() const { return elevationNeeded_; }
    // A question could not be asked: no --yes, and no console to ask at.
    bool unanswered() const { return unanswered_; }
    // Forgets what was kept, for the next change.
    void clear();

  private:
    bool ask(const std::string& text);

    Console& console_;
    bool assumeYes_;
    std::vector<std::string> messages_;
    bool elevationNeeded_ = false;
    bool unanswered_ = false;
};

// The guard's problem notices, kept with the dialogs' texts.
class ConsoleProblems final : public ProblemReporter {
  public:
    explicit ConsoleProblems(ConsoleUserInterface& ui) : ui_(ui) {}
    void report(const Problem& problem) override;
    void report(const std::string& cause, const std::string& text) override;

  private:
    ConsoleUserInterface& ui_;
};

// A console shows no alerts; nothing that keelholdc runs waits for one.
class NoAlerts final : public AlertService {
  public:
    void fnShowErrorAlertWindow(const std::string&, const std::string&, const std::string&, double,
                                int16_t, bool, bool) override {}
    void post(AlertRequest) override {}
};

} // namespace keelhold::cli
