#pragma once
// The process logger: one line per record, "HH:MM:SS.mmm SEVERITY [Function@line] message",
// written to the per-user log file and then to standard output.
#include <cstdint>
#include <string>
#include <string_view>

namespace qlog {

enum class Severity : int { none = 0, fatal = 1, error = 2, warning = 3, info = 4, debug = 5, verbose = 6 };

// The qualified function name ("MainThread::Start") of a __PRETTY_FUNCTION__ text.
std::string FunctionName(std::string_view pretty);

// One formatted line, ending in "\n". `epochMs` is milliseconds since the epoch (UTC).
std::string FormatLine(int severity, int64_t epochMs, std::string_view function, int line, std::string_view message);

// Sets up the appenders: the file (opened at the first record) and the console. Max severity DEBUG.
void Init(const std::string& filePath);
// The severity filter: records above `maximum` (in severity number) are not made. Init sets DEBUG.
void SetMaxSeverity(Severity maximum);
Severity MaxSeverity();
// True when the logger is set up and a record of this severity passes the filter.
bool Enabled(Severity severity);
// Writes one record made at the call site.
void Write(Severity severity, const std::string& function, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void WriteText(Severity severity, const std::string& function, int line, std::string_view message);
// Sends Qt's own messages to the logger (may be called before the Qt application exists).
void RouteQtMessages();
// Flushes the console; the file is written unbuffered. Safe from any thread.
void Flush();
// Drops the appenders; later records are not written.
void Shutdown();

}  // namespace qlog

#define QLOG_AT(sev, ...)                                                                   \
  do {                                                                                      \
    if (::qlog::Enabled(sev)) {                                                             \
      static const std::string qlog_function_ = ::qlog::FunctionName(__PRETTY_FUNCTION__); \
      ::qlog::Write(sev, qlog_function_, __LINE__, __VA_ARGS__);                            \
    }                                                                                       \
  } while (0)

#define LOG_FATAL(...) QLOG_AT(::qlog::Severity::fatal, __VA_ARGS__)
#define LOG_ERROR(...) QLOG_AT(::qlog::Severity::error, __VA_ARGS__)
#define LOG_WARN(...) QLOG_AT(::qlog::Severity::warning, __VA_ARGS__)
#define LOG_INFO(...) QLOG_AT(::qlog::Severity::info, __VA_ARGS__)
#define LOG_DEBUG(...) QLOG_AT(::qlog::Severity::debug, __VA_ARGS__)
#define LOG_VERB(...) QLOG_AT(::qlog::Severity::verbose, __VA_ARGS__)

// Logs with an explicit function field, for lines whose function text is fixed.
#define LOG_AS(sev, function, ...)                                               \
  do {                                                                           \
    if (::qlog::Enabled(sev)) ::qlog::Write(sev, function, __LINE__, __VA_ARGS__); \
  } while (0)
