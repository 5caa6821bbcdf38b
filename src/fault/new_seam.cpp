// The fault seam's operator new: with PELMOR_FAULT=new:N the N-th
// allocation through it throws std::bad_alloc, on whichever thread, so that
// the tests can show that running out of memory anywhere ends a front end
// with its message and exit status 1. Only a build with the seam has it;
// every other build keeps the library's own.
#ifdef PELMOR_FAULT_SEAM

#include <cstdlib>
#include <new>

#include "fault.h"

void *operator new(std::size_t size) {
  if (fault::new_fails()) throw std::bad_alloc();
  if (void *block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void *operator new[](std::size_t size) { return ::operator new(size); }

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

void *operator new[](std::size_t size, const std::nothrow_t &nothrow) noexcept {
  return ::operator new(size, nothrow);
}

void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }

#endif
