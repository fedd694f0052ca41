// The rich-text editor against Qt's own QTextEdit on the same notes:
//   - opening a 1 MB note (reading the file, loading it into a new editor, painting its first screen) against
//     QTextEdit::setHtml of the note's HTML painted once;
//   - repainting the open 1 MB note against repainting a one-line note;
//   - the heap that 20 notes of 100 KB opened in tabs of one window take against 20 QTextEdits holding the same
//     notes in the tabs of a QTabWidget (each side in a process of its own, so that neither inherits the other's
//     caches).
//   bench_note_editor                      - runs the comparisons
//   bench_note_editor --memory ours|qt <n> - one side of the memory comparison (what the comparison starts)
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QTabWidget>
#include <QTextEdit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/FileUtil.h"
#include "common/KeyNames.h"
#include "NoteFixture.h"
#include "support/BenchReport.h"
#include "gui/TabStrip.h"
#include "text/TextEdit.h"
#include "thread/UiDispatcher.h"
#include "ui/Box.h"
#include "ui/GlobalManager.h"
#include "ui/Window.h"

namespace {

using benchnote::HeapInUse;
using benchnote::kHeight;
using benchnote::kWidth;
using benchnote::MakeNote;

constexpr int kRuns = 7;
constexpr int kRepaints = 100;
constexpr int kNotes = 20;

// Paints the whole editor of an open note again, as uncovering the window does; a repaint that skipped it would
// end the run.
void Repaint(benchnote::OpenNote& note) {
  note.editor->Invalidate();
  const ui::UiRect pos = note.editor->GetPos();
  for (const ui::UiRect& r : note.window->PaintInvalidated())
    if (r.left <= pos.left && r.top <= pos.top && r.right >= pos.right && r.bottom >= pos.bottom) return;
  std::fprintf(stderr, "the editor was not repainted\n");
  std::exit(1);
}

// The same note in Qt's editor, shown and painted once.
struct QtNote {
  explicit QtNote(const QString& html) {
    edit = std::make_unique<QTextEdit>();
    edit->resize(kWidth, kHeight);
    edit->setHtml(html);
    edit->show();
    edit->repaint();
  }
  std::unique_ptr<QTextEdit> edit;
};

void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Opens notes the way the program does: each in a tab of its own in one window, the newest tab shown and its
// first screen painted.
class NoteTabs {
 public:
  NoteTabs() {
    auto* root = new ui::VBox;
    root->SetBkColor(std::string("#FFFFFFFF"));
    strip_ = new gui::TabStrip;
    root->Add(strip_);
    window_ = new ui::Window;
    window_->Create(nullptr, std::string("notes"), ui::kWindowStyleTopLevel, 0, {}, false,
                    ui::UiRect(0, 0, kWidth, kHeight));
    window_->AttachRoot(root);
    window_->ShowWindow(true, false);
    Paint();
  }
  ~NoteTabs() {
    window_->DestroyNow();
    QCoreApplication::processEvents();
  }
  gui::Tab* Open(const std::string& xml) {
    gui::Tab* tab = strip_->CreateNewTab("note");
    auto* editor = new text::TextEdit(nullptr);
    editor->EnableScrollBar(true, false);
    editor->SetBkColor("#FFFFFFFF");
    tab->SetContent(editor);
    editor->SetTFXml(xml);
    strip_->SelectTab(tab);
    Paint();
    return tab;
  }
  void Close(gui::Tab* tab) {
    strip_->CloseTab(tab);
    Paint();
  }

 private:
  void Paint() {
    window_->NeedLayout();
    window_->ArrangeNow();
    window_->PaintInvalidated();
  }
  ui::Window* window_;
  gui::TabStrip* strip_;
};

// The same with Qt's editor: QTextEdits in the tabs of one shown QTabWidget.
class QtTabs {
 public:
  QtTabs() {
    tabs_.resize(kWidth, kHeight);
    tabs_.show();
    tabs_.repaint();
  }
  QWidget* Open(const QString& html) {
    auto* edit = new QTextEdit;
    edit->setHtml(html);
    tabs_.setCurrentIndex(tabs_.addTab(edit, "note"));
    tabs_.repaint();
    return edit;
  }
  void Close(QWidget* edit) {
    tabs_.removeTab(tabs_.indexOf(edit));
    delete edit;
    tabs_.repaint();
  }

