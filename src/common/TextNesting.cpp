#include "common/TextNesting.h"

namespace {

// Index just past the first `end` at or after `from`; the text's size when there is none.
size_t PastNext(std::string_view text, size_t from, std::string_view end) {
  const size_t at = text.find(end, from);
  return at == std::string_view::npos ? text.size() : at + end.size();
}

// Index just past the '>' that ends a declaration such as DOCTYPE (its internal subset may hold '>').
size_t PastDeclaration(std::string_view text, size_t from) {
  int brackets = 0;
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      if (brackets > 0) --brackets;
    } else if (c == '>' && brackets == 0) {
      return i + 1;
    }
  }
  return text.size();
}

}  // namespace

bool JsonNestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

bool XmlNestingWithin(std::string_view text, int limit) {
  text = text.substr(0, text.find('\0'));
  int depth = 0;
  size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      i = PastNext(text, i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = PastNext(text, i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      i = PastNext(text, i + 2, "?>");
    } else if (rest.starts_with("<!")) {
      i = PastDeclaration(text, i + 2);
    } else if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      i = PastNext(text, i + 2, ">");
    } else {
      // An element's start tag: to its '>', past quoted attribute values; "/>" closes it at once.
      char quote = 0;
      size_t j = i + 1;
      for (; j < text.size(); ++j) {
        const char c = text[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      const bool selfClosing = j < text.size() && text[j - 1] == '/';
      if (!selfClosing && ++depth > limit) return false;
      i = j + 1;
    }
  }
  return true;
}
