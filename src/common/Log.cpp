/*
 * Formats records with FormatLine and writes them, under one mutex held by a never-destroyed
 * Logger, to an append-only file and to standard output. Enabled reads two atomics without the
 * lock, so a filtered-out record costs no locking; Emit checks g_active again under the lock, so a
 * record racing Shutdown is dropped. Init must run first: until then g_active is false and nothing
 * is written. The file opens lazily at the first emitted record, and a failed open is remembered
 * until the next Init. QtHandler feeds Qt's messages into the same path.
 */
#include "common/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace qlog {
namespace {

// DEBUG is 5, so verbose (6) records are dropped until SetMaxSeverity raises the filter; Init
// restores this value.
constexpr int kDefaultMaxSeverity = static_cast<int>(Severity::debug);
std::atomic<int> g_maxSeverity{kDefaultMaxSeverity};

struct Logger {
  std::mutex mutex;
  std::string filePath;
  int fd = -1;
  // Set when the open or its checks fail, so later records skip the open instead of retrying it;
  // Init clears it.
  bool fileFailed = false;
  bool consoleColours = false;
};

// False before Init and after Shutdown; both Enabled and Emit test it.
std::atomic<bool> g_active{false};

Logger& TheLogger() {
  // Never destroyed, so that records from threads that outlive main() stay safe.
  static Logger* logger = new Logger();
  return *logger;
}

// Takes the numeric severity; 0 or any value outside 1-6 prints "NONE".
const char* SeverityName(int severity) {
  switch (severity) {
    case 1: return "FATAL";
    case 2: return "ERROR";
    case 3: return "WARN";
    case 4: return "INFO";
    case 5: return "DEBUG";
    case 6: return "VERB";
    default: return "NONE";
  }
}

// ANSI colour codes; info (4) and anything without a case return "", which Emit treats as printing
// plainly.
const char* ColourOf(int severity) {
  switch (severity) {
    case 1: return "\x1b[1;37;41m";
    case 2: return "\x1b[1;31m";
    case 3: return "\x1b[1;33m";
    case 5:
    case 6: return "\x1b[36m";
    default: return "";
  }
}

// Loops over partial writes and retries on EINTR; any other error drops the rest of the line
// without reporting it.
void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Opens the file at the first record; a new file starts with the UTF-8 byte order mark.
void OpenFileLocked(Logger& logger) {
  if (logger.fd >= 0 || logger.fileFailed || logger.filePath.empty()) return;
  // Non-blocking, so that a FIFO at the path cannot hold the open; only a regular file takes the records.
  const int fd =
      ::open(logger.filePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  struct stat st {};
  // Setting the flags to O_APPEND alone clears O_NONBLOCK, so later writes to the regular file
  // block normally; a folder, FIFO or device at the path sets fileFailed instead.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
    if (fd >= 0) ::close(fd);
    logger.fileFailed = true;
    return;
  }
  logger.fd = fd;
  ::fchmod(logger.fd, 0600);
  // Under an advisory lock, so that two processes that start at once write one mark between them.
  ::flock(logger.fd, LOCK_EX);
  // Size 0 means a new or empty file, which receives the three-byte UTF-8 byte order mark before
  // the first record.
  if (::fstat(logger.fd, &st) == 0 && st.st_size == 0) WriteAll(logger.fd, "\xEF\xBB\xBF", 3);
  ::flock(logger.fd, LOCK_UN);
}

void Emit(int severity, const std::string& line) {
  Logger& logger = TheLogger();
  std::lock_guard<std::mutex> lock(logger.mutex);
  if (!g_active.load()) return;
  OpenFileLocked(logger);
  if (logger.fd >= 0) WriteAll(logger.fd, line.data(), line.size());
  if (logger.consoleColours && *ColourOf(severity)) {
    std::fputs(ColourOf(severity), stdout);
    // Writes the line without its last byte, the "\n" FormatLine always ends with, so the reset
    // code lands before the newline.
    std::fwrite(line.data(), 1, line.size() - 1, stdout);
    std::fputs("\x1b[0m\n", stdout);
  } else {
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  // Flushed per record, so console output keeps up with the file.
  std::fflush(stdout);
}

int64_t NowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Example: tv_sec 1 and tv_nsec 999999999 give 1000 + 999 = 1999.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void QtHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  Severity severity = Severity::debug;
  switch (type) {
    case QtDebugMsg: severity = Severity::debug; break;
    case QtInfoMsg: severity = Severity::info; break;
    case QtWarningMsg: severity = Severity::warning; break;
    case QtCriticalMsg: severity = Severity::error; break;
    case QtFatalMsg: severity = Severity::fatal; break;
  }
  // Only the text building depends on the filter; the flush for a fatal message below runs either
  // way.
  if (Enabled(severity)) {
    // Qt's own library carries no function or line; its category tells where the message comes from.
    const std::string function = context.function ? FunctionName(context.function) : std::string("Qt");
    std::string text;
    // Qt's "default" category adds nothing; any other is prefixed, e.g. category "qt.network" and
    // message "x" give "[qt.network] x".
    if (context.category && std::strcmp(context.category, "default") != 0) {
      text += '[';
      text += context.category;
      text += "] ";
    }
    text += message.toStdString();
    WriteText(severity, function, context.line, text);
  }
  if (type == QtFatalMsg) Flush();  // Qt aborts after this handler returns
}

}  // namespace

