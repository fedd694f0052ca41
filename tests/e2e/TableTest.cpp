// Tables and code blocks as a person meets them, with real X input (physical key codes): a click on a table's
// top, bottom or side edge puts the caret in the nearest cell or line, and the word typed then is one word there
// in the saved file; the code-block button in a cell makes a block in that cell, shown with its caret, which takes
// the typing; the line numbers of a block of 1,500 lines show all four digits of "1500".
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/ProgramDriver.h"
#include "e2e/WindowParts.h"
#include "support/NoteFileCode.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::ProgramDriver;

std::string Device() { return testsupport::UserFolder() + "/devices/local"; }
std::string Path(const std::string& name) { return Device() + "/" + name + ".jotlet"; }
std::string NoteXml(const std::string& blocks) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n" + blocks + "</tf>\n";
}

constexpr std::chrono::seconds kSaved{30};

// A word typed with the X key codes of a US keyboard's keys (lower-case letters, digits, space and "=").
void TypeKeys(const std::string& word) {
  static const std::string rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const int firsts[] = {10, 24, 38, 52};
  QStringList keys{"key", "--delay", "30"};
  for (const char c : word) {
    int code = c == ' ' ? 65 : c == '=' ? 21 : 0;
    for (int r = 0; r < 4 && code == 0; ++r)
      if (const size_t at = rows[r].find(c); at != std::string::npos) code = firsts[r] + int(at);
    ASSERT_NE(code, 0) << "no key for " << c;
    keys << QString::number(code);
  }
  e2e::Xdotool(keys);
}

// What a note file holds: its text lines before and after its one table, and the table's cells (their lines'
// texts and code blocks).
struct Cell {
  std::vector<std::string> lines;
  std::vector<std::string> code;
};
struct NoteParts {
  bool read = false;
  std::vector<std::string> before, after;
  std::vector<std::vector<Cell>> cells;
};

std::string RunsOf(const pugi::xml_node& p) {
  std::string text;
  for (const pugi::xml_node& r : p.children("r")) text += r.text().get();
  return text;
}

NoteParts PartsOf(const std::string& bytes) {
  NoteParts parts;
  pugi::xml_document xml;
  if (!xml.load_string(bytes.c_str())) return parts;
  bool inTable = false;
  for (const pugi::xml_node& block : xml.child("tf").children()) {
    const std::string name = block.name();
    if (name == "table") {
      inTable = true;
      for (const pugi::xml_node& row : block.children("row")) {
        parts.cells.emplace_back();
        for (const pugi::xml_node& cell : row.children("cell")) {
          Cell c;
          for (const pugi::xml_node& inner : cell.children()) {
            if (std::string(inner.name()) == "p") c.lines.push_back(RunsOf(inner));
            else if (std::string(inner.name()) == "code") c.code.push_back(inner.text().get());
          }
          parts.cells.back().push_back(c);
        }
      }
    } else if (name == "p") {
      (inTable ? parts.after : parts.before).push_back(RunsOf(block));
    }
  }
  parts.read = true;
  return parts;
}

// The grid of a table on the screen: its outer lines and the line between its two columns, found by the grey
// the grid is drawn in.
struct Grid {
  int left = -1, right = -1, top = -1, bottom = -1, middle = -1;
  bool Found() const { return left >= 0 && right > left && bottom > top && middle > left; }
};

bool GridGrey(QRgb p) {
  return std::abs(qRed(p) - 0xBF) < 30 && std::abs(qGreen(p) - 0xC0) < 30 && std::abs(qBlue(p) - 0xC2) < 30;
}

Grid FindGrid(const QImage& shot, const QRect& area) {
  Grid g;
  const QRect in = area & shot.rect();
  for (int y = in.top(); y <= in.bottom(); ++y) {
    int grey = 0;
    for (int x = in.left(); x <= in.right(); ++x) grey += GridGrey(shot.pixel(x, y)) ? 1 : 0;
    if (grey > in.width() / 2) {
      if (g.top < 0) g.top = y;
      g.bottom = y;
    }
  }
  if (g.top < 0 || g.bottom - g.top < 10) return g;
  std::vector<int> columns;
  for (int x = in.left(); x <= in.right(); ++x) {
    int grey = 0;
    for (int y = g.top; y <= g.bottom; ++y) grey += GridGrey(shot.pixel(x, y)) ? 1 : 0;
    if (grey > (g.bottom - g.top) * 3 / 4 && (columns.empty() || x > columns.back() + 3)) columns.push_back(x);
  }
  if (columns.size() != 3) return g;
  g.left = columns[0];
  g.middle = columns[1];
  g.right = columns[2];
  return g;
}

