#pragma once
// Tree views for the tree tests: mouse events that log what reaches them, and a note tree of folders with
// notes in a toolkit window.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/NoteTree.h"
#include "gui/TreeFonts.h"
#include "ui/EventArgs.h"

namespace treetest {

// Puts the icon font where the rows load it from, under the working folder, before any test paints.
struct IconFontEnvironment : ::testing::Environment {
  void SetUp() override {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(QUORVEL_SOURCE_DIR) / gui::kTreeIconFontPath;
    ASSERT_TRUE(fs::exists(source)) << source << " is missing: run scripts/setup.sh";
    const fs::path target = fs::current_path() / gui::kTreeIconFontPath;
    fs::create_directories(target.parent_path());
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  }
};

// Logs "<name> x,y b<button>" and then runs `also`.
struct LoggingEvent : ui::IMouseEvent {
  LoggingEvent(std::vector<std::string>* log, std::string name, std::function<void()> also = {})
      : log(log), name(std::move(name)), also(std::move(also)) {}
  void Execute(ui::MouseEvent e) override {
    log->push_back(name + " " + std::to_string(e.x) + "," + std::to_string(e.y) + " b" + std::to_string(e.button));
    if (also) also();
  }
  std::vector<std::string>* log;
  std::string name;
  std::function<void()> also;
};

// Nodes and events made for a tree and released after it (the view owns only its root).
struct TreeParts {
  std::vector<std::unique_ptr<gui::NoteTreeNode>> nodes;
  std::vector<std::unique_ptr<LoggingEvent>> events;
  std::vector<std::string> log;

  gui::NoteTreeNode* Node(gui::VirtualTreeNode* parent, const std::string& name, const std::string& tag = "") {
    nodes.push_back(std::make_unique<gui::NoteTreeNode>(name, parent->GetView(), 30));
    gui::NoteTreeNode* node = nodes.back().get();
    node->SetTagId(tag.empty() ? name : tag);
    parent->AddNode(node);
    return node;
  }
  LoggingEvent* Event(const std::string& name, std::function<void()> also = {}) {
    events.push_back(std::make_unique<LoggingEvent>(&log, name, std::move(also)));
    return events.back().get();
  }
  // `folders` folders of `notes` notes each; every folder folds and unfolds on a press.
  void Fill(gui::VirtualTreeView* view, int folders, int notes) {
    for (int f = 0; f < folders; ++f) {
      gui::NoteTreeNode* folder = Node(view->GetTreeRoot(), "Folder " + std::to_string(f));
      folder->SetIcon(0xf07b);  // folder glyph
      folder->AddClickAction(Event("toggle", [folder] { folder->ToggleFold(); }));
      for (int n = 0; n < notes; ++n) {
        gui::NoteTreeNode* note = Node(folder, "Note " + std::to_string(f) + "." + std::to_string(n));
        note->SetIcon(0xf15c);  // file glyph
        note->AddActionButton(0xf1f8, Event("trash"));
        note->AddActionButton(0xf040, Event("rename"));
      }
    }
  }
};

}  // namespace treetest