// Scans for the first "(" at template depth 0; each blank at depth 0 moves the start past it,
// dropping the return type. Example: "void MainThread::Start(int)" gives "MainThread::Start", and
// "bool A::operator<(int)" gives "A::operator<" because skipOperator steps over the "<" before it
// can open a template. Without any "(" the text from the last blank on is returned.
std::string FunctionName(std::string_view pretty) {
  // Skips an operator's symbol so that "operator<" or "operator()" is not read as a template or a parameter list.
  const auto skipOperator = [&](size_t i) -> size_t {
    constexpr std::string_view kOperator = "operator";
    if (pretty.substr(i, kOperator.size()) != kOperator) return i;
    // "operator" counts only at the start or after ':' or ' ', so a name ending in those letters
    // is not taken for it.
    if (i > 0 && pretty[i - 1] != ':' && pretty[i - 1] != ' ') return i;
    size_t k = i + kOperator.size();
    // A letter, digit or '_' after "operator" means a longer identifier, not the keyword.
    if (k < pretty.size() && (std::isalnum(static_cast<unsigned char>(pretty[k])) || pretty[k] == '_')) return i;
    // For "operator()" both brackets are skipped, so the next "(" is read as the parameter list.
    if (pretty.substr(k, 2) == "()") return k + 2;
    if (k < pretty.size() && pretty[k] == ' ') {  // conversion, new, delete: the words up to "("
      while (k < pretty.size() && pretty[k] != '(') ++k;
      return k;
    }
    while (k < pretty.size() && std::strchr("<>=!+-*/%^&|~[],", pretty[k]) != nullptr) ++k;
    return k;
  };
  int depth = 0;
  size_t open = std::string_view::npos;
  size_t start = 0;
  for (size_t i = 0; i < pretty.size(); ++i) {
    const size_t skipped = skipOperator(i);
    if (skipped != i) {
      i = skipped - 1;
      continue;
    }
    const char c = pretty[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      if (depth > 0) --depth;
    } else if (c == ' ' && depth == 0) {
      start = i + 1;
    } else if (c == '(' && depth == 0) {
      open = i;
      break;
    }
  }
  std::string name(pretty.substr(start, open == std::string_view::npos ? std::string_view::npos : open - start));
  constexpr std::string_view kAnonymous = "{anonymous}::";
  for (size_t at = name.find(kAnonymous); at != std::string::npos; at = name.find(kAnonymous))
    name.erase(at, kAnonymous.size());
  return name;
}

