#pragma once
// Whole-file reads and durable writes, digests and file-name cleaning.
#include <optional>
#include <string>
#include <string_view>

// The file's text as UTF-8 (invalid bytes become U+FFFD) up to its first NUL; "" when unreadable.
std::string GetFileContent(const std::string& path);

// The file's exact bytes, or nothing when it is missing or cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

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