class Tables : public testing::Test {
 protected:
  Tables() : app_(fs::current_path().string() + "/program") {}
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
    fs::remove_all(Device());
  }

  // Opens the note of the tree's row `row` and waits until its grid shows.
  Grid OpenTable(int row) {
    app_.Click(e2e::RowMiddle(app_, row));
    text_ = app_.Find("Quorvel/editor/text");
    Grid grid;
    app_.GrabUntil([&](const QImage& s) {
      grid = FindGrid(s, text_);
      return grid.Found();
    });
    return grid;
  }
  // Ctrl+S with the physical S key, then the file once `ready` holds for it (or after kSaved).
  NoteParts SaveAndRead(const std::string& file, const std::function<bool(const NoteParts&)>& ready) {
    e2e::Xdotool({"key", "--clearmodifiers", "ctrl+39"});
    NoteParts parts;
    testsupport::WaitFor(
        [&] {
          parts = PartsOf(testsupport::ReadFile(file));
          return parts.read && ready(parts);
        },
        kSaved);
    return parts;
  }

  ProgramDriver app_;
  QRect text_;
};

const std::string kEmptyRow = "<row>\n<cell>\n<p/>\n</cell>\n<cell>\n<p/>\n</cell>\n</row>\n";
const std::string kEdgesNote =
    NoteXml("<p><r>Title</r></p>\n<table>\n" + kEmptyRow + kEmptyRow + "</table>\n<p><r>After</r></p>\n");

// Each edge in a note of its own: the click, then a word typed with the keys, then Ctrl+S.
TEST_F(Tables, AClickOnAnEdgeThenTypingPutsTheWordInOneCellOrLine) {
  enum class Edge { top, bottom, left, right };
  struct Case {
    const char* note;
    Edge edge;
    const char* word;
  };
  const Case cases[] = {{"1 top", Edge::top, "in cell"},
                        {"2 bottom", Edge::bottom, "bottom"},
                        {"3 left", Edge::left, "left side"},
                        {"4 right", Edge::right, "right side"}};
  for (const Case& c : cases) testsupport::WriteFile(Path(c.note), kEdgesNote);
  app_.Start();
  for (int n = 0; n < 4; ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.note);
    const Grid grid = OpenTable(n + 1);
    ASSERT_TRUE(grid.Found()) << "no table on the screen";
    const int firstRow = grid.top + (grid.bottom - grid.top) / 4, secondRow = grid.bottom - (grid.bottom - grid.top) / 4;
    const int leftColumn = (grid.left + grid.middle) / 2, rightColumn = (grid.middle + grid.right) / 2;
    switch (c.edge) {
      case Edge::top: app_.Click(rightColumn, grid.top); break;
      case Edge::bottom: app_.Click(leftColumn, grid.bottom); break;
      case Edge::left: app_.Click(grid.left, secondRow); break;
      case Edge::right: app_.Click(grid.right, firstRow); break;
    }
    TypeKeys(c.word);
    const std::string word = c.word;
    const auto has = [&](const NoteParts& p) {
      for (const auto& row : p.cells)
        for (const Cell& cell : row)
          for (const std::string& line : cell.lines)
            if (line.find(word) != std::string::npos) return true;
      for (const auto* lines : {&p.before, &p.after})
        for (const std::string& line : *lines)
          if (line.find(word) != std::string::npos) return true;
      return false;
    };
    const std::string file = Path(c.note);
    const NoteParts parts = SaveAndRead(file, has);
    ProgramDriver::Keep(app_.Grab(), (std::string("table-edge-") + c.note).c_str());
    ASSERT_TRUE(has(parts)) << "the word was not saved; the file holds\n" << testsupport::ReadFile(file);
    ASSERT_EQ(parts.cells.size(), 2u);
    // The word is one piece of text: in the cell next to the edge, or at the end of the line next to it; the
    // lines around the table stay the two they were.
    const std::vector<std::string> title{"Title"}, after{"After"}, empty{""};
    const auto cellHolds = [&](int row, int col) { return parts.cells[size_t(row)][size_t(col)].lines ==
                                                           std::vector<std::string>{word}; };
    switch (c.edge) {
      case Edge::top:
        EXPECT_TRUE(cellHolds(0, 1) || parts.before == std::vector<std::string>{"Title" + word})
            << testsupport::ReadFile(file);
        break;
      case Edge::bottom:
        EXPECT_TRUE(cellHolds(1, 0) || parts.after == std::vector<std::string>{word + "After"} ||
                    parts.after == std::vector<std::string>{"After" + word})
            << testsupport::ReadFile(file);
        break;
      case Edge::left: EXPECT_TRUE(cellHolds(1, 0)) << testsupport::ReadFile(file); break;
      case Edge::right: EXPECT_TRUE(cellHolds(0, 1)) << testsupport::ReadFile(file); break;
    }
    EXPECT_EQ(parts.before.size(), 1u) << testsupport::ReadFile(file);
    EXPECT_EQ(parts.after.size(), 1u) << testsupport::ReadFile(file);
  }
  ASSERT_TRUE(app_.CloseAndWait(std::chrono::seconds(60))) << app_.Output();
}

