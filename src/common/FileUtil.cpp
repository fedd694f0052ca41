#include "common/FileUtil.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/Log.h"
#include "common/TextCodec.h"

std::string GetFileContent(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  std::string text = SanitizeUtf8(file.readAll().toStdString());
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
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

bool WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned mode) {
  const std::string folder = FolderOf(path);
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    LOG_WARN("cannot create a temporary file beside %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  struct stat st {};
  const mode_t finalMode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : static_cast<mode_t>(mode);
  bool ok = ::fchmod(fd, finalMode) == 0 && WriteAllFd(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    LOG_WARN("writing %s failed: %s", path.c_str(), std::strerror(errno));
    ::unlink(temp.c_str());
    return false;
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::string Md5Hex(const void* data, int length) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data, length > 0 ? static_cast<size_t>(length) : 0, digest, &size, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The characters (whole code points) listed in the stop-words file; line feeds only separate entries.
std::u32string StopCharacters() {
  const std::u16string units = Utf8ToWide(GetFileContent("resources/stop_words.utf8"));
  std::u32string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    if (c != U'\n') out += c;
  }
  return out;
}

}  // namespace

std::string getValidFileName(const std::string& text, int maximum) {
  if (maximum == 0) return {};
  const std::u16string units = Utf8ToWide(text);
  const std::u32string stop = StopCharacters();  // read on every call: the file may change while running
  const size_t limit = maximum < 0 ? units.size() : static_cast<size_t>(maximum);
  std::u16string out;
  for (size_t i = 0; i < units.size() && out.size() < limit; ++i) {
    const char16_t u = units[i];
    if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      if (stop.find(c) != std::u32string::npos) {
        out += u' ';
      } else {
        if (out.size() + 2 > limit) break;  // never split a pair
        out += u;
        out += units[i + 1];
      }
      ++i;
      continue;
    }
    const bool replaced = u == u'/' || u == 0 || (u != u'\n' && stop.find(u) != std::u32string::npos);
    out += replaced ? u' ' : u;
  }
  // A name that would address the folder itself or its parent (or nothing) becomes underscores.
  if (out.empty() || out == u"." || out == u"..") {
    const size_t length = std::min(std::max<size_t>(out.size(), 1), limit);
    return std::string(length, '_');
  }
  return WideToUtf8(out);
}
