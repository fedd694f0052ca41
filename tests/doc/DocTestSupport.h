#pragma once
// Small helpers of the document tests: TF XML texts and UTF-8 access to a document.
#include <string>

#include "common/TextCodec.h"
#include "doc/TextDocument.h"

namespace doctest {

// A whole TF XML file around the given lines (each already ending in "\n").
inline std::string TfFile(const std::string& lines) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n" + lines + "</tf>\n";
}

inline bool Load(doc::TextDocument* document, const std::string& xml) { return document->SetTFXml(Utf8ToWide(xml)); }
inline std::string Xml(const doc::TextDocument& document, bool indent = false) {
  return WideToUtf8(document.GetTFXml(indent));
}
inline std::string Text(const doc::TextDocument& document) { return WideToUtf8(document.GetText()); }

}  // namespace doctest
