/*
 * Tests how the UI language is chosen from LC_ALL, LC_MESSAGES and LANG. UiLanguageFromLocale
 * takes the three values directly, and UiLanguageFromEnvironment reads the same variables from the
 * process.
 */
#include "lang/UiLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "lang/LanaugeUtils.h"

namespace {

struct LocaleCase {
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  int expected;
};

// The first variable that is set and not empty decides on its own, even when it is C or POSIX.
// Only a zh_CN locale, with or without a codeset, gives Chinese; zh_TW and a bare zh give the
// default.
TEST(UiLanguageTest, FirstSetVariableDecides) {
  const LocaleCase cases[] = {
      {nullptr, nullptr, nullptr, lang::kDefaultLanguage},
      {nullptr, nullptr, "zh_CN.UTF-8", lang::kChineseLanguage},
      {nullptr, nullptr, "zh_CN", lang::kChineseLanguage},
      {nullptr, nullptr, "en_US.UTF-8", lang::kDefaultLanguage},
      {nullptr, nullptr, "zh_TW.UTF-8", lang::kDefaultLanguage},
      {nullptr, nullptr, "zh", lang::kDefaultLanguage},
      {"zh_CN.GB18030", nullptr, "en_US.UTF-8", lang::kChineseLanguage},
      {"en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", lang::kDefaultLanguage},
      {"C", nullptr, "zh_CN.UTF-8", lang::kDefaultLanguage},
      {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", lang::kChineseLanguage},
      {nullptr, "POSIX", "zh_CN.UTF-8", lang::kDefaultLanguage},
      {"", "", "zh_CN.UTF-8", lang::kChineseLanguage},  // empty counts as unset
      {"", "zh_CN.UTF-8", "en_US.UTF-8", lang::kChineseLanguage},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.lcAll ? c.lcAll : "-") << " / " << (c.lcMessages ? c.lcMessages : "-")
                                      << " / " << (c.lang ? c.lang : "-"));
    EXPECT_EQ(lang::UiLanguageFromLocale(c.lcAll, c.lcMessages, c.lang), c.expected);
  }
}

// The test changes the process environment and leaves it changed. LC_MESSAGES decides while LC_ALL
// is unset, and setting LC_ALL then overrides it.
TEST(UiLanguageTest, ReadsTheEnvironment) {
  ::unsetenv("LC_ALL");
  ::setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
  ::setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(lang::UiLanguageFromEnvironment(), lang::kChineseLanguage);
  ::setenv("LC_ALL", "en_GB.UTF-8", 1);
  EXPECT_EQ(lang::UiLanguageFromEnvironment(), lang::kDefaultLanguage);
}

}  // namespace
