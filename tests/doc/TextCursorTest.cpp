/*
 * Drives a TextDocument through TextCursor edits and checks the resulting text, line positions,
 * written XML, change notices and undo history. Each fixture test shares one document with a
 * cursor, a TextHistory and a ChangeCounter registered as a document action, so the same edit is
 * seen by all three. The standalone tests later on build their own documents to check that
 * cursors, embedded elements and format records outlive deletes and reloads. The last test applies
 * 300 seeded random edits, in the note and in a table cell, rewriting the document after each one
 * and finally undoing them all back to the loaded bytes.
 */
#include <gtest/gtest.h>

#include <random>

#include "doc/JotletTable.h"
#include "doc/TextCursor.h"
#include "doc/TextDocument.h"
#include "doc/TextHistory.h"
#include "doc/DocTestSupport.h"

using doctest::Load;
using doctest::TfFile;
using doctest::Xml;

namespace {

// Counts the document's notices, OnDocumentChanged and OnApplyCommand separately, so tests can
// compare the counts before and after a step.
struct ChangeCounter : doc::IDocumentAction {
  int changes = 0;
  int commands = 0;
  void OnDocumentChanged() override { ++changes; }
  void OnApplyCommand() override { ++commands; }
};

class TextCursorTest : public ::testing::Test {
 protected:
  // The cursor and history are bound to the document in the initializer list and the counter is
  // registered in the body, so every edit a test makes, from its first line on, is counted.
  TextCursorTest() : cursor(&document), history(&document) { document.AddDocumentAction(&counter); }
  std::string Text() const { return doctest::Text(document); }

