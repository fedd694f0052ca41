/*
 * Reads TF XML into a checked model and builds a document from that model, at once or in steps.
 * ParseTfXml refuses raw NULs, NUL references and deep nesting before pugixml parses the text as a
 * fragment. Reader then walks the tree, checking every element, attribute and range and keeping
 * the first reason for refusal, and the model reaches the caller only when the whole file passes.
 * Builder turns model blocks into cursor edits, and BuildBlocks uses it for table cells.
 * StartLoad, ContinueLoad and FinishLoad feed blocks to one long-lived Builder through AppendLoad,
 * a bounded number of blocks per step; once the last block is in, resources are loaded and actions
 * are told.
 */
#include <pugixml.hpp>

#include <QTextCursor>
#include <cstring>
#include <map>
#include <tuple>
#include <string_view>

#include "common/Log.h"
#include "common/TextCodec.h"
#include "common/TextNesting.h"
#include "doc/FormatProperties.h"
#include "doc/TextDocument.h"
#include "doc/TfXml.h"
#include "doc/XmlText.h"

namespace doc {

namespace {

// Walks a parsed file into the model; the first fault stops it with a reason.
class Reader {
 public:
  // One root element; around it only whitespace (comments and the declaration are not kept by the parse).
  bool Document(const pugi::xml_document& parsed, TfDocument* out) {
    // Stays null until an element is seen. An empty file leaves it null, its name is then empty,
    // and Root refuses it as not tf.
    pugi::xml_node root;
    for (pugi::xml_node n : parsed.children()) {
      if (n.type() != pugi::node_element) {
        if (!Blank(n)) return Fail("text outside the root element");
        continue;
      }
      // A second element is refused rather than ignored, so a file with one root holds all the
      // content that is read.
      if (root) return Fail("a second root element");
      root = n;
    }
    return Root(root, out);
  }

  bool Root(const pugi::xml_node& root, TfDocument* out) {
    if (std::strcmp(root.name(), "tf") != 0) return Fail("the root element is not tf");
    if (!Attributes(root, {"version"})) return false;
    int version = 0;
    // The attribute is required and is range-checked before it is compared, so "0", "-1" and "abc"
    // are refused as bad numbers, and only then can a version be unknown.
    if (!Number(root, "version", 1, 1000000, &version, true)) return false;
    if (version != kTfXmlVersion) return Fail("unknown version");
    // The root's blocks are at table depth 0; the root must contain at least one block.
    return Blocks(root, 0, &out->blocks);
  }

  const std::string& Error() const { return error_; }

 private:
  // Only the first reason is kept, because the failures returned while the recursion unwinds would
  // otherwise overwrite it. Callers can write `return Fail(...)` because this always returns
  // false.
  bool Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  // Only the named attributes, each at most once.
  bool Attributes(const pugi::xml_node& node, std::initializer_list<std::string_view> allowed) {
    // For example, with allowed {"type", "heading", "level"}, heading sets bit 1<<1, and a second
    // heading finds that bit already set and is refused.
    uint32_t seen = 0;  // bit i: the i-th allowed name (there are fewer than 32)
    for (pugi::xml_attribute a : node.attributes()) {
      const std::string_view name = a.name();
      uint32_t bit = 0, i = 0;
      for (std::string_view n : allowed) {
        if (n == name) bit = 1u << i;
        ++i;
      }
      if (!bit) return Fail("unknown attribute " + std::string(name) + " on " + node.name());
      if (seen & bit) return Fail("repeated attribute " + std::string(name));
      seen |= bit;
    }
    return true;
  }

  // A decimal number without sign in [low, high]; absent gives *value untouched unless required.
  bool Number(const pugi::xml_node& node, const char* name, int low, int high, int* value, bool required = false) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return required ? Fail(std::string("missing ") + name) : true;
    const std::string_view text = a.value();
    // At most 9 digits keeps n below 1,000,000,000, which fits in an int before the range check.
    // Leading zeros pass, so "007" reads as 7.
    if (text.empty() || text.size() > 9) return Fail(std::string("bad number in ") + name);
    long long n = 0;
    for (char c : text) {
      // A sign, a space or a decimal point ends the number here.
      if (c < '0' || c > '9') return Fail(std::string("bad number in ") + name);
      n = n * 10 + (c - '0');
    }
    if (n < low || n > high) return Fail(std::string("number out of range in ") + name);
    *value = int(n);
    return true;
  }

