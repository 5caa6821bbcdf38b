// The memory a run may still have: the least of what the system could give
// now and what the process's own limits leave it, and a refusal in words
// when a run needs more. Not the physical total: a machine whose memory is
// mostly taken, or a shell under `ulimit -v`, would grant the address space
// and then end the run under the out-of-memory killer, or fail it midway.
#pragma once

#include <cstdint>
#include <string>

namespace room {

constexpr std::uint64_t unlimited = UINT64_MAX;

// What each bound leaves, in bytes (`unlimited` where there is none).
struct Bounds {
  std::uint64_t memory_available = unlimited;  // /proc/meminfo MemAvailable
  std::uint64_t address_space = unlimited;     // RLIMIT_AS less the mapped VmSize
  std::uint64_t data = unlimited;              // RLIMIT_DATA less VmData
  std::uint64_t control_group = unlimited;     // memory.max less memory.current, nearest first
};

Bounds current_bounds();
std::uint64_t least(const Bounds &bounds);
// least(current_bounds()), with the physical memory where /proc says nothing.
std::uint64_t available();

// A number of bytes as a person reads it: "512 bytes", "9.8 GB" (powers of
// 1000, one decimal).
std::string in_words(std::uint64_t bytes);
// "needs 21.2 GB, 9.8 GB available" when `needed` is more than `available`,
// else empty.
std::string shortfall(std::uint64_t needed, std::uint64_t available);

// The readers of the system's files, on their text, for the tests.
// /proc/meminfo's MemAvailable in bytes, `unlimited` when it is missing.
std::uint64_t memory_available_in(const std::string &meminfo);
// A "Name:   1234 kB" field of /proc/self/status in bytes, 0 when missing.
std::uint64_t status_bytes(const std::string &status, const std::string &field);
// A cgroup v2 memory file: "max" is no bound.
std::uint64_t cgroup_value(const std::string &text);
// The room a limit leaves after what is used (none when used is beyond it).
std::uint64_t left_under(std::uint64_t limit, std::uint64_t used);

}  // namespace room