// The code-block button with the caret in a cell: a block in that cell, shown with its line numbers, takes what
// is typed next; the file keeps it in the cell.
TEST_F(Tables, TheCodeBlockButtonInACellMakesABlockThereThatTakesTheTyping) {
  const std::string file = Path("Code in a cell");
  testsupport::WriteFile(file, kEdgesNote);
  app_.Start();
  const Grid grid = OpenTable(1);
  ASSERT_TRUE(grid.Found()) << "no table on the screen";
  const QRect cell(grid.middle + 2, grid.top + 2, grid.right - grid.middle - 4, (grid.bottom - grid.top) / 2 - 4);
  const QImage before = app_.Grab();
  app_.Click(cell.center());
  app_.Click(app_.Find("Quorvel/tool_code").center());
  TypeKeys("x = 1");
  const NoteParts parts = SaveAndRead(file, [](const NoteParts& p) {
    return p.cells.size() == 2 && !p.cells[0][1].code.empty() && p.cells[0][1].code[0] == "x = 1";
  });
  ASSERT_EQ(parts.cells.size(), 2u) << testsupport::ReadFile(file);
  EXPECT_EQ(parts.cells[0][1].code, std::vector<std::string>{"x = 1"}) << testsupport::ReadFile(file);
  EXPECT_EQ(parts.before, std::vector<std::string>{"Title"});
  EXPECT_EQ(parts.after, std::vector<std::string>{"After"});
  // On the screen: the table grew by the block, which shows the code and its caret inside the cell's column.
  Grid now;
  const QImage shot = app_.GrabUntil([&](const QImage& s) {
    now = FindGrid(s, text_);
    return now.Found() && now.bottom > grid.bottom;
  });
  ProgramDriver::Keep(before, "table-before-code-block");
  ProgramDriver::Keep(shot, "table-with-code-block-in-cell");
  ASSERT_TRUE(now.Found());
  EXPECT_GT(now.bottom - now.top, grid.bottom - grid.top + 10) << "the row did not grow by the block";
  const QRect caret = app_.Find("Quorvel/editor/caret");
  EXPECT_GT(caret.left(), now.middle) << "the caret is not in the right cell";
  EXPECT_LT(caret.right(), now.right);
  EXPECT_GT(caret.top(), now.top);
  EXPECT_LT(caret.bottom(), now.bottom);
  const QRect codeLine(now.middle + 2, caret.top(), caret.left() - now.middle, caret.height());
  EXPECT_GT(e2e::Ink(shot, codeLine), 30) << "the code does not show before its caret";
  ASSERT_TRUE(app_.CloseAndWait(std::chrono::seconds(60))) << app_.Output();
}

// The digits in the line-number margin of the caret's line, read from the screen: groups of dark columns.
int DigitsLeftOf(const QImage& shot, int left, const QRect& caret) {
  int digits = 0;
  bool inDigit = false;
  for (int x = left; x < caret.left() - 2; ++x) {
    bool dark = false;
    for (int y = caret.top(); y <= caret.bottom() && !dark; ++y) dark = qGray(shot.pixel(x, y)) < 150;
    if (dark && !inDigit) ++digits;
    inDigit = dark;
  }
  return digits;
}

TEST_F(Tables, TheLineNumbersOfALongBlockShowAllTheirDigits) {
  std::string code;
  for (int i = 1; i <= 1500; ++i) code += "v" + std::to_string(i) + (i < 1500 ? "\n" : "");
  testsupport::WriteFile(Path("Long code"), NoteXml("<p><r>Title</r></p>\n<code>" + code + "</code>\n"));
  app_.Start();
  app_.Click(e2e::RowMiddle(app_, 1));
  text_ = app_.Find("Quorvel/editor/text");
  app_.GrabUntil([&](const QImage& s) { return e2e::Ink(s, text_) > 100; });
  // Into the block's first line, then to its last line's start.
  app_.Click(text_.left() + 120, text_.top() + 40);
  e2e::Xdotool({"key", "--clearmodifiers", "ctrl+End"});
  e2e::Xdotool({"key", "--clearmodifiers", "Home"});
  QRect caret;
  int digits = 0;
  const QImage shot = app_.GrabUntil([&](const QImage& s) {
    caret = app_.Reported("Quorvel/editor/caret");
    digits = text_.contains(caret) ? DigitsLeftOf(s, text_.left(), caret) : 0;
    return digits == 4;
  });
  ProgramDriver::Keep(shot, "long-code-block-line-numbers");
  EXPECT_EQ(digits, 4) << "line 1500 shows " << digits << " digits";
  ASSERT_TRUE(app_.CloseAndWait(std::chrono::seconds(60))) << app_.Output();
}

}  // namespace