  // Declared before cursor and history because both take its address: members are built in
  // declaration order, so the document exists first and is destroyed after them.
  doc::TextDocument document;
  doc::TextCursor cursor;
  undo::TextHistory history;
  ChangeCounter counter;
};

TEST_F(TextCursorTest, TypedLinesAndTheirPositions) {
  cursor.InsertText(u"one\r\ntwo\rthree\nfour");
  EXPECT_EQ(Text(), "one\ntwo\nthree\nfour");
  EXPECT_EQ(document.LineCount(), 4);
  EXPECT_EQ(document.Length(), 18);
  EXPECT_EQ(document.GetLine(0), 1);  // lines count from 1
  EXPECT_EQ(document.GetLine(4), 2);
  EXPECT_EQ(document.GetLinePosition(3), 8);
  EXPECT_EQ(document.GetLineContent(3), u"three");
  EXPECT_EQ(cursor.Position(), 18);
  EXPECT_EQ(cursor.GetLine(), 4);
}

TEST_F(TextCursorTest, MovesAndDeletes) {
  // The emoji is a surrogate pair, two UTF-16 units, so the text is 5 units long. Moves step over
  // the pair as one character, while Delete(2) from position 2 removes exactly its two units and
  // leaves abc.
  cursor.InsertText(u"ab\U0001F600c");
  cursor.SetPosition(0, true);
  EXPECT_FALSE(cursor.MoveBack(1));  // backspace at the start deletes nothing
  EXPECT_TRUE(cursor.MoveForward(3));
  EXPECT_EQ(cursor.Position(), 4);  // the surrogate pair counts once
  EXPECT_TRUE(cursor.MoveBack(1));
  EXPECT_TRUE(cursor.Delete(2));
  EXPECT_EQ(Text(), "abc");
  // Position 3 is the end of abc, so neither Delete nor MoveForward has anything to act on and
  // both report false.
  cursor.SetPosition(3, true);
  EXPECT_FALSE(cursor.Delete(1));  // nothing after the end
  EXPECT_FALSE(cursor.MoveForward(1));
}

TEST_F(TextCursorTest, SelectionsAndNewLines) {
  cursor.InsertText(u"hello\nworld");
  // SetPosition with true places both ends; with false only the moving end goes. So anchor 3 and
  // position 8 select lo, the line break and wo.
  cursor.SetPosition(3, true);
  cursor.SetPosition(8, false);
  EXPECT_TRUE(cursor.HasSelection());
  EXPECT_EQ(cursor.Anchor(), 3);
  EXPECT_EQ(cursor.GetSelectedText(), u"lo\nwo");
  cursor.InsertNewLine();  // keeps the selected text
  EXPECT_EQ(Text(), "hello\nwo\nrld");
  EXPECT_FALSE(cursor.HasSelection());
  cursor.SelectAll();
  EXPECT_EQ(cursor.GetSelectedText(), u"hello\nwo\nrld");
  // The first call removes everything and returns true. With nothing left selected the second
  // returns false, and the empty document still has one line.
  EXPECT_TRUE(cursor.DeleteSelection());
  EXPECT_FALSE(cursor.DeleteSelection());
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(document.LineCount(), 1);
}

TEST_F(TextCursorTest, ParagraphFormats) {
  cursor.InsertText(u"title\nitem\nquote");
  cursor.SetPosition(0, true);
  cursor.SetHeading(2);
  cursor.SetPosition(7, true);
  cursor.SetListItem(0);
  EXPECT_EQ(document.GetListLevel(2), 1);
  EXPECT_TRUE(cursor.GetLineFormat().GetParagraphFormat()->IsList());
  EXPECT_EQ(Xml(document), TfFile("<p heading=\"2\"><r>title</r></p>\n<p type=\"list\" level=\"1\"><r>item</r></p>\n"
                                  "<p><r>quote</r></p>\n"));
  // Enter at the end of a list item makes another; at the end of a heading, plain text.
  cursor.SetPosition(10, true);
  cursor.InsertNewLine();
  EXPECT_EQ(document.GetListLevel(3), 1);
  cursor.SetPosition(5, true);
  cursor.InsertNewLine();
  EXPECT_EQ(document.GetLineFormat(2).GetParagraphFormat()->GetHeading(), 0);
  // List item off again, and a cleared line.
  cursor.SetPosition(document.GetLinePosition(3), true);
  cursor.SetListItem(1);
  EXPECT_EQ(document.GetListLevel(3), 0);
  cursor.SetPosition(0, true);
  cursor.ClearLineFormat();
  EXPECT_EQ(document.GetLineFormat(1).GetParagraphFormat()->GetHeading(), 0);
  EXPECT_TRUE(document.GetLineFormat(1).GetParagraphFormat()->IsTextBlock());
}

TEST_F(TextCursorTest, InlineFormatsToggleAndKeepElements) {
  cursor.InsertText(u"ab");
  // The image sits between ab and cd as one element. Bold applied to the whole selection changes
  // only the two runs; the written image carries no bold attribute.
  cursor.InsertImage("local://.image/x.png", 40, 30);
  cursor.InsertText(u"cd");
  cursor.SelectAll();
  cursor.SetSelectionFormat(ft::TextInlineFormat::TextFormatBold);
  const std::string image = "<img src=\"local://.image/x.png\" natural_width=\"40\" natural_height=\"30\"/>";
  EXPECT_EQ(Xml(document), TfFile("<p><r bold=\"1\">ab</r>" + image + "<r bold=\"1\">cd</r></p>\n"));
  // Everything bold already: bold goes off.
  cursor.SetSelectionFormat(ft::TextInlineFormat::TextFormatBold);
  EXPECT_EQ(Xml(document), TfFile("<p><r>ab</r>" + image + "<r>cd</r></p>\n"));
  // A format built with no flags carries only the two colours. Applying it and then italic adds
  // both to the existing runs, and each colour is written as the same eight hex digits after a #.
  ft::TextInlineFormat colour(nullptr, 0);
  colour.SetColor(0xFF112233);
  colour.SetBackgroundColor(0x80FFFFFF);
  cursor.SetSelectionFormat(colour);
  cursor.SetSelectionFormat(ft::TextInlineFormat::TextFormatItalic);
  EXPECT_EQ(Xml(document),
            TfFile("<p><r italic=\"1\" color=\"#FF112233\" background_color=\"#80FFFFFF\">ab</r>" + image +
                   "<r italic=\"1\" color=\"#FF112233\" background_color=\"#80FFFFFF\">cd</r></p>\n"));
  // One call removes italic and both colours together, leaving plain runs around the image.
  cursor.DeleteSelectionFormat();
  EXPECT_EQ(Xml(document), TfFile("<p><r>ab</r>" + image + "<r>cd</r></p>\n"));
  // Without a selection nothing changes and no change is counted.
  const int before = counter.changes;
  cursor.ClearSelection();
  cursor.SetSelectionFormat(ft::TextInlineFormat::TextFormatUnderline);
  EXPECT_EQ(counter.changes, before);
}

TEST_F(TextCursorTest, TypingAfterAnElementIsText) {
  // Text typed right after an image becomes a new run of its own rather than part of the image
  // element.
  cursor.InsertImage("a.png", 1, 1);
  cursor.InsertText(u"x");
  EXPECT_EQ(Xml(document), TfFile("<p><img src=\"a.png\" natural_width=\"1\" natural_height=\"1\"/><r>x</r></p>\n"));
}

TEST_F(TextCursorTest, CodeBlocksAndTablesStayAloneOnTheirLines) {
  cursor.InsertText(u"text");
  // The code block takes a line of its own after text and the cursor ends on it, so the cursor's
  // line format reports a code block.
  cursor.InsertCodeBlock();
  EXPECT_EQ(document.LineCount(), 2);
  EXPECT_TRUE(cursor.GetLineFormat().GetParagraphFormat()->IsCodeBlock());
  // Typing on the code line goes to a new line after it.
  cursor.InsertText(u"more");
  EXPECT_EQ(Xml(document), TfFile("<p><r>text</r></p>\n<code/>\n<p><r>more</r></p>\n"));
  // Joining the next line into the code line splits it off again; joining the code into the line before too.
  cursor.SetPosition(document.GetLinePosition(3), true);
  ASSERT_TRUE(cursor.MoveBack(1));
  ASSERT_TRUE(cursor.Delete(1));
  cursor.SetPosition(4, true);
  ASSERT_TRUE(cursor.Delete(1));
  EXPECT_EQ(Xml(document), TfFile("<p><r>text</r></p>\n<code/>\n<p><r>more</r></p>\n"));
  // Deleting the code block's character leaves a text line.
  cursor.SetPosition(5, true);
  ASSERT_TRUE(cursor.Delete(1));
  EXPECT_EQ(Xml(document), TfFile("<p><r>text</r></p>\n<p/>\n<p><r>more</r></p>\n"));
  // The table goes onto the empty line left above and the cursor ends on the table's line, which
  // is how GetLineFormat reaches the table.
  cursor.InsertTable(2, 3);
  ft::TableElement* table = cursor.GetLineFormat().GetParagraphFormat()->GetTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Rows(), 2);
  EXPECT_EQ(table->Cols(), 3);
}

