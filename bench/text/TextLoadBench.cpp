// A note of 200,000 paragraphs loaded into the editor until its first screen is painted, against QTextEdit
// given the same text as plain text and rendered once.
#include <QApplication>
#include <QImage>
#include <QTextEdit>
#include <string>

#include "support/BenchReport.h"
#include "text/TextEditFixture.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  constexpr int kParagraphs = 200000;
  std::string note, plain;
  for (int i = 1; i <= kParagraphs; ++i) {
    const std::string line = "Paragraph " + std::to_string(i) + " of a long note, with a few words in it";
    note += "<p><r>" + line + "</r></p>\n";
    // A newline goes between lines but not after the last one, so QTextEdit gets exactly 200,000
    // blocks and no extra empty one.
    plain += line + (i < kParagraphs ? "\n" : "");
  }
  // The paragraph elements are wrapped into a complete note by texttest::Note.
  note = texttest::Note(note);
  const QString plainText = QString::fromStdString(plain);

  // One image is shared by every baseline render, so no allocation is timed.
  QImage baselineShot(800, 600, QImage::Format_ARGB32_Premultiplied);
  size_t painted = 0;
  bool loaded = true;
  const auto [ours, baseline] = bench::BestSecondsInTurns(
      5,
      [&] {
        texttest::EditorWindow window(800, 600);
        window.editor->SetTFXml(note);
        window.window->ArrangeNow();
        // Adds up what PaintInvalidated returns over all runs. A total of 0 means nothing was ever
        // drawn.
        painted += window.window->PaintInvalidated().size();
        loaded = loaded && window.editor->GetLoadStatus() == text::TextEdit::kLoaded;
      },
      [&] {
        QTextEdit edit;
        edit.resize(800, 600);
        edit.setPlainText(plainText);
        edit.render(&baselineShot);
      });
  // No ratio is reported when nothing was painted or a load did not reach kLoaded. Exit code 2
  // tells this apart from a failed comparison.
  if (painted == 0 || !loaded) return 2;
  return bench::Report("text_load_200k_paragraphs", ours * 1000, baseline * 1000, "ms", 1.5) ? 0 : 1;
}
