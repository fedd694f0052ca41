// A note tree of 10,000 notes against one that holds only the rows on screen, in the same window: repainting
// the visible rows, and moving the mouse across them (finding the row under the pointer). Painting and
// hit-testing look only at the rows in view, so the long list should cost what the short one does.
#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/NoteTree.h"
#include "gui/TreeFonts.h"
#include "support/BenchReport.h"
#include "thread/NoteThread.h"
#include "ui/GlobalManager.h"
#include "ui/WinMessages.h"
#include "ui/Window.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 300;  // ten rows of 30
constexpr int kRuns = 15;
constexpr int kPaints = 200;
constexpr int kMoves = 5000;

// A note tree of `notes` notes under the root ("Note <first>", "Note <first + 1>", ...) in its own window,
// scrolled `scroll` pixels down.
struct TreeWindow {
  TreeWindow(int notes, int first, int scroll) {
    tree = new gui::NoteTreeView("All notes");
    for (int i = 0; i < notes; ++i) {
      nodes.push_back(std::make_unique<gui::NoteTreeNode>("Note " + std::to_string(first + i), tree, 30));
      nodes.back()->SetIcon(0xf15c);
      nodes.back()->AddActionButton(0xf1f8, nullptr);
      tree->GetTreeRoot()->AddNode(nodes.back().get());
    }
    window = new ui::Window;
    window->Create(nullptr, std::string("tree"), ui::kWindowStyleTopLevel, 0, {}, false,
                   ui::UiRect(0, 0, kWidth, kHeight));
    window->AttachRoot(tree);
    window->ShowWindow(true, false);
    window->ArrangeNow();
    window->PaintInvalidated();
    tree->SetScrollPosY(scroll);
    window->PaintInvalidated();
  }
  ~TreeWindow() {
    window->DestroyNow();
    QCoreApplication::processEvents();
  }
  void Repaint() {
    for (int i = 0; i < kPaints; ++i) {
      tree->Invalidate();
      window->PaintInvalidated();
    }
  }
  // Down and up across the rows on screen, a row boundary every few pixels.
  void MoveAcross() {
    for (int i = 0; i < kMoves; ++i) {
      const int y = 5 + (i * 7) % (kHeight - 10);
      window->SendMessageW(ui::WM_MOUSEMOVE, 0, ui::MakeLParam(100, y));
    }
  }

  std::vector<std::unique_ptr<gui::NoteTreeNode>> nodes;
  gui::NoteTreeView* tree = nullptr;
  ui::Window* window = nullptr;
};

void InstallIconFont() {
  namespace fs = std::filesystem;
  const fs::path target = fs::current_path() / gui::kTreeIconFontPath;
  fs::create_directories(target.parent_path());
  fs::copy_file(fs::path(QUORVEL_SOURCE_DIR) / gui::kTreeIconFontPath, target, fs::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  thread::UiLoop::Attach();
  ui::GlobalManager::Startup("resources/", "themes/default", "lang/zh_CN");
  InstallIconFont();
  bool ok = true;
  {
    // Both paint the same eleven rows, "Note 4999" to "Note 5009", the first half scrolled out: rows 5000..5010
    // of the long tree, 1..11 of the short one.
    TreeWindow longTree(10000, 0, 5000 * 30 + 15);
    TreeWindow shortTree(11, 4999, 30 + 15);
    const auto [ours, baseline] =
        bench::BestSecondsInTurns(kRuns, [&] { longTree.Repaint(); }, [&] { shortTree.Repaint(); });
    ok &= bench::Report("repainting the rows in view of a 10,000-note tree", ours / kPaints * 1e6,
                        baseline / kPaints * 1e6, "us", 1.2);

    const auto [oursMove, baselineMove] =
        bench::BestSecondsInTurns(kRuns, [&] { longTree.MoveAcross(); }, [&] { shortTree.MoveAcross(); });
    ok &= bench::Report("finding the row under the mouse in a 10,000-note tree", oursMove / kMoves * 1e6,
                        baselineMove / kMoves * 1e6, "us", 1.2);
  }
  ui::GlobalManager::Shutdown();
  thread::UiLoop::Detach();
  return ok ? 0 : 1;
}
