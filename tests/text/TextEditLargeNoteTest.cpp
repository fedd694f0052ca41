// Notes that once hung the editor or froze its window, or lost their tail: each opens, as a document when it fits
// (element sizes clamped to what a screen shows) or read-only as plain text when it is too large or no text,
// nothing lost either way.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "common/Log.h"
#include "doc/DocumentLimits.h"
#include "support/TestSupport.h"
#include "text/TextEditFixture.h"

namespace {

using texttest::EditorWindow;
using texttest::Note;

std::string Repeat(const std::string& part, int times) {
  std::string out;
  out.reserve(part.size() * size_t(times));
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

struct HostileNote {
  const char* name;
  std::function<std::string()> xml;
  text::TextEdit::LoadStatus status;
};

const HostileNote kHostileNotes[] = {
    {"huge images in one line",
     [] { return Note("<p>" + Repeat("<img src=\"a.png\" width=\"100000\" height=\"100000\"/>", 57) + "</p>\n"); },
     text::TextEdit::kLoaded},
    {"tall code blocks", [] { return Note(Repeat("<code height=\"100000\">x</code>\n", 400)); },
     text::TextEdit::kLoaded},
    {"tables of tall code blocks",
     [] {
       return Note(Repeat("<table><row>" + Repeat("<cell><code height=\"100000\">x</code></cell>", 4) +
                              "</row></table>\n",
                          100));
     },
     text::TextEdit::kLoaded},
    {"too many lines", [] { return Note(Repeat("<p/>\n", int(doc::kMaxDocumentLines) + 1)); },
     text::TextEdit::kTooLargeReadOnly},
    {"one line too long",
     [] { return Note("<p><r>" + std::string(size_t(doc::kMaxLineLength) + 1, 'x') + "</r></p>\n"); },
     text::TextEdit::kTooLargeReadOnly},
    {"too tall in huge fonts", [] { return Note(Repeat("<p><r font_size=\"1000\">x</r></p>\n", 20000)); },
     text::TextEdit::kTooLargeReadOnly},
    {"refused and too large", [] { return "not a note\n" + Repeat("a line of text\n", 300000); },
     text::TextEdit::kTooLargeReadOnly},
    {"refused", [] { return std::string("<tf version=\"1\"><p><r>unclosed"); }, text::TextEdit::kRefusedAsText},
    {"a NUL byte in a note",
     [] { return Note("<p><r>before</r></p>\n") + std::string(1, '\0') + Repeat("after the NUL\n", 70000); },
     text::TextEdit::kNotTextReadOnly},
    {"bytes that are not UTF-8", [] { return Note("<p><r>caf\xE9 \xFF\xFE</r></p>\n"); },
     text::TextEdit::kNotTextReadOnly},
};

void PrintTo(const HostileNote& c, std::ostream* os) { *os << c.name; }

class TextEditHostileNote : public ::testing::TestWithParam<HostileNote> {};

TEST_P(TextEditHostileNote, OpensAndLosesNothing) {
  EditorWindow w(400, 300);
  text::TextEdit* e = w.editor;
  const std::string xml = GetParam().xml();
  e->SetTFXml(xml);
  w.Settle();
  EXPECT_EQ(e->GetLoadStatus(), GetParam().status);
  EXPECT_EQ(e->GetChangeDelta(), 0);
  ui::ScrollBar* bar = e->GetVerticalScrollBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_GT(bar->GetScrollRange(), 0);
  EXPECT_LT(bar->GetScrollRange(), int64_t(doc::kPageHeight));
  switch (GetParam().status) {
    case text::TextEdit::kLoaded:
      EXPECT_LE(e->GetTextDocument()->GetHeight(), doc::kMaxDocumentHeight);
      // Declared sizes are kept, only shown smaller (a painted code block takes its code's height).
      EXPECT_NE(e->GetTFXml().find("=\"100000\""), std::string::npos);
      break;
    case text::TextEdit::kRefusedAsText:
      EXPECT_FALSE(e->IsReadOnlyText());
      EXPECT_TRUE(e->GetText() == xml);
      break;
    case text::TextEdit::kTooLargeReadOnly:
    case text::TextEdit::kNotTextReadOnly:
      EXPECT_TRUE(e->IsReadOnlyText());
      EXPECT_TRUE(e->GetTFXml() == xml) << "the note comes back exactly as it was";
      EXPECT_TRUE(e->GetText() == xml);
      break;
  }
  // Scrolled to the end, it paints what is there.
  bar->SetScrollPos(bar->GetScrollRange());
  e->Invalidate();
  w.Settle();
}

INSTANTIATE_TEST_SUITE_P(Notes, TextEditHostileNote, ::testing::ValuesIn(kHostileNotes), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// Shown read-only: keys and clicks change nothing, scripts' changes to the document behind count nothing, and
// the next note that fits is a document again.
TEST(TextEditReadOnlyText, TakesNoEditsAndNeverCountsAChange) {
  EditorWindow w(400, 300);
  text::TextEdit* e = w.editor;
  std::vector<std::string> log;
  texttest::CountingEvent change;
  change.log = &log;
  change.name = "change";
  e->AddContentChangeAction(&change);
  const std::string xml = Note(Repeat("<p/>\n", int(doc::kMaxDocumentLines) + 1));
  e->SetTFXml(xml);
  w.Settle();
  ASSERT_TRUE(e->IsReadOnlyText());
  w.Click(QPoint(50, 100));
  w.Type("typed");
  w.KeyPress(Qt::Key_Backspace);
  EXPECT_TRUE(e->GetTFXml() == xml);
  EXPECT_EQ(e->GetSelectedText(), "");
  EXPECT_EQ(e->GetChangeDelta(), 0);
  EXPECT_TRUE(log.empty());
  // The read-only view paints its notice and rows.
  const QImage shot = w.window->GetBackBuffer();
  EXPECT_FALSE(shot.isNull());

  e->SetTFXml(Note("<p><r>small</r></p>\n"));
  w.Settle();
  EXPECT_FALSE(e->IsReadOnlyText());
  EXPECT_EQ(e->GetLoadStatus(), text::TextEdit::kLoaded);
  EXPECT_EQ(e->GetText(), "small");
}

// A long note goes in by steps: its first lines at once (the first screen paints), the rest between events, with
// no change counted and no action run; whatever reads or edits the whole note meanwhile gets all of it.
TEST(TextEditLongNote, LoadsInStepsAndIsReadWhole) {
  EditorWindow w(400, 300);
  text::TextEdit* e = w.editor;
  std::vector<std::string> log;
  texttest::CountingEvent change;
  change.log = &log;
  change.name = "change";
  e->AddContentChangeAction(&change);
  const std::string note = Note(texttest::Lines(12000));
  e->SetTFXml(note);
  ASSERT_TRUE(e->IsLoading());
  w.window->ArrangeNow();
  EXPECT_FALSE(w.window->PaintInvalidated().empty());
  EXPECT_TRUE(e->GetTFXml() == note) << "reading finishes the load";
  EXPECT_FALSE(e->IsLoading());

  e->SetTFXml(note);
  ASSERT_TRUE(e->IsLoading());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (e->IsLoading() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  EXPECT_FALSE(e->IsLoading());
  EXPECT_EQ(e->GetChangeDelta(), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(e->GetTFXml() == note);
  // A click while a note loads puts all of it in first; typing then edits the whole note.
  e->SetTFXml(note);
  ASSERT_TRUE(e->IsLoading());
  w.Click(QPoint(30, 12));
  EXPECT_FALSE(e->IsLoading());
  w.Type("!");
  EXPECT_EQ(e->GetChangeDelta(), 1);
  const std::string text = e->GetText();
  EXPECT_NE(text.find("Line 12000"), std::string::npos);
  EXPECT_NE(text.find('!'), std::string::npos);
}

TEST(TextEditReadOnlyText, ARefusedNoteIsNotWrittenIntoTheLog) {
  const std::string logPath = "large-note.log";
  std::remove(logPath.c_str());
  qlog::Init(logPath);
  EditorWindow w;
  const std::string secret = "a-word-deep-inside-the-note";
  w.editor->SetTFXml("<tf version=\"1\"><p><r>" + std::string(300, 'x') + secret + "</r></p>");
  EXPECT_EQ(w.editor->GetLoadStatus(), text::TextEdit::kRefusedAsText);
  qlog::Flush();
  const std::string written = testsupport::ReadFile(logPath);
  EXPECT_NE(written.find("set tf xml failed"), std::string::npos) << written;
  EXPECT_EQ(written.find(secret), std::string::npos) << written;
}

}  // namespace
