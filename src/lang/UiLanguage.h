#pragma once
// Which string table the UI uses: Chinese when the first of LC_ALL, LC_MESSAGES and LANG that is
// set (and not empty) starts with "zh_CN", the default table otherwise.

namespace lang {

// Null or empty arguments count as unset.
int UiLanguageFromLocale(const char* lcAll, const char* lcMessages, const char* lang);
int UiLanguageFromEnvironment();

}  // namespace lang