std::string FormatLine(int severity, int64_t epochMs, std::string_view function, int line, std::string_view message) {
  // Division truncates toward zero; example: epochMs -1 gives millis -1 and wholeSeconds 0,
  // corrected below to 999 and -1, printed as "23:59:59.999".
  int64_t wholeSeconds = epochMs / 1000;
  int millis = static_cast<int>(epochMs % 1000);
  if (millis < 0) {  // before the epoch: floor, so that the milliseconds stay in 0-999
    millis += 1000;
    --wholeSeconds;
  }
  const time_t seconds = static_cast<time_t>(wholeSeconds);
  struct tm tm {};
  // UTC, so the time of day never depends on the local time zone.
  gmtime_r(&seconds, &tm);
  char head[32];
  std::snprintf(head, sizeof head, "%02d:%02d:%02d.%03d ", tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  std::string out;
  out.reserve(48 + function.size() + message.size());
  out += head;
  out += SeverityName(severity);
  out += " [";
  out += function;
  out += '@';
  out += std::to_string(line);
  out += "] ";
  out += message;
  out += '\n';
  return out;
}

// Closes any file of an earlier Init so that a new path takes effect, and resets the filter to
// DEBUG, discarding an earlier SetMaxSeverity. Colours are used only when standard output is a
// terminal.
void Init(const std::string& filePath) {
  Logger& logger = TheLogger();
  std::lock_guard<std::mutex> lock(logger.mutex);
  if (logger.fd >= 0) ::close(logger.fd);
  logger.fd = -1;
  logger.fileFailed = false;
  logger.filePath = filePath;
  logger.consoleColours = ::isatty(STDOUT_FILENO) == 1;
  g_maxSeverity.store(kDefaultMaxSeverity);
  g_active.store(true);
}

void SetMaxSeverity(Severity maximum) { g_maxSeverity.store(static_cast<int>(maximum)); }

Severity MaxSeverity() { return static_cast<Severity>(g_maxSeverity.load()); }

// Relaxed loads: the filter is only a number read without ordering against other data, and Emit
// rechecks g_active under the lock.
bool Enabled(Severity severity) {
  return g_active.load(std::memory_order_relaxed) &&
         static_cast<int>(severity) <= g_maxSeverity.load(std::memory_order_relaxed);
}

// Formats into a 1024-byte stack buffer first. vsnprintf returns the full length even when
// truncated, so a 1500-character message gives n = 1500 and a second pass into 1501 bytes, made
// from the va_copy because the first pass used up `args`. A negative n, a formatting error, logs
// the raw format string.
void Write(Severity severity, const std::string& function, int line, const char* format, ...) {
  char stack[1024];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(stack, sizeof stack, format, args);
  va_end(args);
  std::string message;
  if (n < 0) {
    message = format;
  } else if (static_cast<size_t>(n) < sizeof stack) {
    message.assign(stack, static_cast<size_t>(n));
  } else {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, copy);
    message.assign(big.data(), static_cast<size_t>(n));
  }
  va_end(copy);
  WriteText(severity, function, line, message);
}

void WriteText(Severity severity, const std::string& function, int line, std::string_view message) {
  if (!Enabled(severity)) return;
  Emit(static_cast<int>(severity), FormatLine(static_cast<int>(severity), NowMs(), function, line, message));
}

void RouteQtMessages() { qInstallMessageHandler(QtHandler); }

// try_lock means a Flush never waits for another thread's record: when the mutex is held, the
// fdatasync that forces file data to disk is skipped, while standard output is flushed either way.
void Flush() {
  Logger& logger = TheLogger();
  if (logger.mutex.try_lock()) {
    if (logger.fd >= 0) ::fdatasync(logger.fd);
    logger.mutex.unlock();
  }
  std::fflush(stdout);
}

// Taking the lock lets an Emit already writing finish before the file is closed; later Emits see
// g_active false. The Logger itself stays.
void Shutdown() {
  Logger& logger = TheLogger();
  std::lock_guard<std::mutex> lock(logger.mutex);
  g_active.store(false);
  if (logger.fd >= 0) ::close(logger.fd);
  logger.fd = -1;
  std::fflush(stdout);
}

}  // namespace qlog
