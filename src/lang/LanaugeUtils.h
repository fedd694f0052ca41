#pragma once
// The UI string tables: one table per UI language, and the current language that GetString reads.
#include <array>
#include <map>
#include <string>

namespace lang {

inline constexpr int kDefaultLanguage = 0;  // "resources/values/strings.xml"
inline constexpr int kChineseLanguage = 1;  // "resources/values-zh/strings.xml"

class LanaugeUtils {
 public:
  // The process-wide tables, made on first use. Filled on the UI thread at start-up; no lock.
  static LanaugeUtils& GetInstance();

  LanaugeUtils() = default;

  // Adds the entries of a string-table file to one table. A key already in the table keeps its text.
  // Problems are logged: a parse error keeps what was read before it; an entry without a name or
  // with text that is not UTF-8 is skipped.
  void InitLanguage(int language, const std::string& file);

  // The key's text in the current language's table; "" (and a WARN line) when the key is missing.
  std::u16string GetString(const std::string& key) const;

  void SetLanguage(int language);
  int GetLanguage() const { return language_; }

 private:
  static bool IsLanguage(int language) { return language == kDefaultLanguage || language == kChineseLanguage; }

  int language_ = kDefaultLanguage;
  std::array<std::map<std::string, std::u16string>, 2> tables_;
};

}  // namespace lang