  // An absent flag leaves the optional empty. Only "1" is accepted, so "0" or "true" is refused
  // and false is never stored.
  bool Flag(const pugi::xml_node& node, const char* name, std::optional<bool>* to) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return true;
    if (std::strcmp(a.value(), "1") != 0) return Fail(std::string("bad flag ") + name);
    *to = true;
    return true;
  }

  bool Color(const pugi::xml_node& node, const char* name, std::optional<uint32_t>* to) {
    const pugi::xml_attribute a = node.attribute(name);
    if (!a) return true;
    const std::string_view v = a.value();
    // The value must be '#' and exactly 8 hex digits in either case, as Hex in the writer
    // produces. For example, "#ff00ff00" gives 0xFF00FF00.
    if (v.size() != 9 || v[0] != '#') return Fail(std::string("bad colour ") + name);
    uint32_t c = 0;
    for (char ch : v.substr(1)) {
      int d;
      if (ch >= '0' && ch <= '9') d = ch - '0';
      else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
      else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
      else return Fail(std::string("bad colour ") + name);
      // Each digit shifts in 4 bits, so 8 digits fill exactly 32 bits and nothing overflows.
      c = c << 4 | uint32_t(d);
    }
    *to = c;
    return true;
  }

  // Whitespace between elements is layout; any other text there is refused.
  static bool Blank(const pugi::xml_node& child) {
    // Only text and CDATA nodes are checked; this passes any other node kind the parse kept.
    if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) return true;
    for (const char* p = child.value(); *p; ++p)
      if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
    return true;
  }
  bool Layout(const pugi::xml_node& child) { return Blank(child) || Fail("text outside a run"); }

  // The element's text content (text and CDATA only).
  bool Content(const pugi::xml_node& node, std::string* out) {
    // An empty element gives an empty string. Text and CDATA pieces are joined in order.
    for (pugi::xml_node c : node.children()) {
      if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata)
        return Fail(std::string("element inside ") + node.name());
      *out += c.value();
    }
    return true;
  }

  // tableDepth is the number of tables around this list of blocks, and it is passed unchanged into
  // nested cells.
  bool Blocks(const pugi::xml_node& parent, int tableDepth, std::vector<TfBlock>* out) {
    for (pugi::xml_node n : parent.children()) {
      if (n.type() != pugi::node_element) {
        if (!Layout(n)) return false;
        continue;
      }
      TfBlock block;
      const std::string_view name = n.name();
      if (name == "p") {
        if (!Paragraph(n, &block)) return false;
      } else if (name == "code") {
        block.kind = TfBlock::Kind::code;
        // width and height are optional and stay 0 when they are absent; each one present must be
        // in 0..kMaxElementSize.
        if (!Attributes(n, {"width", "height"}) || !Number(n, "width", 0, kMaxElementSize, &block.width) ||
            !Number(n, "height", 0, kMaxElementSize, &block.height))
          return false;
        std::string code;
        if (!Content(n, &code)) return false;
        // The stored code is the content after XmlSafeUtf8.
        block.code = XmlSafeUtf8(code);
      } else if (name == "table") {
        // A top-level table runs at depth 0 and its cells at depth 1, so tables can nest 8 deep,
        // and a table whose cells are at depth 8 is refused.
        if (tableDepth >= kMaxTableNesting) return Fail("tables nested too deep");
        if (!Table(n, tableDepth + 1, &block)) return false;
      } else {
        return Fail("unknown element " + std::string(name));
      }
      out->push_back(std::move(block));
    }
    // This refuses an empty tf root and an empty cell alike; the message names the parent.
    if (out->empty()) return Fail(std::string("no lines in ") + parent.name());
    return true;
  }

  bool Paragraph(const pugi::xml_node& n, TfBlock* block) {
    if (!Attributes(n, {"type", "heading", "level"})) return false;
    // An absent attribute reads as an empty value here, which matches neither name. The check
    // below then sends type="" and any other present value to refusal.
    const std::string_view type = n.attribute("type").value();
    if (type == "list") {
      block->type = ft::BlockType::list;
      // A list line defaults to level 1; a level attribute, checked below, can change it.
      block->level = 1;
    } else if (type == "quote") {
      block->type = ft::BlockType::quote;
    } else if (n.attribute("type")) {
      return Fail("unknown paragraph type");
    }
    // Heading is optional and 0 means none; it may be combined with list or quote.
    if (!Number(n, "heading", 1, ft::ParagraphFormat::kMaxHeading, &block->heading)) return false;
    if (n.attribute("level")) {
      if (block->type != ft::BlockType::list) return Fail("level outside a list");
      if (!Number(n, "level", 1, ft::ParagraphFormat::kMaxListLevel, &block->level)) return false;
    }
    // Each child element becomes one run, in order. Whitespace between them is kept as layout text
    // and skipped, and any other loose text is refused.
    for (pugi::xml_node c : n.children()) {
      if (c.type() != pugi::node_element) {
        if (!Layout(c)) return false;
        continue;
      }
      TfRun run;
      const std::string_view name = c.name();
      if (name == "r") {
        if (!Run(c, &run)) return false;
      } else if (name == "img") {
        run.kind = TfRun::Kind::image;
        if (!Attributes(c, {"src", "width", "height", "natural_width", "natural_height"})) return false;
        // src is required but its content is only filtered, not checked as a URL.
        if (!c.attribute("src")) return Fail("image without src");
        run.url = WideToUtf8(XmlSafe(Utf8ToWide(c.attribute("src").value())));
        if (!Number(c, "width", 0, kMaxElementSize, &run.width) ||
            !Number(c, "height", 0, kMaxElementSize, &run.height) ||
            !Number(c, "natural_width", 0, kMaxElementSize, &run.naturalWidth) ||
            !Number(c, "natural_height", 0, kMaxElementSize, &run.naturalHeight))
          return false;
        // Whitespace is kept as a node by the parse flags, so even `<img src="a"> </img>` is
        // refused here.
        if (c.first_child()) return Fail("content inside img");
      } else if (name == "tex") {
        run.kind = TfRun::Kind::latex;
        // tex takes no attributes; its whole text content is the formula.
        if (!Attributes(c, {})) return false;
        std::string formula;
        if (!Content(c, &formula)) return false;
        run.text = XmlSafe(Utf8ToWide(formula));
      } else {
        return Fail("unknown element " + std::string(name));
      }
      block->runs.push_back(std::move(run));
    }
    return true;
  }

  bool Run(const pugi::xml_node& n, TfRun* run) {
    if (!Attributes(n, {"bold", "italic", "strike_through", "super_script", "sub_script", "underline",
                        "inline_code", "color", "background_color", "font_name", "font_size"}))
      return false;
    ft::TextInlineFormat& f = run->format;
    // Each check runs only if the previous one passed, so the first bad attribute is the one
    // reported.
    if (!Flag(n, "bold", &f.bold) || !Flag(n, "italic", &f.italic) ||
        !Flag(n, "strike_through", &f.strike_through) || !Flag(n, "super_script", &f.super_script) ||
        !Flag(n, "sub_script", &f.sub_script) || !Flag(n, "underline", &f.underline) ||
        !Flag(n, "inline_code", &f.inline_code) || !Color(n, "color", &f.color) ||
        !Color(n, "background_color", &f.background_color))
      return false;
    if (pugi::xml_attribute a = n.attribute("font_name")) {
      const std::string_view v = a.value();
      // The limit counts UTF-8 bytes of the raw attribute, before LineSafe runs.
      if (v.empty() || v.size() > 256) return Fail("bad font_name");
      f.font_name = WideToUtf8(LineSafe(Utf8ToWide(v)));
    }
    int size = 0;
    // The minimum is 1, so a present font_size is never 0. Here size staying 0 means the attribute
    // was absent, and font_size stays unset.
    if (!Number(n, "font_size", 1, kMaxFontSize, &size)) return false;
    if (size) f.font_size = size;
    std::string text;
    if (!Content(n, &text)) return false;
    // An empty `<r/>` is accepted and gives a run with empty text.
    run->text = LineSafe(Utf8ToWide(text));
    return true;
  }

  bool Table(const pugi::xml_node& n, int tableDepth, TfBlock* block) {
    block->kind = TfBlock::Kind::table;
    if (!Attributes(n, {})) return false;
    // Set from the first row; every later row must match it.
    size_t cols = 0;
    for (pugi::xml_node row : n.children()) {
      if (row.type() != pugi::node_element) {
        if (!Layout(row)) return false;
        continue;
      }
      // Only row elements may sit in a table, and only cell elements in a row.
      if (std::strcmp(row.name(), "row") != 0) return Fail("unknown element " + std::string(row.name()));
      if (!Attributes(row, {})) return false;
      auto& cells = block->cells.emplace_back();
      for (pugi::xml_node cell : row.children()) {
        if (cell.type() != pugi::node_element) {
          if (!Layout(cell)) return false;
          continue;
        }
        if (std::strcmp(cell.name(), "cell") != 0) return Fail("unknown element " + std::string(cell.name()));
        if (!Attributes(cell, {})) return false;
        // cellCount_ is a member, so the limit counts cells across all tables in the file, nested
        // ones included. It is checked before the cell's content is read.
        if (++cellCount_ > kMaxTableCells) return Fail("too many table cells");
        // The cell gets the already incremented depth, so a table inside it is checked one level
        // deeper.
        if (!Blocks(cell, tableDepth, &cells.emplace_back())) return false;
      }
      if (cells.empty()) return Fail("table row without cells");
      if (cols == 0) cols = cells.size();
      if (cells.size() != cols) return Fail("table rows of different lengths");
      // This is checked after each row, so an oversized table is refused as soon as its row count
      // or its width passes the limit.
      if (block->cells.size() > size_t(ft::TableElement::kMaxRows) || cols > size_t(ft::TableElement::kMaxCols))
        return Fail("table too large");
    }
    if (block->cells.empty()) return Fail("table without rows");
    return true;
  }

  // Holds the first failure reason, or stays empty while everything passes.
  std::string error_;
  int cellCount_ = 0;
};

