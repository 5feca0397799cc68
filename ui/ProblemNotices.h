// The guard's problems told without waiting for anyone: each cause once per instance, as a
// posted pale-red notice, and every one written to the journal.
#pragma once
#include <set>
#include <string>

#include "services/AlertService.h"
#include "services/Journal.h"
#include "services/Problems.h"

namespace keelhold {

inline constexpr const char* kProblemTitle = "Keelhold Needs Your Attention";
inline constexpr int16_t kProblemSecs = 30;

class ProblemNotices final : public ProblemReporter {
  public:
    ProblemNotices(AlertService& alerts, Journal& journal) : alerts_(alerts), journal_(journal) {}
    void report(const Problem& problem) override;
    void report(const std::string& cause, const std::string& text) override;
    void note(const std::string& cause, const std::string& text) override;
    size_t told() const { return told_.size(); }

  private:
    AlertService& alerts_;
    Journal& journal_;
    std::set<std::string> told_;
};

// The notice's two lines: the first sentence, then the rest (up to its details line).
std::pair<std::string, std::string> noticeLines(const std::string& text);

} // namespace keelhold
