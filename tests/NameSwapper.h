// Another program at work in a folder while a row is removed: a thread that
// swaps two names (renameat2 RENAME_EXCHANGE) over and over. Both names keep
// an entry all the time; which file each names changes thousands of times a
// second. Swap moves the thread on to another pair of names without waiting:
// the thread never stops between pairs, and a round that waited for it to
// be scheduled would cost the time a loaded machine takes to do so. A round
// in which it did not run tests nothing and harms nothing; Swaps counts the
// swaps of all rounds.
#pragma once

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace trawlix::test {

class NameSwapper {
 public:
  // Room for rounds pairs of names.
  explicit NameSwapper(size_t rounds) : pairs_(rounds), thread_([this] { Run(); }) {}
  ~NameSwapper() {
    current_.store(kQuit);
    thread_.join();
  }
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;

  // From now on swaps a and b (two paths of one folder) instead of the pair
  // before.
  void Swap(const std::string& a, const std::string& b) {
    const long next = ++used_;
    pairs_.at(next) = {a, b};  // the thread reads only pairs published before
    current_.store(next);
  }
  long Swaps() const { return swaps_.load(); }
  // Stops swapping and returns once no swap is under way, so the names can
  // be read as they stay. Swap starts it again.
  void Pause() {
    current_.store(kNone);
    // A round that had read the pair before ends first; any later one
    // reads that nothing is to be swapped.
    const long loops = loops_.load();
    while (loops_.load() == loops) std::this_thread::yield();
  }

 private:
  static constexpr long kNone = -1, kQuit = -2;

  void Run() {
    for (;;) {
      const long now = current_.load();
      if (now == kQuit) return;
      if (now == kNone) {
        std::this_thread::yield();
      } else {
        const auto& [a, b] = pairs_[now];
        if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
          swaps_.fetch_add(1, std::memory_order_relaxed);
      }
      loops_.fetch_add(1);
    }
  }

  std::vector<std::pair<std::string, std::string>> pairs_;  // written before published
  long used_ = -1;
  std::atomic<long> current_{kNone};
  std::atomic<long> swaps_{0};
  std::atomic<long> loops_{0};  // rounds of the thread ended
  std::thread thread_;
};

}  // namespace trawlix::test