// Declared here because Builder fills table cells through it, and its definition needs Builder.
void BuildBlocks(const std::vector<TfBlock>& blocks, TextDocument* document);

// Fills a document from the model in as few edits as it can: consecutive text of one format, paragraph breaks
// included, is one insertion, and the text lines of one kind share one paragraph record (a record of a text
// line is never changed in place; a line of another kind gets a record of its own).
class Builder {
 public:
  // The cursor starts at the document's start. Callers reset the document first, so the cursor
  // sits in its only, empty line.
  explicit Builder(TextDocument* document) : document_(document), cursor_(document->qdoc()) {}

  void Blocks(const std::vector<TfBlock>& blocks) {
    // A document always has one line, so the first block restyles that line instead of inserting a
    // new one.
    bool first = true;
    for (const TfBlock& block : blocks) {
      Block(block, first);
      first = false;
    }
    // Text still gathered after the last run would otherwise never reach the document.
    Flush();
  }

  void Block(const TfBlock& block, bool first) {
    if (block.kind == TfBlock::Kind::paragraph) {
      const QTextBlockFormat format = TextFormat(block);
      // Lines of the same kind share one id, because TextFormat caches their format. Equal ids are
      // what let a line join the pending text.
      const int id = format.intProperty(kPropParagraphId);
      if (first) {
        // This branch never flushes, so pending text from a previous step would still be inserted
        // before this line's runs.
        cursor_.setBlockFormat(format);
      } else if (id == currentId_ && (pending_.isEmpty() || pendingFormat_ == QTextCharFormat())) {
        // A break inside the pending text: the new line takes the current line's format.
        if (pending_.isEmpty()) pendingFormat_ = QTextCharFormat();
        // The separator goes in with the default character format, which is what insertBlock below
        // also uses. For example, the plain lines "a" and "b" become a single insertText of "a", a
        // separator and "b".
        pending_ += QChar::ParagraphSeparator;
      } else {
        Flush();
        cursor_.insertBlock(format, QTextCharFormat());
      }
      // The next line compares its id with this one.
      currentId_ = id;
      for (const TfRun& run : block.runs) Run(run);
      return;
    }
    // Pending text must go in before the object's line, or it would land after it.
    Flush();
    std::shared_ptr<ft::ParagraphFormat> record;
    int objectType = 0;
    if (block.kind == TfBlock::Kind::code) {
      auto code = std::make_shared<ft::CodeBlock>();
      code->width = block.width;
      code->height = block.height;
      code->code = block.code;
      record = ft::ParagraphFormat::MakeCode(code);
      objectType = kCodeObject;
    } else {
      // front() requires at least one row and one cell, which Reader guarantees for any table it
      // accepts.
      const int rows = int(block.cells.size()), cols = int(block.cells.front().size());
      auto table = std::make_shared<ft::TableElement>(document_, rows, cols);
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) BuildBlocks(block.cells[size_t(r)][size_t(c)], table->Cell(r, c));
      record = ft::ParagraphFormat::MakeTable(table);
      objectType = kTableObject;
    }
    const QTextBlockFormat format = document_->BlockFormatFor(record);
    if (first) cursor_.setBlockFormat(format);
    else cursor_.insertBlock(format, QTextCharFormat());
    // This stops a text line that follows an object line from taking the separator path.
    currentId_ = -1;
    // The line holds one object-replacement character, whose format points at the paragraph record
    // by its id.
    cursor_.insertText(QString(QChar::ObjectReplacementCharacter),
                       document_->ObjectFormat(objectType, format.intProperty(kPropParagraphId)));
  }

 private:
  QTextBlockFormat TextFormat(const TfBlock& block) {
    // Plain lines share the plain record, as lines typed after one another do.
    if (block.type == ft::BlockType::text && block.heading == 0 && block.level == 0)
      return document_->BlockFormatForId(0);
    // The cache is per Builder. In a stepwise load the one PendingLoad builder keeps it, so lines
    // of the same kind share a record across steps.
    const auto key = std::make_tuple(int(block.type), block.heading, block.level);
    auto it = textFormats_.find(key);
    if (it == textFormats_.end())
      it = textFormats_
               .emplace(key, document_->BlockFormatFor(ft::ParagraphFormat::MakeText(block.type, block.heading,
                                                                                     block.level)))
               .first;
    return it->second;
  }

  void Run(const TfRun& run) {
    switch (run.kind) {
      case TfRun::Kind::text: {
        QTextCharFormat f;
        run.format.ApplyTo(&f);
        // Runs of equal format add to one insertion. A change of format flushes what is gathered
        // first, so each insertText call has one format.
        if (f != pendingFormat_) {
          Flush();
          pendingFormat_ = f;
        }
        pending_ += QString::fromStdU16String(run.text);
        break;
      }
      case TfRun::Kind::image: {
        // Objects are inserted directly, so the text before them must go in first.
        Flush();
        auto image = std::make_shared<ft::InlineEmbedImage>();
        image->url = run.url;
        image->width = run.width;
        image->height = run.height;
        image->intrinsic_width = run.naturalWidth;
        image->intrinsic_height = run.naturalHeight;
        // The element is stored in the document, and the returned id links the object character to
        // it.
        const int id = document_->AddElement(image);
        cursor_.insertText(QString(QChar::ObjectReplacementCharacter), document_->ObjectFormat(kImageObject, id));
        break;
      }
      case TfRun::Kind::latex: {
        Flush();
        auto latex = std::make_shared<ft::InlineEmbedLatex>();
        latex->formula = WideToUtf8(run.text);
        latex->font_size = document_->qdoc()->defaultFont().pixelSize();
        const int id = document_->AddElement(latex);
        cursor_.insertText(QString(QChar::ObjectReplacementCharacter), document_->ObjectFormat(kLatexObject, id));
        break;
      }
    }
  }

 public:
  // This is public because AppendLoad flushes after each step, before it closes the step's edit
  // block.
  void Flush() {
    if (!pending_.isEmpty()) cursor_.insertText(pending_, pendingFormat_);
    pending_.clear();
  }

 private:

  TextDocument* document_;
  QTextCursor cursor_;
  // Maps (type, heading, level) to the block format of a shared record.
  std::map<std::tuple<int, int, int>, QTextBlockFormat> textFormats_;
  // Holds the id of the last line inserted.
  int currentId_ = -1;
  // Text waiting for one insertText call, with the format in pendingFormat_. It may hold paragraph
  // separators.
  QString pending_;
  QTextCharFormat pendingFormat_;
};