 private:
  QTabWidget tabs_;
};

// One side of the memory comparison: the heap that `kNotes` notes opened in tabs of a shown window add, after one
// opened and closed to warm up. The window's own pixels are there before and after, on both sides.
int MeasureMemory(const char* side, const std::string& noteFile) {
  const std::string xml = GetFileContent(noteFile);
  size_t before = 0, after = 0;
  if (std::strcmp(side, "ours") == 0) {
    NoteTabs tabs;
    tabs.Close(tabs.Open(xml));
    Settle();
    before = HeapInUse();
    for (int i = 0; i < kNotes; ++i) tabs.Open(xml);
    Settle();
    after = HeapInUse();
  } else {
    QString html;
    {
      benchnote::OpenNote converter(xml);
      html = QString::fromStdString(converter.editor->GetHtml());
    }
    QtTabs tabs;
    tabs.Close(tabs.Open(html));
    Settle();
    before = HeapInUse();
    for (int i = 0; i < kNotes; ++i) tabs.Open(html);
    Settle();
    after = HeapInUse();
  }
  std::printf("%zu\n", after - before);
  return 0;
}

double MemoryOf(const char* side, const std::string& noteFile) {
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {"--memory", side, QString::fromStdString(noteFile)});
  if (!child.waitForFinished(300000) || child.exitCode() != 0) {
    std::fprintf(stderr, "memory side %s failed: %s\n", side, child.readAllStandardError().constData());
    return -1;
  }
  return child.readAllStandardOutput().trimmed().toDouble();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  thread::UiDispatcher::Attach();
  InitKeyNames();
  ui::GlobalManager::Startup(QUORVEL_SOURCE_DIR "/resources/", "themes/default", "lang/en_US");
  if (argc == 4 && std::strcmp(argv[1], "--memory") == 0) return MeasureMemory(argv[2], argv[3]);

  const std::string bigFile = "note-1mb.jotlet", smallFile = "note-100kb.jotlet";
  if (!WriteFileAtomic(bigFile, MakeNote(1 << 20)) || !WriteFileAtomic(smallFile, MakeNote(100 << 10))) return 1;
  QString bigHtml;
  {
    benchnote::OpenNote converter(GetFileContent(bigFile));
    bigHtml = QString::fromStdString(converter.editor->GetHtml());
  }
  bool ok = true;

  const auto [open, setHtml] = bench::BestSecondsInTurns(
      kRuns, [&] { benchnote::OpenNote note(GetFileContent(bigFile)); }, [&] { QtNote note(bigHtml); });
  ok &= bench::Report("open a 1 MB note to its first paint", open * 1e3, setHtml * 1e3, "ms", 1.5);

  {
    benchnote::OpenNote big(GetFileContent(bigFile));
    benchnote::OpenNote small(benchnote::OneLineNote());
    const auto [bigPaint, smallPaint] = bench::BestSecondsInTurns(
        kRuns, [&] { for (int i = 0; i < kRepaints; ++i) Repaint(big); },
        [&] { for (int i = 0; i < kRepaints; ++i) Repaint(small); });
    ok &= bench::Report("repaint the open 1 MB note", bigPaint * 1e3 / kRepaints, smallPaint * 1e3 / kRepaints, "ms",
                        2);
  }

  const double ours = MemoryOf("ours", smallFile), qt = MemoryOf("qt", smallFile);
  ok &= ours >= 0 && qt > 0;
  ok &= bench::Report("heap of 20 open 100 KB notes", ours / (1 << 20), qt / (1 << 20), "MB", 1.5);
  return ok ? 0 : 1;
}
