/*
 * Fills and reads the per-language string tables of the LanaugeUtils singleton. InitLanguage
 * parses a string-table XML file and adds each named entry's text, converted from UTF-8 to UTF-16,
 * to the table of the given language. GetString looks keys up in the table of the language last
 * set by SetLanguage. Both setters reject numbers that IsLanguage does not accept, which keeps
 * every index into the two-entry tables_ array in range.
 */
#include "lang/LanaugeUtils.h"

#include <rapidxml/rapidxml.hpp>
#include <string_view>

#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/TextNesting.h"
#include "common/TextCodec.h"

namespace lang {

LanaugeUtils& LanaugeUtils::GetInstance() {
  static LanaugeUtils instance;
  return instance;
}

void LanaugeUtils::SetLanguage(int language) {
  if (!IsLanguage(language)) {
    LOG_WARN("LanaugeUtils unknown language %d", language);
    return;
  }
  language_ = language;
}

void LanaugeUtils::InitLanguage(int language, const std::string& file) {
  if (!IsLanguage(language)) {
    LOG_WARN("LanaugeUtils unknown language %d for %s", language, file.c_str());
    return;
  }
  // The parser works in place on a NUL-terminated buffer; a NUL byte in the file ends the text.
  std::optional<std::string> bytes = ReadFileBytes(file);
  if (!bytes) {
    LOG_WARN("LanaugeUtils cannot read %s", file.c_str());
    return;
  }
  // The parser recurses once per element level.
  if (!XmlNestingWithin(*bytes)) {
    LOG_WARN("LanaugeUtils parse xml failed elements of %s nest deeper than %d levels", file.c_str(),
             kMaxTextNesting);
    return;
  }
  // Node names and values returned by rapidxml point into the buffer held by bytes, which lives
  // until this function returns.
  rapidxml::xml_document<> document;
  try {
    document.parse<rapidxml::parse_default>(bytes->data());
  } catch (const rapidxml::parse_error& error) {
    // Elements closed before the error are in the document and still count.
    LOG_WARN("LanaugeUtils parse xml failed %s", error.what());
  }
  // When the parse stopped before any resources element was built, nothing is added to the table.
  const rapidxml::xml_node<>* root = document.first_node("resources");
  if (root == nullptr) {
    LOG_WARN("LanaugeUtils %s has no resources element", file.c_str());
    return;
  }
  std::map<std::string, std::u16string>& table = tables_[static_cast<size_t>(language)];
  // The walk starts at the first string child and then visits every following sibling whatever its
  // element name, so any later element that has a name attribute is read as an entry.
  for (const rapidxml::xml_node<>* entry = root->first_node("string"); entry != nullptr;
       entry = entry->next_sibling()) {
    const rapidxml::xml_attribute<>* name = entry->first_attribute("name");
    if (name == nullptr) {
      LOG_WARN("LanaugeUtils entry without name in %s", file.c_str());
      continue;
    }
    // The sizes are taken from rapidxml rather than relying on termination of the values.
    const std::string_view key(name->value(), name->value_size());
    const std::string_view text(entry->value(), entry->value_size());
    if (!IsValidUtf8(key) || !IsValidUtf8(text)) {
      // The key is sanitized before logging because it may hold bytes that are not valid UTF-8.
      LOG_WARN("LanaugeUtils entry %s in %s is not valid UTF-8", SanitizeUtf8(key).c_str(), file.c_str());
      continue;
    }
    // emplace leaves an existing key untouched, so when two entries or two files give the same
    // key, the first one read wins.
    table.emplace(std::string(key), Utf8ToWide(text));
  }
}

std::u16string LanaugeUtils::GetString(const std::string& key) const {
  // language_ is always 0 or 1, since SetLanguage refuses every other value.
  const std::map<std::string, std::u16string>& table = tables_[static_cast<size_t>(language_)];
  const auto it = table.find(key);
  if (it == table.end()) {
    LOG_WARN("LanaugeUtils GetString %s is empty", key.c_str());
    return {};
  }
  return it->second;
}

}  // namespace lang
