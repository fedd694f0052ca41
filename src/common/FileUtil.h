#pragma once
// Whole-file reads and durable writes, digests and file-name cleaning.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The most a whole-file read takes unless its caller names a smaller limit (notes, files scripts read).
inline constexpr size_t kMaxFileRead = size_t(256) << 20;

// The most read of a certificate, key or CA file that a setting names.
inline constexpr size_t kMaxCertificateFileRead = size_t(4) << 20;

// Why ReadFileBytes gave nothing.
enum class ReadFailure { kNone, kMissing, kNotRegular, kTooLarge, kUnreadable };
// "missing", "not a regular file", "too large", "unreadable" ("" for kNone).
const char* ReadFailureText(ReadFailure failure);

// The file's text as UTF-8 (invalid bytes become U+FFFD) up to its first NUL; "" when unreadable or larger
// than kMaxFileRead.
std::string GetFileContent(const std::string& path);
// The same text of bytes already read.
std::string FileText(std::string_view bytes);

// The exact bytes of the regular file at `path`. Nothing when it is missing, is no regular file (a folder,
// FIFO or device), holds more than `limit` bytes, or cannot be read; `failure` (may be null) says which.
// The file is opened non-blocking, so nothing at the path can hold the caller, and a file over the limit is
// refused before it is read (WARN with its path and size). Every file read by a name that comes from a skin,
// script, note or setting goes through here.
std::optional<std::string> ReadFileBytes(const std::string& path, size_t limit = kMaxFileRead,
                                         ReadFailure* failure = nullptr);

// Replaces `path` with `bytes` through a temporary file in the same folder that is flushed to disk
// and renamed over it, so a reader sees either the old or the new content. Mode applies to a new file.
// False (with WARN) when `path` was left as it was; `error` then receives the errno of the step that failed.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned mode = 0644, int* error = nullptr);

// The streaming form: write to fd(), then Commit() flushes the hidden temporary beside `path` and renames it
// over `path` (keeping the mode of an existing file). Dropped without Commit(), the temporary is removed.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path, unsigned mode = 0644);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  int fd() const { return fd_; }  // -1 when the temporary could not be made (logged)
  bool Commit();
  // The errno of the failed open or Commit(); 0 while nothing failed.
  int error() const { return error_; }

 private:
  std::string path_, temp_;
  unsigned mode_;
  int fd_ = -1;
  int error_ = 0;
};

// The hidden name of the temporary beside a file named `name`: "." + name + ".tmp-XXXXXX" (the X filled in
// later), the copied name cut at a UTF-8 boundary so that the whole fits whenever `name` itself fits.
std::string AtomicTemporaryName(std::string_view name);
// Whether a file name has the form AtomicTemporaryName gives (with the X filled in): what a killed save or
// download leaves behind.
bool IsAtomicTemporaryName(std::string_view name);

// What tells a file's versions apart: identity, size and modification time; "" when it cannot be read.
std::string FileVersionStamp(const std::string& path);

// 32 lower-case hexadecimal digits of the MD5 digest.
std::string Md5Hex(const void* data, int length);
inline std::string Md5Hex(std::string_view text) { return Md5Hex(text.data(), static_cast<int>(text.size())); }

// `text` made usable as one file name of at most `maximum` UTF-16 units (negative: no limit; 0 gives "").
// Characters listed in "resources/stop_words.utf8" (read on every call), "/" and NUL become blanks; a surrogate
// pair is never split; a result of "", "." or ".." becomes underscores.
std::string getValidFileName(const std::string& text, int maximum);
