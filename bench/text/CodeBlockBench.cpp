// Long code blocks cost what their lines in view cost:
//   - a note holding one code block of 4,000 lines, opened until its first screen is painted (the block at its
//     height included), against the same lines as paragraphs;
//   - a key typed into that block through to its repaint (p50), against a key typed into the paragraphs;
//   - a note with a code block of 100,000 lines opened until its first screen is painted, against the same note
//     without the block.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "NoteFixture.h"
#include "support/BenchReport.h"
#include "text/TextEditFixture.h"
#include "ui/UiTestSupport.h"

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 700;
constexpr int kRounds = 7;
constexpr int kPresses = 200;
constexpr int kRun = 20;

// Line `i` of the code: about 59 bytes, as in a source file.
std::string CodeLine(int i) {
  const std::string n = std::to_string(i);
  return "    result_" + n + " = compute(values[" + n + "], offset + " + n + ") * factor;";
}

std::string CodeBlock(int lines) {
  std::string code;
  for (int i = 1; i <= lines; ++i) code += CodeLine(i) + (i < lines ? "\n" : "");
  return "<code>" + code + "</code>\n";
}

std::string Paragraphs(int lines) {
  std::string blocks;
  for (int i = 1; i <= lines; ++i) blocks += "<p><r>" + CodeLine(i) + "</r></p>\n";
  return blocks;
}

constexpr char kTitle[] = "<p heading=\"1\"><r>Notes on the computation</r></p>\n";

// The work a paint defers (a block's height, the scroll range), done and painted.
void Settle(texttest::EditorWindow& w) {
  QElapsedTimer t;
  t.start();
  while (t.nsecsElapsed() < 2'000'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    uitest::Drain();
  }
  w.window->PaintInvalidated();
}

// Opens `xml` in the window until its first screen is painted, a code block's height included.
void Open(texttest::EditorWindow& w, const std::string& xml) {
  w.editor->SetTFXml(xml);
  w.window->ArrangeNow();
  w.window->PaintInvalidated();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  uitest::Drain();
  w.window->ArrangeNow();
  w.window->PaintInvalidated();
}

bool CompareOpen(const std::string& name, const std::string& ours, const std::string& baseline, double target) {
  std::unique_ptr<texttest::EditorWindow> a, b;
  const auto [oursSeconds, baselineSeconds] = bench::MedianSecondsInTurns(
      kRounds, [&] { Open(*a, ours); }, [&] { Open(*b, baseline); },
      [&] {
        a.reset();
        b.reset();
        a = std::make_unique<texttest::EditorWindow>(kWidth, kHeight);
        b = std::make_unique<texttest::EditorWindow>(kWidth, kHeight);
      });
  return bench::Report(name, oursSeconds * 1000, baselineSeconds * 1000, "ms", target);
}

double KeyToPixels(texttest::EditorWindow& w) {
  QElapsedTimer timer;
  timer.start();
  uitest::Key(w.host, Qt::Key_A, Qt::NoModifier, "a");
  w.window->PaintInvalidated();
  return double(timer.nsecsElapsed()) / 1e6;
}

// A click at the middle of the window's text, twice: the second reaches a code block's editor.
void ClickMiddle(texttest::EditorWindow& w) {
  const ui::UiRect pos = w.editor->GetPos();
  for (int i = 0; i < 2; ++i) {
    uitest::Press(w.host, pos.left + 200, pos.top + pos.GetHeight() / 2);
    uitest::Release(w.host, pos.left + 200, pos.top + pos.GetHeight() / 2);
    Settle(w);
  }
}

bool CompareKeys(const std::string& code, const std::string& paragraphs) {
  texttest::EditorWindow ours(kWidth, kHeight), baseline(kWidth, kHeight);
  Open(ours, code);
  Settle(ours);
  Open(baseline, paragraphs);
  Settle(baseline);
  ClickMiddle(ours);
  ClickMiddle(baseline);
  // In turns of kRun keys: one editor at a time keeps the picture of its view, which the first key of a run
  // makes again.
  std::vector<double> oursMs, baselineMs;
  for (int i = 0; i < kPresses; i += kRun) {
    for (int k = 0; k < kRun; ++k) {
      oursMs.push_back(KeyToPixels(ours));
      Settle(ours);
    }
    for (int k = 0; k < kRun; ++k) {
      baselineMs.push_back(KeyToPixels(baseline));
      Settle(baseline);
    }
  }
  const std::string typed(kPresses, 'a');
  if (ours.editor->GetCodeBlockText(2).find(typed) == std::string::npos ||
      baseline.editor->GetText().find(typed) == std::string::npos) {
    std::fprintf(stderr, "the keys did not all arrive\n");
    return false;
  }
  std::sort(oursMs.begin(), oursMs.end());
  std::sort(baselineMs.begin(), baselineMs.end());
  return bench::Report("key to pixels in a 4,000-line code block p50 vs the lines as paragraphs",
                       oursMs[oursMs.size() / 2], baselineMs[baselineMs.size() / 2], "ms", 1.5);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const auto note = [](const std::string& blocks) { return texttest::Note(kTitle + blocks); };
  const std::string code = note(CodeBlock(4000)), paragraphs = note(Paragraphs(4000));
  bool ok = CompareOpen("open a note with a 4,000-line code block to first paint vs the lines as paragraphs", code,
                        paragraphs, 1.5);
  ok &= CompareKeys(code, paragraphs);
  // The 1 MB note of the other note benchmarks, the block after its first lines (on the first screen).
  const std::string without = benchnote::MakeNote(1 << 20);
  const size_t at = without.find("<p", without.find("<p") + 1);
  ok &= CompareOpen("open a note with a 100,000-line code block to first paint vs the note without it",
                    without.substr(0, at) + CodeBlock(100000) + without.substr(at), without, 3);
  return ok ? 0 : 1;
}
