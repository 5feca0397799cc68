// The console's user interface: answers from flags or the console, texts kept for stderr.
#include "cli/Console.h"

#include "services/Text.h"
#include "ui/ProblemWords.h"

namespace keelhold::cli {

// The title and icon are dropped; the text is kept for tellKept to write on standard error later,
// so nothing blocks waiting for a person.
void ConsoleUserInterface::messageBox(const std::string& text, const std::string&, MessageIcon) {
    note(text);
}

// Answers in this order: --yes first, then no console (noted as unanswered and declined), then a
// prompt on standard error, leaving standard output to the command's own output.
bool ConsoleUserInterface::ask(const std::string& text) {
    if (assumeYes_)
        return true;
    if (!console_.interactive()) {
        unanswered_ = true;
        return false;
    }
    console_.err(text + " [y/N] ");
    const auto line = console_.readLine();
    // End of input reads as an empty line, which counts as no; the answer is trimmed and
    // case-folded, so " YES " is a yes, while anything but y or yes is a no.
    const std::string answer = foldCase(trim(line.value_or("")));
    return answer == "y" || answer == "yes";
}

bool ConsoleUserInterface::okCancel(const std::string& text, const std::string&) {
    return ask(text);
}

bool ConsoleUserInterface::yesNo(const std::string& text, const std::string&) {
    return ask(text);
}

std::optional<size_t> ConsoleUserInterface::choose(const std::string& text, const std::string&,
                                                   const std::vector<Choice>& choices) {
    note(text);
    // Every choice is looked at, so one elevating choice anywhere in the list marks the need; none
    // is taken.
    for (const Choice& choice : choices)
        if (choice.elevates)
            elevationNeeded_ = true;
    return std::nullopt;
}

bool ConsoleUserInterface::startElevated(const std::string&) {
    // Nothing is started here; the need is only marked, and false tells the caller it did not
    // happen.
    elevationNeeded_ = true;
    return false;
}

std::string ConsoleUserInterface::inputBox(const std::string&, const std::string&,
                                           const std::string&) {
    return {};
}

bool ConsoleUserInterface::shellOpen(const std::string&) {
    return false;
}

void ConsoleUserInterface::clear() {
    // All three kept things are reset together, so what one change noted cannot leak into the next
    // change's report.
    messages_.clear();
    elevationNeeded_ = false;
    unanswered_ = false;
}

void ConsoleProblems::report(const Problem& problem) {
    // What needs no one's attention stays out of a script's output as it stays out of alerts.
    if (!forTheLogOnly(problem))
        ui_.note(describe(problem));
}

// The cause is dropped; only the text is kept with the others.
void ConsoleProblems::report(const std::string&, const std::string& text) {
    ui_.note(text);
}

} // namespace keelhold::cli
