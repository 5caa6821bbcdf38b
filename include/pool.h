// The threads of the program: the count of CPUs it may use and the one pool
// of worker threads that everything parallel goes through.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pool {

// The CPUs this process may run on: its affinity mask (taskset -c 0 gives
// 1), or what the system reports where there is no mask; at least 1.
unsigned usable_cpus();

// Worker threads that share out the tasks 0 ... n - 1 of one step, each
// task run once by one of them; the caller of run waits until all are done,
// the caller of start goes on and waits later. Threads that cannot be
// started mean fewer of them (see size). A pool with no thread runs the
// tasks in the caller, one after the other. A task that throws ends its
// own work only: the step goes on, and wait throws, on the caller's
// thread, what the task of the lowest index threw.
class Pool {
 public:
  explicit Pool(unsigned threads);
  ~Pool();
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;

  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

  // One step: task(0) ... task(tasks - 1), then return. One step at a time.
  void run(std::size_t tasks, std::function<void(std::size_t)> task);
  // The same step begun, and its end awaited (every step ends with a wait).
  void start(std::size_t tasks, std::function<void(std::size_t)> task);
  void wait();

 private:
  void serve();
  void finish();
  void keep_failure(std::size_t index);

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::function<void(std::size_t)> task_;
  std::size_t tasks_ = 0;
  std::size_t next_ = 0;
  std::size_t finished_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::size_t failed_index_ = 0;
  std::vector<std::thread> threads_;
};

// The program's pool, one thread per usable CPU, started on first use and
// stopped by stop_shared at the end of a front end.
Pool &shared();
void stop_shared();

}  // namespace pool
