/*
 * Checks the RemotePath helpers: normalize() with escape(), isRequestable(), sameResource() and
 * percentDecode(). It also checks that parseHttpDate() gives the same seconds under more than one
 * TZ setting, and it restores the process's TZ afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "webdav/HttpDate.h"
#include "webdav/RemotePath.h"

namespace {

using RemotePath::Form;

TEST(RemotePath, NormalizeAndEscape) {
  struct Case {
    const char* path;
    Form form;
    const char* normalized;
    const char* escaped;
  };
  // Traced: an empty path becomes "/" in both forms, and folder form adds one trailing slash. "//"
  // collapses to one slash, and "." segments vanish. "~", "-", "_", "." and "/" pass escape()
  // unchanged, while a space, "+", "&" and non-ASCII bytes are percent-escaped. normalize() leaves
  // "%2e%2e" undecoded, so escape() turns each "%" into "%25".
  const Case cases[] = {
      {"", Form::file, "/", "/"},
      {"", Form::folder, "/", "/"},
      {"Notes", Form::folder, "/Notes/", "/Notes/"},
      {"Notes//Trip plan.jotlet", Form::file, "/Notes/Trip plan.jotlet", "/Notes/Trip%20plan.jotlet"},
      {"/Übersicht/", Form::file, "/Übersicht/", "/%C3%9Cbersicht/"},
      {"a+b&c", Form::file, "/a+b&c", "/a%2Bb%26c"},
      {"~a-b_c.d", Form::file, "/~a-b_c.d", "/~a-b_c.d"},
      {"%2e%2e", Form::file, "/%2e%2e", "/%252e%252e"},
      {".", Form::file, "/", "/"},
      {"./Notes/./x", Form::file, "/Notes/x", "/Notes/x"},
      {"Notes/.", Form::file, "/Notes/", "/Notes/"},
      {"///", Form::folder, "/", "/"},
  };
  for (const Case& c : cases) {
    const std::string normalized = RemotePath::normalize(c.path, c.form);
    EXPECT_EQ(normalized, c.normalized) << c.path;
    EXPECT_EQ(RemotePath::escape(normalized), c.escaped) << c.path;
  }
}

TEST(RemotePath, RequestablePaths) {
  struct Case {
    std::string path;
    bool requestable;
  };
  // Only a real ".." segment or a NUL byte makes a path unrequestable. "a..b", "..." and the
  // still-encoded "%2e%2e" all pass. The NUL case is built with an explicit length, so the string
  // keeps its embedded zero.
  const Case cases[] = {
      {"Notes/a.jotlet", true}, {"a..b/...", true},         {"%2e%2e", true},
      {"..", false},            {"Notes/../../etc", false}, {"Notes/..", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(RemotePath::isRequestable(c.path), c.requestable) << c.path;
}

TEST(RemotePath, SameResourceIgnoresOneTrailingSeparator) {
  EXPECT_TRUE(RemotePath::sameResource("/Notes", "/Notes/"));
  EXPECT_TRUE(RemotePath::sameResource("/", "/"));
  EXPECT_FALSE(RemotePath::sameResource("/Notes", "/Notes2"));
  // Only one trailing separator is ignored, so "/Notes//" and "/Notes" differ.
  EXPECT_FALSE(RemotePath::sameResource("/Notes//", "/Notes"));
}

TEST(RemotePath, PercentDecodeKeepsPlusAndBrokenEscapes) {
  // "+" stays a plus rather than becoming a space, and lowercase hex decodes like uppercase. A "%"
  // not followed by two hex digits, as in "%/" or a trailing "%4", is kept as text. "%00" decodes
  // to a real NUL byte.
  EXPECT_EQ(RemotePath::percentDecode("/a%2Bb%26c+d"), "/a+b&c+d");
  EXPECT_EQ(RemotePath::percentDecode("/%c3%9Cbersicht/"), "/Übersicht/");
  EXPECT_EQ(RemotePath::percentDecode("/100%/%4"), "/100%/%4");
  EXPECT_EQ(RemotePath::percentDecode("a%00b"), std::string("a\0b", 3));
}

// The local time zone must never change a result.
TEST(HttpDate, SameSecondsInEveryTimeZone) {
  struct Case {
    const char* text;
    int64_t seconds;
  };
  // Offsets are applied to reach UTC. 10:20:30+08:00 is 1705314030 - 28800 = 1705285230, and
  // -01:30 adds 5400 to give 1705319430. Fractional seconds are dropped. Values past 2^31 and in
  // 2100 must not wrap, and one second before the epoch is -1.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Mon, 15 Jan 2024 10:20:30 GMT", 1705314030},
      {"2024-01-15T10:20:30+08:00", 1705285230},
      {"2024-01-15T10:20:30-01:30", 1705319430},
      {"2024-01-15T10:20:30.250Z", 1705314030},
      {"15/01/2024 10:20:30", 1705314030},
      {"Thu, 29 Feb 2024 12:00:00 GMT", 1709208000},
      {"06 nov 1994 08:49:37", 784111777},
      {"Tue, 19 Jan 2038 03:14:08 GMT", 2147483648},
      {"Fri, 01 Jan 2100 00:00:00 GMT", 4102444800},
      {"1969-12-31T23:59:59Z", -1},
      // No date the parser can place, or fields out of range.
      {"", 0},
      {"yesterday", 0},
      {"12.05.2024", 0},
      {"Sun Nov  6 08:49:37 1994", 0},
      {"Sun, 06 Xyz 1994 08:49:37 GMT", 0},
      {"Thu, 30 Feb 2024 00:00:00 GMT", 0},
      {"Mon, 15 Jan 2024 24:00:00 GMT", 0},
      {"2024-13-01T00:00:00Z", 0},
  };
  // The value is copied into a string because a later setenv may invalidate the pointer getenv
  // returned.
  const char* saved = std::getenv("TZ");
  const std::string original = saved ? saved : "";
  // tzset() makes the C library reread TZ. A zone with a non-zero offset would shift any result
  // that passed through local time.
  for (const char* zone : {"UTC", "Europe/Berlin"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    for (const Case& c : cases) EXPECT_EQ(parseHttpDate(c.text), c.seconds) << c.text << " in " << zone;
  }
  // An unset TZ is unset again rather than left as an empty value.
  if (saved) {
    ::setenv("TZ", original.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