void BuildBlocks(const std::vector<TfBlock>& blocks, TextDocument* document) {
  QTextDocument* qdoc = document->qdoc();
  // Undo is turned off so the reset and the whole build leave no undo history; the caller's
  // setting is restored at the end.
  const bool undo = qdoc->isUndoRedoEnabled();
  qdoc->setUndoRedoEnabled(false);
  document->Reset();
  // Nothing is laid out while the lines go in (a document without a page size is not laid out); giving the
  // size back lays it out lazily, from the top.
  const QSizeF page = qdoc->pageSize();
  // The page size is kept so that it can be restored at the end.
  qdoc->setPageSize(QSizeF(0, 0));
  {
    // One edit: the line formatter runs once, when it ends.
    QTextCursor edit(qdoc);
    edit.beginEditBlock();
    Builder builder(document);
    builder.Blocks(blocks);
    edit.endEditBlock();
  }
  // Restoring the size happens after the edit block ends, so layout only starts once all the lines
  // are in.
  qdoc->setPageSize(page);
  qdoc->setUndoRedoEnabled(undo);
}

}  // namespace

bool ParseTfXml(const std::string& xml, TfDocument* out) {
  // A NUL in the raw bytes is refused before any parse.
  if (xml.find('\0') != std::string::npos) {
    LOG_WARN("tf xml refused: NUL character");
    return false;
  }
  if (HasNulReference(xml)) {
    LOG_WARN("tf xml refused: a character reference to NUL");
    return false;
  }
  // Depth is checked on the raw text, before pugixml builds a tree.
  if (!XmlNestingWithin(xml, kMaxTfXmlElementDepth)) {
    LOG_WARN("tf xml refused: nested too deep");
    return false;
  }
  pugi::xml_document parsed;
  // As a fragment, text around the root stays in the tree, where the reader refuses it (a plain parse drops it).
  const pugi::xml_parse_result r = parsed.load_buffer(
      xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_fragment, pugi::encoding_utf8);
  if (!r) {
    LOG_WARN("tf xml refused: %s at byte %lld", r.description(), static_cast<long long>(r.offset));
    return false;
  }
  Reader reader;
  // The model is built apart from out, so a refusal part-way leaves out exactly as it was.
  TfDocument model;
  if (!reader.Document(parsed, &model)) {
    LOG_WARN("tf xml refused: %s", reader.Error().c_str());
    return false;
  }
  *out = std::move(model);
  return true;
}

