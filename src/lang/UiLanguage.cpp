/*
 * Picks the UI language from the locale variables, giving precedence to LC_ALL, then LC_MESSAGES,
 * then LANG.
 */
#include "lang/UiLanguage.h"

#include <cstdlib>
#include <string_view>

#include "lang/LanaugeUtils.h"

namespace lang {

int UiLanguageFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value == nullptr || *value == '\0') continue;
    // The first non-empty variable decides even when it is not Chinese: LC_MESSAGES "en_US.UTF-8"
    // with LANG "zh_CN.UTF-8" gives the default, and "zh_TW" also gives the default.
    return std::string_view(value).starts_with("zh_CN") ? kChineseLanguage : kDefaultLanguage;
  }
  return kDefaultLanguage;
}

int UiLanguageFromEnvironment() {
  return UiLanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace lang
