#include "version/PackIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace version::git {
namespace {

constexpr uint64_t kIdSize = 20;                     // a SHA-1 object id
constexpr uint64_t kFanOut = 256 * 4;                // 256 big-endian counts
constexpr uint64_t kV2Header = 8;                    // "\377tOc" and the version
constexpr uint64_t kTrailer = 2 * kIdSize;           // the pack's checksum and the index's own
constexpr uint64_t kPackHeader = 12;                 // "PACK", the version and the object count
constexpr unsigned char kV2Magic[] = {0xff, 't', 'O', 'c'};

uint32_t BigEndian(const unsigned char* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// An open file, closed on scope exit.
struct File {
  int fd = -1;
  ~File() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a regular file without waiting (a FIFO would block a plain open) and reads its first `want` bytes
// into `head` (fewer when it is shorter). "" when it could; why not otherwise.
std::string ReadHead(const std::string& path, size_t want, std::vector<unsigned char>& head, struct stat& st) {
  File file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return std::string("it cannot be opened: ") + std::strerror(errno);
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return "it is not a regular file";
  head.assign(std::min<uint64_t>(want, uint64_t(st.st_size)), 0);
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(file.fd, head.data() + got, head.size() - got, off_t(got));
    if (n <= 0) return "it cannot be read";
    got += size_t(n);
  }
  return {};
}

}  // namespace

std::string PackIndexFault(const std::string& index, const std::string& pack) {
  std::vector<unsigned char> head;
  struct stat st {};
  if (std::string fault = ReadHead(index, kV2Header + kFanOut, head, st); !fault.empty()) return fault;
  const uint64_t size = uint64_t(st.st_size);
  if (size < kFanOut + kTrailer) return "it is cut short";
  const bool v2 = std::memcmp(head.data(), kV2Magic, sizeof kV2Magic) == 0;
  if (v2 && BigEndian(head.data() + 4) != 2) return "its version is unknown";
  if (v2 && size < kV2Header + kFanOut + kTrailer) return "it is cut short";
  const unsigned char* fanOut = head.data() + (v2 ? kV2Header : 0);
  uint32_t count = 0;
  for (int i = 0; i < 256; ++i) {
    const uint32_t n = BigEndian(fanOut + 4 * i);
    if (n < count) return "its fan-out table is out of order";
    count = n;
  }
  // Version 1: an id and a 4-byte offset per object. Version 2: an id, a checksum and a 4-byte offset per
  // object, then up to count - 1 8-byte offsets.
  if (!v2 && size != kFanOut + uint64_t(count) * (kIdSize + 4) + kTrailer)
    return "its size does not fit its object count";
  const uint64_t least = kV2Header + kFanOut + uint64_t(count) * (kIdSize + 4 + 4) + kTrailer;
  const uint64_t most = least + (count ? uint64_t(count - 1) * 8 : 0);
  if (v2 && (size < least || size > most)) return "its size does not fit its object count";

  std::vector<unsigned char> packHead;
  struct stat packSt {};
  if (std::string fault = ReadHead(pack, kPackHeader, packHead, packSt); !fault.empty()) return "its pack: " + fault;
  if (packHead.size() < kPackHeader || std::memcmp(packHead.data(), "PACK", 4) != 0)
    return "its pack has no pack header";
  const uint32_t version = BigEndian(packHead.data() + 4), packed = BigEndian(packHead.data() + 8);
  if (version != 2 && version != 3) return "its pack's version is unknown";
  if (packed != count)
    return "it counts " + std::to_string(count) + " objects, its pack " + std::to_string(packed);
  // Every object takes at least a byte, and the pack ends in its checksum.
  if (uint64_t(packSt.st_size) < kPackHeader + uint64_t(count) + kIdSize) return "its pack is cut short";
  return {};
}

bool PackFolder::Checked::operator==(const Checked& other) const {
  return device == other.device && index == other.index && pack == other.pack && indexSize == other.indexSize &&
         packSize == other.packSize && indexTime == other.indexTime && packTime == other.packTime;
}

const std::string& PackFolder::Check() {
  std::map<std::string, Checked> now;
  fault_.clear();
  DIR* dir = ::opendir(folder_.c_str());
  if (!dir) return fault_;  // no packs
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".idx") == 0) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string index = folder_ + name, pack = folder_ + name.substr(0, name.size() - 4) + ".pack";
    struct stat indexSt {}, packSt {};
    // libgit2 passes over an index without its pack.
    if (::stat(pack.c_str(), &packSt) != 0 || ::stat(index.c_str(), &indexSt) != 0) continue;
    Checked seen{indexSt.st_dev,
                 indexSt.st_ino,
                 packSt.st_ino,
                 indexSt.st_size,
                 packSt.st_size,
                 indexSt.st_mtim.tv_sec * 1000000000L + indexSt.st_mtim.tv_nsec,
                 packSt.st_mtim.tv_sec * 1000000000L + packSt.st_mtim.tv_nsec,
                 {}};
    const auto before = checked_.find(name);
    const bool unchanged = before != checked_.end() && before->second == seen;
    seen.fault = unchanged ? before->second.fault : PackIndexFault(index, pack);
    if (fault_.empty() && !seen.fault.empty()) fault_ = "the pack index " + index + " is damaged: " + seen.fault;
    now.emplace(name, std::move(seen));
  }
  checked_ = std::move(now);
  return fault_;
}

}  // namespace version::git
