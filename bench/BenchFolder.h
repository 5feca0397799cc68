// A fresh scratch folder for one benchmark, removed afterwards; KEELHOLD_BENCH_DIR chooses
// its parent, so that durable writes can be measured on the disk the store would use.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace keelhold {

class BenchFolder {
  public:
    BenchFolder() {
        static std::atomic<int> counter{0};
        const char* parent = std::getenv("KEELHOLD_BENCH_DIR");
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::path(parent ? parent
                                             : std::filesystem::temp_directory_path().string()) /
                ("keelhold-bench-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~BenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

} // namespace keelhold