// A cursor in front of a code block or table (moved there by keys): what it types is one line before the block,
// never a line per character, typed or pasted.
TEST_F(TextCursorTest, TypingInFrontOfABlockMakesOneLineBeforeIt) {
  const std::string table = "<table>\n<row>\n<cell>\n<p/>\n</cell>\n</row>\n</table>\n";
  const std::string code = "<code>x</code>\n";
  for (const std::string& block : {table, code}) {
    SCOPED_TRACE(block);
    ASSERT_TRUE(Load(&document, TfFile("<p><r>top</r></p>\n" + block)));
    cursor.SetPosition(document.GetLinePosition(2), true);
    for (char16_t c : std::u16string(u"in cell")) cursor.InsertText(std::u16string(1, c));
    EXPECT_EQ(Xml(document), TfFile("<p><r>top</r></p>\n<p><r>in cell</r></p>\n" + block));
    // Line breaks typed there add further lines before the block, and the cursor stays on the last
    // of them, so ! joins last.
    cursor.InsertText(u"\nnext\nlast");
    cursor.InsertText(u"!");
    EXPECT_EQ(Xml(document), TfFile("<p><r>top</r></p>\n<p><r>in cell</r></p>\n<p><r>next</r></p>\n"
                                    "<p><r>last!</r></p>\n" + block));
  }
}

