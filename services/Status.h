// The one vocabulary for what went wrong: the system's code, the step that failed and where,
// and the system's own words where it gave some; a result type for a value or such a status;
// and the one function that puts a status into plain words.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace keelhold {

// Windows error codes the engine meets and decides by (the registry's, the service manager's
// and the Task Scheduler's as HRESULTs).
inline constexpr int32_t kStatusAccessDenied = 5;

enum class Step {
    None,
    Read,          // a value, a key or a list could not be read
    Write,         // a value could not be written
    Delete,        // a value could not be deleted
    Record,        // a record could not be written into a store
    TakeOut,       // an entry could not be taken out of where it starts
    PutBack,       // an entry could not be put back where it starts
    SwitchTask,    // a scheduled task could not be enabled or disabled
    SwitchService, // a service's start type could not be changed
    TaskManager,   // Task Manager's switch of a value could not follow it
    Start,         // a program could not be started
};

struct Status {
    int32_t code = 0; // 0: done; otherwise the system's code (a Windows error or HRESULT)
    Step step = Step::None;
    std::string where;  // the place's alias, a task's path or a service's name
    std::string name;   // the value's name there, where one is meant
    std::string detail; // the system's own words for it, where it gave some

    bool ok() const { return code == 0; }
    explicit operator bool() const { return ok(); }
    static Status failed(int32_t code, Step step, std::string where, std::string name = {},
                         std::string detail = {}) {
        return {code, step, std::move(where), std::move(name), std::move(detail)};
    }
};

// A value, or the status that says why there is none.
template <typename T> class Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status status) : status_(std::move(status)) {}
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    const Status& status() const { return status_; }

  private:
    std::optional<T> value_;
    Status status_;
};

// A system's code in the words of a detail in brackets: "access denied", "error 1058".
std::string codeText(int32_t code);

// Why the step failed, in plain words, naming the place in words ("Windows denied access to
// \"All users – Run\": changing what starts for all users needs an administrator").
std::string statusText(const Status& status);

// The same for a registry code at a place (an alias), without a step.
std::string refusalReason(int32_t code, const std::string& where);

} // namespace keelhold
