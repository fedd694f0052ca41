#pragma once
// Builds a paragraph from UTF-16 text added under a stack of text styles.
#include <memory>
#include <string>
#include <vector>

#include "doc/FontManager.h"
#include "doc/Paragraph.h"
#include "doc/TextStyle.h"

namespace txt {

class ParagraphBuilderTxt {
 public:
  ParagraphBuilderTxt(const ParagraphStyle& style, std::shared_ptr<doc::FontCollection> fonts);
  ~ParagraphBuilderTxt();

  // Text added from now on takes this style until the matching Pop.
  void PushStyle(const TextStyle& style);
  // Drops the innermost pushed style; with none pushed, does nothing.
  void Pop();
  const TextStyle& PeekStyle() const;
  void AddText(const std::u16string& text);
  // The paragraph of everything added so far, not yet laid out. The builder starts empty again.
  std::unique_ptr<Paragraph> Build();

 private:
  ParagraphStyle paragraphStyle_;
  std::shared_ptr<doc::FontCollection> fonts_;
  std::vector<TextStyle> stack_;
  std::u16string text_;
  std::vector<Paragraph::Run> runs_;
};

}  // namespace txt
