// File facts on POSIX: whether the file is there, its size and time. POSIX programs carry
// no version resource, signature or icon, so those stay unknown.
#pragma once
#include "services/FileFacts.h"

namespace keelhold {

class PosixFileFacts final : public FileFactsSource {
  public:
    std::optional<FileStamp> stamp(const std::string& path) const override;
    FileFacts facts(const std::string& path) const override;
};

} // namespace keelhold