TEST_F(TextCursorTest, FormulasAreLoadedWhenInserted) {
  // Records every element the document hands over for loading, whether one at a time or in a
  // batch; the image and drawing hooks return nothing.
  struct Host : doc::DocumentDelegate {
    std::vector<ft::TextEmbedElement*> loaded;
    std::shared_ptr<QImage> GetImage(const std::string&) override { return nullptr; }
    std::shared_ptr<QImage> GetLatexImage(const std::string&) override { return nullptr; }
    void LoadResources(const std::vector<ft::TextEmbedElement*>& e) override {
      loaded.insert(loaded.end(), e.begin(), e.end());
    }
    void DrawCodeBlock(gfx::Canvas*, doc::TextDocument*, int) override {}
    std::string GetCodeBlockText(const doc::TextDocument*, int) override { return {}; }
    void LoadResource(ft::TextEmbedElement* e) override { loaded.push_back(e); }
  } host;
  document.SetDocumentDelegate(&host);
  cursor.InsertText(u"x\n");
  cursor.InsertLatex("a^2");
  ASSERT_EQ(host.loaded.size(), 1u);
  ft::InlineEmbedLatex* latex = host.loaded[0]->GetEmbedLatex();
  ASSERT_NE(latex, nullptr);
  EXPECT_EQ(latex->formula, "a^2");
  EXPECT_EQ(latex->node_index, 2);
  // Loading a note hands every image and formula over at once.
  host.loaded.clear();
  ASSERT_TRUE(Load(&document, TfFile("<p><img src=\"a\"/><tex>b</tex></p>\n<table>\n<row>\n<cell>\n<p/>\n"
                                     "<p><tex>c</tex></p>\n</cell>\n</row>\n</table>\n")));
  ASSERT_EQ(host.loaded.size(), 3u);
  EXPECT_EQ(host.loaded[0]->GetType(), ft::FormatEmbedType::image);
  EXPECT_EQ(host.loaded[1]->GetType(), ft::FormatEmbedType::latex);
  // A formula in a table cell names the line of the table, the line to lay out again.
  EXPECT_EQ(host.loaded[2]->GetEmbedLatex()->formula, "c");
  EXPECT_EQ(host.loaded[2]->node_index, 2);
}

TEST_F(TextCursorTest, UndoAndRedo) {
  // Three undo steps follow: typing abc, bolding the selection 0..3, and setting the heading.
  cursor.InsertText(u"abc");
  cursor.SetPosition(0, true);
  cursor.SetPosition(3, false);
  cursor.SetSelectionFormat(ft::TextInlineFormat::TextFormatBold);
  cursor.SetHeading(1);
  // Kept so the redos can be compared byte for byte with the state before any undo.
  const std::string all = Xml(document);
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(Xml(document), TfFile("<p><r bold=\"1\">abc</r></p>\n"));
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(Xml(document), TfFile("<p><r>abc</r></p>\n"));
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(Xml(document), TfFile("<p/>\n"));
  // Nothing is left to undo, so false. Three redos then restore the kept XML and a fourth fails.
  EXPECT_FALSE(history.Undo());
  EXPECT_TRUE(history.Redo());
  EXPECT_TRUE(history.Redo());
  EXPECT_TRUE(history.Redo());
  EXPECT_FALSE(history.Redo());
  EXPECT_EQ(Xml(document), all);
  EXPECT_EQ(counter.commands, 6);
}

