// The program's worker threads and its count of usable CPUs.
#include "pool.h"

#include <sched.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace pool {

unsigned usable_cpus() {
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  // hardware_concurrency may answer 0 when it cannot tell; the floor keeps the count at 1 or more.
  return std::max(1u, std::thread::hardware_concurrency());
}

Pool::Pool(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned k = 0; k < threads; ++k) {
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error &) {
      break;  // the threads started so far do the work
    } catch (const std::bad_alloc &) {
      break;
    }
  }
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that no worker can test its condition before the change and fall
    // asleep after the notify.
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread &thread : threads_) thread.join();
}

void Pool::run(std::size_t tasks, std::function<void(std::size_t)> task) {
  start(tasks, std::move(task));
  wait();
}

void Pool::start(std::size_t tasks, std::function<void(std::size_t)> task) {
  // With no threads the caller does the tasks here in index order, and what one throws leaves
  // start at once.
  if (threads_.empty()) {
    for (std::size_t index = 0; index < tasks; ++index) task(index);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The step before must have been waited for: its task and counters are overwritten here.
  task_ = std::move(task);
  tasks_ = tasks;
  next_ = 0;
  finished_ = 0;
  start_.notify_all();
}

void Pool::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return finished_ == tasks_; });
  tasks_ = next_ = 0;
  task_ = nullptr;
  if (std::exception_ptr failure = std::exchange(failure_, nullptr))
    std::rethrow_exception(failure);
}

// Called in the catch of a task: what it threw, kept if no task before it
// in the step threw.
void Pool::keep_failure(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The lowest index wins whatever the timing: if task 5 throws first and then task 3, the
  // exception of 3 replaces it.
  if (failure_ != nullptr && failed_index_ < index) return;
  failure_ = std::current_exception();
  failed_index_ = index;
}

void Pool::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    start_.wait(lock, [this] { return stopping_ || next_ < tasks_; });
    if (stopping_) return;
    const std::size_t index = next_++;
    // Called without the lock: task_ stays as it is until wait has seen every task finished, this
    // one included.
    const std::function<void(std::size_t)> *task = &task_;
    lock.unlock();
    try {
      (*task)(index);
    } catch (...) {
      keep_failure(index);
    }
    // Comes after keep_failure, so that wait, once it sees the last task counted, also finds its
    // failure.
    finish();
    lock.lock();
  }
}

void Pool::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (++finished_ == tasks_) done_.notify_one();
}

namespace {
Pool *shared_pool = nullptr;
}

Pool &shared() {
  if (shared_pool == nullptr) shared_pool = new Pool(usable_cpus());
  return *shared_pool;
}

void stop_shared() {
  delete shared_pool;
  shared_pool = nullptr;
}

}  // namespace pool
