// Zero-filled allocation for the records and work arrays, with a seam that
// lets a test make the N-th allocation fail.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <utility>

#include "fault.h"

namespace mem {

// Test seam: when it reaches 0 the next allocation fails (and it is reset
// to -1); a negative value never fails. Only tests set it, one thread at a
// time, or PELMOR_FAULT=alloc:N in a build with the fault seam (fault.h).
inline long fail_countdown = fault::countdown_from_environment("alloc");
#ifdef PELMOR_FAULT_SEAM
inline fault::Count_report allocations_counted{"allocations", &fail_countdown};
#endif

inline bool injected_failure() {
  if (fail_countdown < 0) return false;
  if (fail_countdown == 0) {
    fail_countdown = -1;
    return true;
  }
  --fail_countdown;
  return false;
}

// A zero-filled block of `bytes` bytes, or null when it cannot be had. An
// empty block is no failure: it is null and `ok` stays true.
inline void *zalloc(std::size_t bytes, bool &ok) {
  ok = true;
  if (bytes == 0) return nullptr;
  void *block = injected_failure() ? nullptr : std::calloc(1, bytes);
  ok = block != nullptr;
  return block;
}

// The trial allocation of a stage: can a block of `bytes` be had at all?
// The block is released again at once.
inline bool trial(std::size_t bytes) {
  if (bytes == 0) return true;
  if (injected_failure()) return false;
  void *block = std::malloc(bytes);
  if (block == nullptr) return false;
  std::free(block);
  return true;
}

inline void release(void *block) { std::free(block); }

// A zero-filled array of `count` T from zalloc, released with its owner.
// allocate answers whether the array was had (an empty one always is).
template <typename T>
class Block {
 public:
  Block() = default;
  ~Block() { release(data_); }
  Block(Block &&other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  Block &operator=(Block &&other) noexcept {
    std::swap(data_, other.data_);
    return *this;
  }
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;

  [[nodiscard]] bool allocate(std::size_t count) {
    release(data_);
    bool ok;
    data_ = static_cast<T *>(zalloc(count * sizeof(T), ok));
    return ok;
  }
  T *get() const { return data_; }
  T &operator[](std::size_t index) const { return data_[index]; }

 private:
  T *data_ = nullptr;
};

}  // namespace mem
