// The memory a run may still have, from /proc and the process's limits.
#include "room.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace room {
namespace {

// A file that cannot be opened gives an empty string, which the readers below take as an absent
// figure rather than as an error.
std::string file_text(const std::string &path) {
  std::ifstream file(path);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The value after "Field:" on a line of its own, as a count of kB.
bool field_kilobytes(const std::string &text, const std::string &field, std::uint64_t &kilobytes) {
  const std::string key = field + ":";
  for (std::size_t at = 0; at < text.size();) {
    // A last line without a newline ends at the text's end, and the step past it then ends the
    // loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    // The colon in the key and the match at a line's start keep a field from matching a longer
    // name or the middle of a line.
    if (text.compare(at, key.size(), key) == 0) {
      kilobytes = std::strtoull(text.c_str() + at + key.size(), nullptr, 10);
      return true;
    }
    at = end + 1;
  }
  return false;
}

// Saturates: a count whose product would pass `unlimited` gives `unlimited` instead of wrapping
// round to a small number.
std::uint64_t times_1024(std::uint64_t kilobytes) {
  return kilobytes > unlimited / 1024 ? unlimited : kilobytes * 1024;
}

std::uint64_t limit_of(int resource) {
  struct rlimit limit;
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

// The process's group of the unified (v2) hierarchy: "0::/path".
std::string own_control_group() {
  const std::string text = file_text("/proc/self/cgroup");
  const std::size_t at = text.find("0::");
  if (at == std::string::npos || (at != 0 && text[at - 1] != '\n')) return {};
  const std::size_t end = text.find('\n', at);
  // From "0::/a/b" with its newline at 7, this takes 7 - 0 - 3 = 4 characters: "/a/b".
  return text.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
}

// A group's limit binds its members, and so does each enclosing group's:
// the least room left over the group and its ancestors.
std::uint64_t control_group_room() {
  std::string group = own_control_group();
  if (group.empty() || group[0] != '/') return unlimited;
  std::uint64_t least_room = unlimited;
  for (;;) {
    // For "/a/b" the folders read are /sys/fs/cgroup/a/b, /sys/fs/cgroup/a and, with nothing
    // appended for "/", /sys/fs/cgroup.
    const std::string folder = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
    const std::string max = file_text(folder + "/memory.max");
    if (!max.empty()) {
      // Unreadable usage comes back as `unlimited`; left as it is, it would make the room 0, so it
      // counts as nothing used.
      const std::uint64_t used = cgroup_value(file_text(folder + "/memory.current"));
      least_room =
          std::min(least_room, left_under(cgroup_value(max), used == unlimited ? 0 : used));
    }
    if (group == "/") break;
    const std::size_t slash = group.rfind('/');
    group = slash == 0 ? "/" : group.substr(0, slash);
  }
  return least_room;
}

std::uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return unlimited;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace

std::uint64_t memory_available_in(const std::string &meminfo) {
  std::uint64_t kilobytes = 0;
  return field_kilobytes(meminfo, "MemAvailable", kilobytes) ? times_1024(kilobytes) : unlimited;
}

// A missing field counts as 0 bytes in use, so that left_under leaves the whole limit;
// memory_available_in answers `unlimited` in the same case, since there the bound itself is
// missing.
std::uint64_t status_bytes(const std::string &status, const std::string &field) {
  std::uint64_t kilobytes = 0;
  return field_kilobytes(status, field, kilobytes) ? times_1024(kilobytes) : 0;
}

std::uint64_t cgroup_value(const std::string &text) {
  if (text.empty() || text.compare(0, 3, "max") == 0) return unlimited;
  return std::strtoull(text.c_str(), nullptr, 10);
}

std::uint64_t left_under(std::uint64_t limit, std::uint64_t used) {
  if (limit == unlimited) return unlimited;
  // Usage can lie above the limit, and the unsigned difference would then wrap to a huge room.
  return limit > used ? limit - used : 0;
}

Bounds current_bounds() {
  Bounds bounds;
  bounds.memory_available = memory_available_in(file_text("/proc/meminfo"));
  const std::string status = file_text("/proc/self/status");
  bounds.address_space = left_under(limit_of(RLIMIT_AS), status_bytes(status, "VmSize"));
  bounds.data = left_under(limit_of(RLIMIT_DATA), status_bytes(status, "VmData"));
  bounds.control_group = control_group_room();
  return bounds;
}

std::uint64_t least(const Bounds &bounds) {
  return std::min(
      {bounds.memory_available, bounds.address_space, bounds.data, bounds.control_group});
}

std::uint64_t available() {
  Bounds bounds = current_bounds();
  // Without a MemAvailable figure the machine's whole memory stands in, so that the answer still
  // has an upper bound where that size is known.
  if (bounds.memory_available == unlimited) bounds.memory_available = physical_memory();
  return least(bounds);
}

std::string in_words(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char *const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // 999.95 kB prints as "1000.0 kB" at one decimal: it is 1.0 MB.
  while (value >= 999.95 && unit + 1 < std::size(units)) {
    // 1,234,567 bytes start as 1234.567 kB and pass here once, which gives "1.2 MB".
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string shortfall(std::uint64_t needed, std::uint64_t available) {
  // An exact fit is no shortfall. 2,500,000,000 bytes needed with 1,200,000 left gives "needs 2.5
  // GB, 1.2 MB available".
  if (needed <= available) return {};
  return "needs " + in_words(needed) + ", " + in_words(available) + " available";
}

}  // namespace room