// A load in steps: the model, how far it is in, and the builder that goes on from there.
struct TextDocument::PendingLoad {
  // The builder is made after StartLoad's Reset, so its cursor starts in the document's only line.
  // model is declared before builder, so it is set first.
  PendingLoad(TextDocument* document, TfDocument&& model) : model(std::move(model)), builder(document) {}
  TfDocument model;
  // The index of the next model block to insert; blocks before it are already in the document.
  size_t next = 0;
  Builder builder;
};

void TextDocument::StartLoad(TfDocument&& model, size_t firstLines) {
  // Any load still running is dropped before the document is reset.
  pendingLoad_.reset();
  const bool undo = qdoc_->isUndoRedoEnabled();
  qdoc_->setUndoRedoEnabled(false);
  Reset();
  qdoc_->setUndoRedoEnabled(undo);
  pendingLoad_ = std::make_shared<PendingLoad>(this, std::move(model));
  // At least one line goes in. With firstLines == SIZE_MAX there is no unit cap, so the whole
  // model goes in at once and the load ends in this call.
  AppendLoad(std::max<size_t>(firstLines, 1), firstLines == SIZE_MAX ? SIZE_MAX : kLoadStepUnits);
}

size_t TextDocument::PendingLines() const {
  // This is the number of model blocks not yet inserted, or 0 when no load is running.
  return pendingLoad_ ? pendingLoad_->model.blocks.size() - pendingLoad_->next : 0;
}

