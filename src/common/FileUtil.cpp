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

std::string getValidFileName(const std::string& text, int maximum) {
  if (maximum == 0) return {};
  const std::u16string units = Utf8ToWide(text);
  const std::u16string stopWords = Utf8ToWide(GetFileContent("resources/stop_words.utf8"));
  const auto replaced = [&](char16_t u) {
    if (u == u'/' || u == 0) return true;
    return u != u'\n' && stopWords.find(u) != std::u16string::npos;
  };
  const size_t limit = maximum < 0 ? units.size() : static_cast<size_t>(maximum);
  std::u16string out;
  for (size_t i = 0; i < units.size() && out.size() < limit; ++i) {
    const char16_t u = units[i];
    const bool high = u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size();
    if (high) {
      if (out.size() + 2 > limit) break;  // never split a pair
      out += u;
      out += units[++i];
      continue;
    }
    out += replaced(u) ? u' ' : u;
  }
  if (out.empty() || out == u"." || out == u"..") {
    std::u16string safe(std::max<size_t>(out.size(), 1), u'_');
    return WideToUtf8(safe.substr(0, std::min(safe.size(), limit)));
  }
  return WideToUtf8(out);
}
