/*
 * Makes paragraph records, each as a new shared object, so records already in use stay unchanged.
 * Heading levels are clamped to 0..kMaxHeading. List levels are clamped to 0..kMaxListLevel in
 * WithList, while MakeText gives a list at least level 1 and any other type level 0.
 */
#include "doc/ParagraphFormat.h"

#include <algorithm>

namespace ft {

std::shared_ptr<ParagraphFormat> ParagraphFormat::WithHeading(int level) const {
  auto copy = std::make_shared<ParagraphFormat>(*this);
  copy->heading_ = std::clamp(level, 0, kMaxHeading);
  return copy;
}

std::shared_ptr<ParagraphFormat> ParagraphFormat::WithList(int level) const {
  auto copy = std::make_shared<ParagraphFormat>(*this);
  copy->listLevel_ = std::clamp(level, 0, kMaxListLevel);
  // Level 0 yields a text record even from a quote; any positive level yields a list.
  copy->type_ = copy->listLevel_ > 0 ? BlockType::list : BlockType::text;
  return copy;
}

std::shared_ptr<ParagraphFormat> ParagraphFormat::MakeCode(std::shared_ptr<CodeBlock> code) {
  auto f = std::make_shared<ParagraphFormat>(BlockType::code);
  f->code_ = std::move(code);
  return f;
}

std::shared_ptr<ParagraphFormat> ParagraphFormat::MakeTable(std::shared_ptr<TableElement> table) {
  auto f = std::make_shared<ParagraphFormat>(BlockType::table);
  f->table_ = std::move(table);
  return f;
}

std::shared_ptr<ParagraphFormat> ParagraphFormat::MakeText(BlockType type, int heading, int listLevel) {
  auto f = std::make_shared<ParagraphFormat>(type);
  f->heading_ = std::clamp(heading, 0, kMaxHeading);
  f->listLevel_ = type == BlockType::list ? std::clamp(listLevel, 1, kMaxListLevel) : 0;
  return f;
}

}  // namespace ft