bool TextDocument::ContinueLoad(size_t lines) {
  // A request of 0 lines still inserts one, so repeated calls always make progress.
  if (pendingLoad_) AppendLoad(std::max<size_t>(lines, 1));
  return pendingLoad_ != nullptr;
}

// The rest goes in as one step, with no limit on lines or units.
void TextDocument::FinishLoad() {
  if (pendingLoad_) AppendLoad(SIZE_MAX, SIZE_MAX);
}

namespace {

// About how many units a block puts into the document (what laying it out costs).
size_t BlockUnits(const TfBlock& block) {
  // The block counts 1, plus one per byte of code. Each run counts its text length plus 1, so an
  // image or tex run counts at least 1.
  size_t units = 1 + block.code.size();
  // For example, a line with the run "ab" and one image counts 1 + 3 + 1 = 5.
  for (const TfRun& run : block.runs) units += run.text.size() + 1;
  for (const auto& row : block.cells)
    for (const auto& cell : row)
      for (const TfBlock& inner : cell) units += BlockUnits(inner);
  return units;
}

}  // namespace

void TextDocument::AppendLoad(size_t lines, size_t maxUnits) {
  // This local copy keeps the load and its blocks alive for the whole call, even after
  // pendingLoad_ is reset below.
  const std::shared_ptr<PendingLoad> load = pendingLoad_;
  const std::vector<TfBlock>& blocks = load->model.blocks;
  const bool first = load->next == 0;
  const bool undo = qdoc_->isUndoRedoEnabled();
  qdoc_->setUndoRedoEnabled(false);
  // The first lines go in unlaid-out (a document without a page size is not laid out); giving the size back lays
  // them out lazily, from the top. Later lines are laid out as they come, after the lines before them.
  const QSizeF page = qdoc_->pageSize();
  // Only the first step zeroes the page size; later steps leave it alone.
  if (first) qdoc_->setPageSize(QSizeF(0, 0));
  {
    // One edit per step: the line formatter runs once for it.
    QTextCursor edit(qdoc_.get());
    edit.beginEditBlock();
    // A step of long lines stops early: each step is laid out before the UI thread does anything else.
    size_t units = 0;
    // Units are checked before a block is added, so a step takes at least one block and may pass
    // the cap. For example, with a cap of 1000 and blocks of 600 units, the step takes two blocks,
    // ending at 1200 units.
    for (size_t n = 0; n < lines && units < maxUnits && load->next < blocks.size(); ++n, ++load->next) {
      units += BlockUnits(blocks[load->next]);
      // Only the model's very first block restyles the existing line; every later block inserts
      // its own.
      load->builder.Block(blocks[load->next], load->next == 0);
    }
    // Pending text goes in inside this step's edit block, so a step never leaves text for the next
    // step.
    load->builder.Flush();
    edit.endEditBlock();
  }
  if (first) qdoc_->setPageSize(page);
  qdoc_->setUndoRedoEnabled(undo);
  // While blocks remain, the load stays pending and nothing else happens.
  if (load->next < blocks.size()) return;
  // The load is dropped before the resources are loaded and the actions are told, so PendingLines
  // reads 0 when that happens.
  pendingLoad_.reset();
  LoadAllResources();
  Actions()->OnDocumentChanged();
}

}  // namespace doc
