// The journal on Windows: the Application event log (source "Keelhold") and a rotating file,
// %LOCALAPPDATA%\Keelhold\Keelhold.log (the previous one kept as Keelhold.log.1).
#pragma once
#include <string>

#include "services/Journal.h"

namespace keelhold {

class Win32Journal final : public Journal {
  public:
    // file: the log file's path; empty for the user's default. maxBytes: the size at which
    // the file is rotated.
    explicit Win32Journal(std::wstring file = {}, size_t maxBytes = 256 * 1024);
    void write(std::string_view where, std::string_view what) noexcept override;
    const std::wstring& file() const { return file_; }

  private:
    std::wstring file_;
    size_t maxBytes_;
};

// The user's default log file, or empty when the local application data folder is unknown.
std::wstring defaultJournalFile();

} // namespace keelhold
