#include "common/FileUtil.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/Log.h"
#include "common/TextCodec.h"

const char* ReadFailureText(ReadFailure failure) {
  switch (failure) {
    case ReadFailure::kNone: return "";
    case ReadFailure::kMissing: return "missing";
    case ReadFailure::kNotRegular: return "not a regular file";
    case ReadFailure::kTooLarge: return "too large";
    case ReadFailure::kUnreadable: return "unreadable";
  }
  return "";
}

std::string GetFileContent(const std::string& path) {
  std::optional<std::string> bytes = ReadFileBytes(path);
  return bytes ? FileText(*bytes) : std::string();
}

std::string FileText(std::string_view bytes) { return SanitizeUtf8(bytes.substr(0, bytes.find('\0'))); }

std::optional<std::string> ReadFileBytes(const std::string& path, size_t limit, ReadFailure* failure) {
  ReadFailure ignored;
  ReadFailure& why = failure ? *failure : ignored;
  why = ReadFailure::kNone;
  // Non-blocking, so that a FIFO or a device at the path cannot hold the open; only regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why = errno == ENOENT || errno == ENOTDIR ? ReadFailure::kMissing : ReadFailure::kUnreadable;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = ReadFailure::kNotRegular;
    return std::nullopt;
  }
  const auto tooLarge = [&](unsigned long long size) {
    LOG_WARN("%s is %llu bytes or more, over the limit of %zu; not read", path.c_str(), size, limit);
    ::close(fd);
    why = ReadFailure::kTooLarge;
    return std::nullopt;
  };
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit)
    return tooLarge(static_cast<unsigned long long>(st.st_size));
  // Read straight into the text, in as few calls as the file allows (a note may be hundreds of megabytes).
  std::string out(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      why = ReadFailure::kUnreadable;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      why = ReadFailure::kUnreadable;
      return std::nullopt;
    }
    if (n == 0) break;
    // The file may grow while it is read, or tell no size at all.
    if (static_cast<size_t>(n) > limit - out.size()) return tooLarge(out.size() + static_cast<size_t>(n));
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

bool WriteAllFd(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kTemporaryRandom = 6;  // the XXXXXX mkostemp fills
constexpr size_t kNameMax = 255;

bool IsTemporaryRandomChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string AtomicTemporaryName(std::string_view name) {
  // "." + name + ".tmp-XXXXXX", the name cut (never inside a UTF-8 sequence) so that the whole fits a file name.
  const size_t room = kNameMax - 1 - kTemporaryMark.size() - kTemporaryRandom;
  size_t keep = std::min(name.size(), room);
  if (keep < name.size()) {
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    if (keep == 0) keep = room;  // no character boundary at all: not UTF-8, cut anywhere
  }
  std::string temporary;
  temporary.reserve(1 + keep + kTemporaryMark.size() + kTemporaryRandom);
  temporary.push_back('.');
  temporary.append(name.data(), keep);
  temporary.append(kTemporaryMark);
  temporary.append(kTemporaryRandom, 'X');
  return temporary;
}

bool IsAtomicTemporaryName(std::string_view name) {
  const size_t tail = kTemporaryMark.size() + kTemporaryRandom;
  if (name.size() < 1 + tail || name[0] != '.') return false;
  const std::string_view end = name.substr(name.size() - tail);
  return end.substr(0, kTemporaryMark.size()) == kTemporaryMark &&
         std::all_of(end.begin() + static_cast<long>(kTemporaryMark.size()), end.end(), IsTemporaryRandomChar);
}

AtomicFile::AtomicFile(std::string path, unsigned mode) : path_(std::move(path)), mode_(mode) {
  // A hidden name, so a temporary left by a crash never shows up as a note.
  const size_t slash = path_.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
  temp_ = folder + AtomicTemporaryName(std::string_view(path_).substr(folder.size()));
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    LOG_WARN("cannot create a temporary file beside %s: %s", path_.c_str(), std::strerror(error_));
  }
}

AtomicFile::~AtomicFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temp_.c_str());
}

bool AtomicFile::Commit() {
  if (fd_ < 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  struct stat st {};
  const mode_t finalMode = ::stat(path_.c_str(), &st) == 0 ? (st.st_mode & 07777) : static_cast<mode_t>(mode_);
  // The first step that fails names the error; the temporary is closed either way.
  if (::fchmod(fd_, finalMode) != 0 || ::fsync(fd_) != 0) error_ = errno;
  if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0) error_ = errno;
  if (error_ != 0) {
    LOG_WARN("writing %s failed: %s", path_.c_str(), std::strerror(error_));
    ::unlink(temp_.c_str());
    return false;
  }
  const int dir = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned mode, int* error) {
  AtomicFile file(path, mode);
  int failure = 0;
  if (file.fd() < 0) {
    failure = file.error();
  } else if (!WriteAllFd(file.fd(), bytes)) {
    failure = errno;
    LOG_WARN("writing %s failed: %s", path.c_str(), std::strerror(failure));
  } else if (!file.Commit()) {
    failure = file.error();
  }
  if (error) *error = failure;
  return failure == 0;
}

std::string Md5Hex(const void* data, int length) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data, length > 0 ? static_cast<size_t>(length) : 0, digest, &size, EVP_md5(), nullptr);
  return ToHex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

std::string getValidFileName(const std::string& text, int maximum) {
  if (maximum == 0) return {};
  const std::u16string units = Utf8ToWide(text);
  // Read on every call: the file may change while the program runs. Line feeds only separate its entries.
  const std::u16string stop = Utf8ToWide(GetFileContent("resources/stop_words.utf8"));
  const size_t limit = maximum < 0 ? units.size() : static_cast<size_t>(maximum);
  std::u16string out;
  for (size_t i = 0; i < units.size() && out.size() < limit;) {
    // One character: a surrogate pair (the converter never leaves a lone half) or one unit.
    const bool pair = units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size();
    const std::u16string_view c(units.data() + i, pair ? 2 : 1);
    i += c.size();
    if (c == u"/" || c[0] == 0 || (c != u"\n" && stop.find(c) != std::u16string::npos)) {
      out += u' ';
    } else if (out.size() + c.size() > limit) {
      break;  // never split a pair
    } else {
      out += c;
    }
  }
  // A name that would address the folder itself or its parent (or nothing) becomes underscores.
  if (out.empty() || out == u"." || out == u"..")
    return std::string(std::min(std::max<size_t>(out.size(), 1), limit), '_');
  return WideToUtf8(out);
}

std::string FileVersionStamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  const uint64_t fields[] = {st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size),
                             static_cast<uint64_t>(st.st_mtim.tv_sec), static_cast<uint64_t>(st.st_mtim.tv_nsec)};
  return std::string(reinterpret_cast<const char*>(fields), sizeof fields);
}
