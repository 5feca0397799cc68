// A scratch folder for one test, removed with everything in it afterwards.
#include "tests/common/TempDir.h"

#include <atomic>
#include <chrono>
#include <system_error>

namespace keelhold::test {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("keelhold-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace keelhold::test
