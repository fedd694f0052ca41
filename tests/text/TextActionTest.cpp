// The formatting actions on an editor in a real window: each action with no cursor, with a caret and with a
// selection; what changes is one undo step that brings back the identical note, and redo brings the change
// back. The colour actions ask the editor's colour chooser, which may close the window while it runs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "text/TextAction.h"
#include "text/TextEditFixture.h"

namespace {

using texttest::EditorWindow;
using texttest::Note;

// A heading gives the highlighter formats of its own to set again, which must not hide a change.
const std::string kStart =
    Note("<p><r>Hello </r><r bold=\"1\">world</r></p>\n<p heading=\"2\"><r>second line</r></p>\n");
const QColor kChosen(0x12, 0x34, 0x56);

enum class Where { kNoCursor, kCaret, kSelection };

// A cursor in the editor: none, a caret after "Hel", or "world" selected.
void PlaceCursor(EditorWindow& w, Where where) {
  if (where == Where::kNoCursor) return;
  w.Click(w.PointOf(3));
  doc::TextCursor* cursor = w.editor->GetTextControl()->GetCursors().at(0);
  cursor->SetPosition(where == Where::kCaret ? 3 : 6, true);
  if (where == Where::kSelection) cursor->SetPosition(11, false);
}

struct ActionCase {
  const char* name;
  std::function<std::unique_ptr<text::ITextAction>()> make;
  const char* atCaret;      // what the note then holds; null: nothing changes
  const char* atSelection;  // the same with "world" selected
};

template <class A>
std::unique_ptr<text::ITextAction> Make() {
  return std::make_unique<A>();
}

const ActionCase kActions[] = {
    // Bold switches off when the whole selection is bold already.
    {"bold", Make<text::TextActionBold>, nullptr, "<p><r>Hello world</r></p>"},
    {"italic", Make<text::TextActionItalic>, nullptr, "<r bold=\"1\" italic=\"1\">world</r>"},
    {"underline", Make<text::TextActionUnderline>, nullptr, "<r bold=\"1\" underline=\"1\">world</r>"},
    {"delete format", Make<text::TextActionDeleteFormat>, nullptr, "<p><r>Hello world</r></p>"},
    {"font colour", Make<text::TextActionFontColor>, nullptr, "<r bold=\"1\" color=\"#FF123456\">world</r>"},
    {"background colour", Make<text::TextActionFontBackgroundColor>, nullptr,
     "<r bold=\"1\" background_color=\"#FF123456\">world</r>"},
    {"formula", Make<text::TextActionInsertLatex>, nullptr, "<p><r>Hello </r><tex>world</tex></p>"},
    {"code block", Make<text::TextActionInsertCode>, "<p><r>Hello </r><r bold=\"1\">world</r></p>\n<code",
     "<p><r>Hello </r><r bold=\"1\">world</r></p>\n<code"},
    {"table", Make<text::TextActionInsertTable>, "world</r></p>\n<table>", "world</r></p>\n<table>"},
    {"list item", Make<text::TextActionListItem>, "<p type=\"list\" level=\"1\"><r>Hello </r>",
     "<p type=\"list\" level=\"1\"><r>Hello </r>"},
};

TEST(TextActions, EachChangeIsOneUndoStepBackToTheSameNote) {
  for (const ActionCase& action : kActions) {
    for (Where where : {Where::kNoCursor, Where::kCaret, Where::kSelection}) {
      SCOPED_TRACE(std::string(action.name) + " at " + std::to_string(int(where)));
      EditorWindow w;
      text::TextEdit* e = w.editor;
      e->SetColorChooser([](const QColor&, const QString&) { return kChosen; });
      e->SetTFXml(kStart);
      PlaceCursor(w, where);
      const char* expected =
          where == Where::kNoCursor ? nullptr : where == Where::kCaret ? action.atCaret : action.atSelection;

      action.make()->Execute(e);
      const std::string changed = e->GetTFXml();
      undo::TextHistory* history = e->GetTextHistory();
      if (!expected) {
        EXPECT_EQ(changed, kStart);
        EXPECT_FALSE(history->CanUndo());
        EXPECT_EQ(e->GetChangeDelta(), 0);
        continue;
      }
      EXPECT_NE(changed.find(expected), std::string::npos) << changed;
      EXPECT_EQ(e->GetChangeDelta(), 1) << "one change";
      ASSERT_TRUE(history->Undo());
      EXPECT_EQ(e->GetTFXml(), kStart);
      EXPECT_FALSE(history->CanUndo()) << "the change was one step";
      ASSERT_TRUE(history->Redo());
      EXPECT_EQ(e->GetTFXml(), changed);
    }
  }
}

TEST(TextActions, WithoutAnEditorNothingHappens) {
  for (const ActionCase& action : kActions) action.make()->Execute(nullptr);
}

TEST(TextActions, TheTableHasThreeRowsOfFourCellsAndTheListItemSwitchesBack) {
  EditorWindow w;
  text::TextEdit* e = w.editor;
  e->SetTFXml(kStart);
  PlaceCursor(w, Where::kCaret);
  text::TextActionListItem list;
  list.Execute(e);
  EXPECT_NE(e->GetTFXml().find("<p type=\"list\""), std::string::npos);
  list.Execute(e);
  EXPECT_EQ(e->GetTFXml(), kStart) << "a line in a list leaves it";

  text::TextActionInsertTable().Execute(e);
  const std::string xml = e->GetTFXml();
  const auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = xml.find(what); at != std::string::npos; at = xml.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<row>"), 3);
  EXPECT_EQ(count("<cell>"), 12);
}

TEST(TextActions, TheColourChooserIsAskedOnceAndACancelChangesNothing) {
  EditorWindow w;
  text::TextEdit* e = w.editor;
  e->SetTFXml(kStart);
  PlaceCursor(w, Where::kSelection);
  int asked = 0;
  e->SetColorChooser([&](const QColor& initial, const QString& title) {
    ++asked;
    EXPECT_EQ(initial.rgba(), 0xFF202124u);
    EXPECT_EQ(title, "Font Color");
    return QColor();
  });
  text::TextActionFontColor().Execute(e);
  text::TextActionFontBackgroundColor().Execute(e);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(e->GetTFXml(), kStart);
  EXPECT_FALSE(e->GetTextHistory()->CanUndo());
}

// While the colour dialog runs its loop, a script may close the editor's window: the action then stops.
TEST(TextActions, AColourActionWhoseEditorEndsWhileChoosingStops) {
  for (bool background : {false, true}) {
    auto w = std::make_unique<EditorWindow>();
    w->editor->SetTFXml(kStart);
    PlaceCursor(*w, Where::kSelection);
    std::weak_ptr<text::TextEdit*> alive = w->editor->Lifetime();
    w->editor->SetColorChooser([&](const QColor&, const QString&) {
      w.reset();
      return kChosen;
    });
    if (background) {
      text::TextActionFontBackgroundColor().Execute(w->editor);
    } else {
      text::TextActionFontColor().Execute(w->editor);
    }
    EXPECT_TRUE(alive.expired());
  }
}

}  // namespace