TEST_F(TextCursorTest, TypedWordsAreUndoneWordByWord) {
  // Seven InsertText calls (each character of ab cd, the emoji and e) give seven change notices
  // but fewer steps. The first undo takes cd, the emoji and e back to "ab ", and the second takes
  // the space.
  for (char16_t c : std::u16string(u"ab cd"))
    cursor.InsertText(std::u16string(1, c));
  cursor.InsertText(u"\U0001F600");
  cursor.InsertText(u"e");
  EXPECT_EQ(counter.changes, 7);  // each character is still a change
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(Text(), "ab ");
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(Text(), "ab");
  // A move between characters starts a new step.
  cursor.InsertText(u"x");
  cursor.SetPosition(0, true);
  cursor.InsertText(u"y");
  cursor.SetPosition(4, true);
  cursor.InsertText(u"z");
  EXPECT_EQ(Text(), "yabxz");
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(Text(), "yabx");
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(Text(), "abx");
  EXPECT_TRUE(history.Redo());
  EXPECT_TRUE(history.Redo());
  EXPECT_EQ(Text(), "yabxz");
}

TEST_F(TextCursorTest, AChangeBracketIsOneStepAndOneChange) {
  cursor.InsertText(u"first\nsecond");
  const int before = counter.changes;
  // Deleting a whole line as the line chord does.
  cursor.BeginChange();
  cursor.SetPosition(0, true);
  cursor.Delete(int(document.GetLineContent(1).size()));
  cursor.Delete(1);
  cursor.EndChange();
  EXPECT_EQ(Text(), "second");
  EXPECT_EQ(counter.changes, before + 1);
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(Text(), "first\nsecond");
}

TEST_F(TextCursorTest, UndoReachesTableCells) {
  // The cell cursor edits the cell's own document. Even so, all three steps (the table, the cell
  // text and after) are undone through the note's history, newest first.
  cursor.InsertTable(1, 2);
  doc::TextDocument* cell = cursor.GetLineFormat().GetParagraphFormat()->GetTable()->Cell(0, 1);
  doc::TextCursor inCell(cell);
  inCell.InsertText(u"in a cell");
  cursor.InsertText(u"after");
  // The table sits on a line after the (empty) line the cursor was on.
  EXPECT_EQ(Text(), "\n\tin a cell\nafter");
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(Text(), "\n\tin a cell");
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(Text(), "\n\t");
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(Text(), "");
  EXPECT_TRUE(history.Redo());
  EXPECT_TRUE(history.Redo());
  EXPECT_EQ(Text(), "\n\tin a cell");
}

TEST_F(TextCursorTest, ChangesMadeWithoutDeltaCannotBeUndone) {
  cursor.InsertText(u"old");
  // With delta off, clearing and retyping are not recorded, so undo has nothing to take. Once
  // delta is on again, er is recorded and undone back to new.
  document.DisableDelta();
  cursor.ClearDocument();
  cursor.InsertText(u"new");
  document.EnableDelta();
  EXPECT_FALSE(history.Undo());
  EXPECT_EQ(Text(), "new");
  cursor.InsertText(u"er");
  EXPECT_TRUE(history.Undo());
  EXPECT_EQ(Text(), "new");
}

TEST_F(TextCursorTest, ChangeNoticesCountFinishedChanges) {
  // ab is one change. Deleting at the end and moving back change nothing; deleting b at 1 is the
  // second change, a successful undo the third and a load the fourth.
  cursor.InsertText(u"ab");
  EXPECT_EQ(counter.changes, 1);
  cursor.SetPosition(2, true);
  cursor.Delete(1);  // nothing there
  cursor.MoveBack(1);
  EXPECT_EQ(counter.changes, 1);
  cursor.Delete(1);
  EXPECT_EQ(counter.changes, 2);
  history.Undo();
  EXPECT_EQ(counter.changes, 3);
  ASSERT_TRUE(Load(&document, TfFile("<p/>\n")));
  EXPECT_EQ(counter.changes, 4);
}

TEST_F(TextCursorTest, WordUnderAPositionThroughTheTextTable) {
  cursor.InsertText(u"first line\nhello wide world");
  pt::IJotletTable* table = document.GetJotletTable();
  const int position = document.GetLinePosition(2) + 8;  // inside "wide"
  const pt::JotletRecord record = table->GetRecord(position);
  EXPECT_EQ(record.key, 2);
  EXPECT_EQ(record.offset, 8);
  EXPECT_EQ(table->GetLineText(record.key), u"hello wide world");
  // The word spans offsets 6..10; the double click sets the cursor at (table position + 1).
  cursor.SetPosition(table->GetPosition(record.key, 6) + 1, true);
  cursor.SetPosition(table->GetPosition(record.key, 10) + 1, false);
  // wide lies at document positions 17 to 21, so this selection holds it only if the table
  // position for offset 6, plus one, is 17.
  EXPECT_EQ(cursor.GetSelectedText(), u"wide");
}

TEST_F(TextCursorTest, ClearDocumentLeavesOnePlainLine) {
  // A heading, a bold run and a code block all go. What is left is one plain paragraph, and no
  // format carries into later typing.
  ASSERT_TRUE(Load(&document, TfFile("<p heading=\"1\"><r bold=\"1\">a</r></p>\n<code>x</code>\n")));
  cursor.ClearDocument();
  EXPECT_EQ(Xml(document), TfFile("<p/>\n"));
  cursor.InsertText(u"typed");
  EXPECT_EQ(Xml(document), TfFile("<p><r>typed</r></p>\n"));
}

}  // namespace

namespace {

// Placed deep in the table's cell, the cursor's document is the cell's. Replacing the note with
// Load puts it back on the top document at its start, where > lands before new note.
TEST(TextCursorInCell, ReturnsToTheDocumentWhenItsCellGoes) {
  doc::TextDocument document;
  ASSERT_TRUE(Load(&document, TfFile("<table>\n<row>\n<cell>\n<p><r>cell</r></p>\n</cell>\n</row>\n</table>\n")));
  doc::TextCursor cursor(&document);
  cursor.SetPositionDeep(doc::PositionDeep(document.GetLineFormat(1).GetParagraphFormat()->GetTable()->Cell(0, 0), 2));
  ASSERT_NE(cursor.GetDocument(), &document);
  ASSERT_TRUE(Load(&document, TfFile("<p><r>new note</r></p>\n")));
  EXPECT_EQ(cursor.GetDocument(), &document);
  cursor.InsertText(u">");
  EXPECT_EQ(doctest::Text(document), ">new note");
}

}  // namespace

namespace {

// An element pointer fetched before the edits stays readable after the text holding it is deleted
// and ClearEmbedElements runs. After that call nothing is left to undo.
TEST(ClearEmbedElements, ForgetsDeletedElementsButKeepsThemAllocated) {
  doc::TextDocument document;
  ASSERT_TRUE(Load(&document, TfFile("<p><img src=\"a.png\"/><tex>x</tex></p>\n")));
  ft::TextEmbedElement* loading = document.ElementAt(1);  // as a load on the IO thread would hold it
  ASSERT_NE(loading, nullptr);
  doc::TextCursor cursor(&document);
  cursor.InsertText(u"y");
  cursor.SetPosition(0, true);
  cursor.Delete(document.Length());
  document.ClearEmbedElements();
  EXPECT_FALSE(document.CanUndo());
  EXPECT_EQ(loading->GetEmbedLatex()->formula, "x");
  EXPECT_EQ(Xml(document), TfFile("<p/>\n"));
}

}  // namespace

namespace {

// A formula pointer from a cell and a code block's paragraph format both stay readable after the
// note is replaced by two later loads.
TEST(ReplacedNote, RecordsAndElementsStayAllocated) {
  doc::TextDocument document;
  ASSERT_TRUE(Load(&document, TfFile("<table>\n<row>\n<cell>\n<p><tex>x</tex></p>\n</cell>\n</row>\n</table>\n")));
  ft::TextEmbedElement* loading =
      document.GetLineFormat(1).GetParagraphFormat()->GetTable()->Cell(0, 0)->ElementAt(0);
  ASSERT_NE(loading, nullptr);
  ASSERT_TRUE(Load(&document, TfFile("<code>c</code>\n")));
  ft::ParagraphFormat* code = document.GetLineFormat(1).GetParagraphFormat();  // as a code editor keeps it
  ASSERT_TRUE(Load(&document, TfFile("<p/>\n")));
  EXPECT_EQ(loading->GetEmbedLatex()->formula, "x");  // as a load finishing on the IO thread would read it
  EXPECT_EQ(code->GetCodeBlock()->code, "c");
}

}  // namespace

namespace {

// Random edits, in the note and in a table cell, keep the document writable (what it writes reads back the same),
// and undoing them all brings the note back byte for byte.
TEST(RandomEdits, StayWritableAndUndoToTheStart) {
  const std::string start = TfFile(
      "<p heading=\"1\"><r>Title</r></p>\n<p><r bold=\"1\">bold</r><img src=\"a.png\"/><r> text </r><tex>x</tex></p>\n"
      "<code>int a;</code>\n<p type=\"list\" level=\"1\"><r>item</r></p>\n<table>\n<row>\n<cell>\n<p><r>c</r></p>\n"
      "</cell>\n</row>\n</table>\n<p type=\"quote\"><r>end</r></p>\n");
  doc::TextDocument document;
  undo::TextHistory history(&document);
  ASSERT_TRUE(Load(&document, start));
  doc::TextCursor inDocument(&document);
  doc::TextCursor inCell(document.GetLineFormat(5).GetParagraphFormat()->GetTable()->Cell(0, 0));
  // Fixed seed 11 makes the 300 edits the same on every run. About three in four use the note
  // cursor and one in four the cell cursor.
  std::mt19937 random(11);
  const std::u16string pieces[] = {u"a", u"bc", u"\n", u"x\ny", u"\U0001F600", u" "};
  for (int i = 0; i < 300; ++i) {
    doc::TextCursor& cursor = random() % 4 ? inDocument : inCell;
    const int length = cursor.GetDocument()->Length();
    // Half the time the caret jumps to a random position in 0..length, otherwise typing goes on. A
    // third of the time the moving end alone goes too, making a selection.
    if (random() % 2) cursor.SetPosition(int(random() % (length + 1)), true);  // else typing goes on
    if (random() % 3 == 0) cursor.SetPosition(int(random() % (length + 1)), false);
    switch (random() % 10) {
      case 0: cursor.InsertText(pieces[random() % std::size(pieces)]); break;
      case 1: cursor.Delete(1 + int(random() % 4)); break;
      case 2: cursor.DeleteSelection(); break;
      case 3: cursor.InsertNewLine(); break;
      case 4: cursor.SetSelectionFormat(ft::TextInlineFormat::TextFormatBold); break;
      case 5: cursor.SetHeading(int(random() % 3)); break;
      case 6: cursor.SetListItem(int(random() % 2)); break;
      case 7: cursor.InsertCodeBlock(); break;
      case 8: cursor.InsertImage("b.png", 3, 4); break;
      default: cursor.DeleteSelectionFormat(); break;
    }
    // After each edit, the written XML must load into a fresh document and write back identically.
    const std::string written = Xml(document);
    doc::TextDocument again;
    ASSERT_TRUE(Load(&again, written)) << "after edit " << i;
    ASSERT_EQ(Xml(again), written) << "after edit " << i;
  }
  // Undoing until the history is empty must restore the loaded bytes, cell edits included.
  while (history.Undo()) {
  }
  EXPECT_EQ(Xml(document), start);
}

}  // namespace
