// The program's own main window, from its shipped skin and scripts, over a real local device: the tree lists
// folders before notes, each by name, with the quick notes on top; a note opens in a tab, saves a moment after
// the last change and when its tab closes; a failed save shows in the window.
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <functional>
#include <future>

#include "MainWindowFixture.h"
#include "text/TextEdit.h"
#include "thread/NoteThread.h"
#include "ui/GlobalManager.h"
#include "ui/Label.h"
#include "ui/ListBox.h"

namespace guitest {
namespace {

TEST_F(MainWindowTest, TheTreeListsQuickNotesThenFoldersThenNotesEachByName) {
  testsupport::WriteFile(root_ + "/zeta.jotlet", kNote);
  testsupport::WriteFile(root_ + "/Alpha.jotlet", kNote);
  testsupport::WriteFile(root_ + "/b-folder/Inner.jotlet", kNote);
  testsupport::WriteFile(root_ + "/A-folder/.keep", "");
  testsupport::WriteFile(root_ + "/notes.txt", "not a note");
  testsupport::WriteFile(root_ + "/.quicknote/Quick.jotlet", kNote);
  Open();
  EXPECT_EQ(Rows(), "local,Quick notes,A-folder,b-folder,Alpha,zeta");
  ClickRow(3);  // b-folder opens
  EXPECT_EQ(Rows(), "local,Quick notes,A-folder,b-folder,Inner,Alpha,zeta");
  ClickRow(1);  // the quick notes open
  EXPECT_EQ(Rows(), "local,Quick notes,Quick,A-folder,b-folder,Inner,Alpha,zeta");
  EXPECT_FALSE(fs::exists(root_ + "/Welcome.jotlet")) << "a device with notes gets no welcome note";
}

TEST_F(MainWindowTest, AnEmptyDeviceShowsTheWelcomeNoteOpen) {
  Open();
  EXPECT_EQ(Rows(), "local,Welcome");
  ASSERT_NE(Strip(), nullptr);
  EXPECT_EQ(Strip()->GetTabCount(), 1);
  EXPECT_NE(testsupport::ReadFile(root_ + "/Welcome.jotlet").find("<p heading=\"1\">"), std::string::npos);
}

TEST_F(MainWindowTest, ANoteSavesAfterTheLastChangeAndWhenItsTabCloses) {
  testsupport::WriteFile(root_ + "/Plan.jotlet", kNote);
  Open();
  ClickRow(1);
  gui::TabStrip* strip = Strip();
  ASSERT_NE(strip, nullptr);
  ASSERT_EQ(strip->GetTabCount(), 1);
  EXPECT_EQ(testsupport::ReadFile(root_ + "/Plan.jotlet"), kNote) << "opening writes nothing";
  // Typing: a click places the caret, the characters change the note.
  auto* editor = dynamic_cast<text::TextEdit*>(window_->GetFocus());
  ASSERT_NE(editor, nullptr) << "the open note's editor has the keyboard";
  QWidget* host = window_->GetHostWidget();
  const ui::UiRect r = editor->GetPos();
  uitest::Press(host, r.left + 100, r.top + 10);
  uitest::Release(host, r.left + 100, r.top + 10);
  uitest::Key(host, Qt::Key_X, Qt::NoModifier, "x");
  EXPECT_EQ(Saves(), 0) << "a change waits for the next one";
  ASSERT_TRUE(PumpUntil([&] { return Saves() == 1; }, std::chrono::seconds(10))) << Log();
  EXPECT_NE(Run("return saves[1]").find("Plan.jotlet=<?xml"), std::string::npos) << Run("return saves[1]");
  EXPECT_NE(Run("return saves[1]").find("Planx"), std::string::npos) << Run("return saves[1]");
  // A change, then the tab closes at once (a double click on its header): it saves first.
  uitest::Key(host, Qt::Key_Y, Qt::NoModifier, "y");
  uitest::DoubleClick(host, strip->GetPos().left + 60, strip->GetPos().top + 17);
  uitest::Drain();
  EXPECT_EQ(strip->GetTabCount(), 0);
  ASSERT_EQ(Saves(), 2);
  EXPECT_NE(Run("return saves[2]").find("Planxy"), std::string::npos) << Run("return saves[2]");
  // The pause is the point: longer than the save delays (a second after the last change, three after the first),
  // so that a timer left armed would have fired.
  Pump(std::chrono::milliseconds(3500));
  EXPECT_EQ(Saves(), 2) << "a closed note's timer does not save again";
}

// A key or a click that leaves the note during a composition ends it first and acts on the input method's
// answer, however long the answer takes: the syllable it commits (as ibus-hangul does: its preedit cleared, then
// the commit) is saved with the note.
TEST_F(MainWindowTest, ANoteLeftDuringACompositionIsSavedWithWhatTheInputMethodCommits) {
  const QString syllable = QString::fromUtf8("\xED\x95\x9C");  // 한
  struct Case {
    const char* what;
    std::function<void(QWidget*)> leave;
    int tabs;  // once the key or click has acted; -1: the window has closed
  };
  const Case cases[] = {
      {"Ctrl+W", [](QWidget* host) { uitest::Key(host, Qt::Key_W, Qt::ControlModifier, "\x17"); }, 0},
      {"the close button",
       [this](QWidget* host) {
         const ui::UiRect r = window_->FindControl(std::string("tool_close_tab"))->GetPos();
         uitest::Press(host, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
         uitest::Release(host, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
       },
       0},
      {"Ctrl+N", [](QWidget* host) { uitest::Key(host, Qt::Key_N, Qt::ControlModifier, "\x0E"); }, 2},
      {"a click on another note", [this](QWidget*) { ClickRow(2); }, 2},
      {"the window's close request", [](QWidget* host) { host->close(); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    testsupport::WriteFile(root_ + "/Plan.jotlet", kNote);
    testsupport::WriteFile(root_ + "/Zoo.jotlet", kNote);
    Open();
    ClickRow(1);
    ASSERT_EQ(Strip()->GetTabCount(), 1);
    auto* editor = dynamic_cast<text::TextEdit*>(window_->GetFocus());
    ASSERT_NE(editor, nullptr);
    QWidget* host = window_->GetHostWidget();
    host->activateWindow();
    host->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(PumpUntil([&] { return QGuiApplication::focusObject() == host; }));
    const ui::UiRect r = editor->GetPos();
    uitest::Press(host, r.left + 100, r.top + 10);
    uitest::Release(host, r.left + 100, r.top + 10);
    QInputMethodEvent composing(syllable, {});
    QCoreApplication::sendEvent(host, &composing);
    c.leave(host);
    // The input method is slow to answer, as on a loaded machine: nothing acts meanwhile.
    Pump(std::chrono::milliseconds(700));
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(Strip()->GetTabCount(), 1) << "acted before the input method answered";
    EXPECT_EQ(Saves(), 0);
    auto* cleared = new QInputMethodEvent(QString(), {});
    auto* commit = new QInputMethodEvent;
    commit->setCommitString(syllable);
    QCoreApplication::postEvent(host, cleared);
    QCoreApplication::postEvent(host, commit);
    ASSERT_TRUE(PumpUntil([&] { return Saves() >= 1 && (c.tabs < 0 || Strip()->GetTabCount() == c.tabs); })) << Log();
    EXPECT_NE(Run("return saves[1]").find("Plan.jotlet="), std::string::npos) << Run("return saves[1]");
    EXPECT_NE(Run("return saves[1]").find("Plan\xED\x95\x9C"), std::string::npos) << Run("return saves[1]");
  }
}

TEST_F(MainWindowTest, AFailedSaveShowsInTheWindowAndTheNoteStaysUnsaved) {
  testsupport::WriteFile(root_ + "/Plan.jotlet", kNote);
  Open();
  ClickRow(1);
  auto* notice = dynamic_cast<ui::Label*>(window_->FindControl(std::string("notice")));
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->IsVisible());
  EXPECT_EQ(Run("local app = require('notes.app') app.saveFailed('Plan.jotlet', 'No space left on device') "
                "return tostring(app.notes['Plan.jotlet'].dirty)"),
            "true");
  EXPECT_TRUE(notice->IsVisible());
  EXPECT_NE(notice->GetUTF8Text().find("No space left on device"), std::string::npos) << notice->GetUTF8Text();
  // Ctrl+S tries again: the text is still there to be saved.
  uitest::Key(window_->GetHostWidget(), Qt::Key_S, Qt::ControlModifier, "");
  ASSERT_EQ(Saves(), 1) << Log();
  EXPECT_NE(Run("return saves[1]").find("Plan"), std::string::npos);
}

// A batch commit that failed shows in the band until one works again; a note shown read-only, a file that is no
// text, has its own notice, and typing into it saves nothing.
TEST_F(MainWindowTest, HistoryNotKeptAndAFileThatIsNoTextAreTold) {
  testsupport::WriteFile(root_ + "/Plan.jotlet", kNote);
  testsupport::WriteFile(root_ + "/Zero.jotlet", std::string(kNote) + std::string(1, '\0') + "tail");
  Open();
  ClickRow(1);
  auto* notice = dynamic_cast<ui::Label*>(window_->FindControl(std::string("notice")));
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->IsVisible());
  Run("require('notes.app').historyFailed(device:getName(), 'its index cannot be read')");
  EXPECT_TRUE(notice->IsVisible());
  EXPECT_NE(notice->GetUTF8Text().find("not being kept: its index cannot be read"), std::string::npos)
      << notice->GetUTF8Text();
  Run("require('notes.app').historyFailed(device:getName(), '')");
  EXPECT_FALSE(notice->IsVisible());

  ClickRow(2);
  EXPECT_TRUE(notice->IsVisible());
  EXPECT_NE(notice->GetUTF8Text().find("is not text"), std::string::npos) << notice->GetUTF8Text();
  EXPECT_EQ(Run("return math.tointeger(require('notes.app').notes['Zero.jotlet'].loadStatus)"), "3");
  uitest::Key(window_->GetHostWidget(), Qt::Key_X, Qt::NoModifier, "x");
  uitest::Key(window_->GetHostWidget(), Qt::Key_S, Qt::ControlModifier, "");
  EXPECT_EQ(Saves(), 0) << Log();
  EXPECT_EQ(testsupport::ReadFile(root_ + "/Zero.jotlet"), std::string(kNote) + std::string(1, '\0') + "tail");
}

// The history of a note that is saved but not yet a version says why it lists none; its window's title and words,
// and the account window's title, are in the language the locale names.
TEST_F(MainWindowTest, TheHistoryOfANoteNotYetCommittedSaysWhenVersionsAreMade) {
  struct Case {
    const char* locale;
    const char* title;
    const char* status;
    const char* accountTitle;
  } cases[] = {
      {"en_US.UTF-8", "History",
       "No versions yet: saves become versions in batches, within five minutes and when Quorvel ends.", "Account"},
      {"zh_CN.UTF-8", "历史版本", "还没有版本：保存的内容会分批记为版本（五分钟内，以及 Quorvel 退出时）。", "账户"},
  };
  // The window of a skin, when one is open.
  const auto windowOf = [](const wchar_t* skin) -> ui::Window* {
    for (ui::Window* window : ui::GlobalManager::GetWindows())
      if (window->GetWindowClassName() == skin) return window;
    return nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    StartOverIn(c.locale);
    Open();
    // Saved while the program runs (a file there when the device opened would be committed then).
    testsupport::WriteFile(root_ + "/Plan.jotlet", kNote);
    Run("require('notes.menus').history({path = 'Plan.jotlet', name = 'Plan'})");
    ui::Window* history = windowOf(L"History");
    ASSERT_NE(history, nullptr) << Log();
    EXPECT_EQ(history->GetHostWidget()->windowTitle().toStdString(), c.title);
    auto* status = dynamic_cast<ui::Label*>(history->FindControl(std::string("status")));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetUTF8Text(), c.status);
    Run("require('notes.devices').openAccountDialog()");
    ui::Window* account = windowOf(L"Account");
    ASSERT_NE(account, nullptr) << Log();
    EXPECT_EQ(account->GetHostWidget()->windowTitle().toStdString(), c.accountTitle);
  }
}

// Restore first keeps the note's text as a version: when git cannot (its index lock is a folder in the way), the
// window says why, from that call's own answer, and nothing is restored.
TEST_F(MainWindowTest, ARestoreWhoseTextGitCannotKeepSaysWhy) {
  Open();
  testsupport::WriteFile(root_ + "/Plan.jotlet", kNote);
  ASSERT_TRUE(device_->keepVersion("Plan.jotlet", kNote).value) << Log();
  std::string now = kNote;
  now.replace(now.find("Plan"), 4, "Plan, changed");
  testsupport::WriteFile(root_ + "/Plan.jotlet", now);  // saved, no version yet
  Run("require('notes.menus').history({path = 'Plan.jotlet', name = 'Plan'})");
  ui::Window* window = nullptr;
  for (ui::Window* each : ui::GlobalManager::GetWindows())
    if (each->GetWindowClassName() == L"History") window = each;
  ASSERT_NE(window, nullptr) << Log();
  // The rows: the note now, then its version; the version is chosen.
  auto* list = dynamic_cast<ui::ListBox*>(window->FindControl(std::string("versions")));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return window->FindControl(std::string("version_2")) != nullptr; })) << Log();
  ASSERT_TRUE(list->SelectItem(1));
  ui::Control* restore = window->FindControl(std::string("restore"));
  ASSERT_NE(restore, nullptr);
  ASSERT_TRUE(restore->IsEnabled());

  fs::create_directories(root_ + "/.git/index.lock");
  restore->SendEvent(ui::kEventClick);
  auto* status = dynamic_cast<ui::Label*>(window->FindControl(std::string("status")));
  ASSERT_NE(status, nullptr);
  EXPECT_NE(status->GetUTF8Text().find("Not restored: the note's text could not be kept as a version first ("),
            std::string::npos)
      << status->GetUTF8Text();
  EXPECT_NE(status->GetUTF8Text().find("index.lock is in the way"), std::string::npos) << status->GetUTF8Text();
  EXPECT_EQ(testsupport::ReadFile(root_ + "/Plan.jotlet"), now);
  EXPECT_FALSE(Logged("script function failed")) << Log();
}

// The history is read beside the window, which says so until the answer comes and then lists the versions; a
// window closed before its answer comes is left alone.
TEST_F(MainWindowTest, TheHistoryIsReadBesideItsWindow) {
  thread::NoteMainLoop::CreateThreads();
  struct Threads {
    ~Threads() { thread::NoteMainLoop::StopThreads(); }
  } stop;
  const auto history = []() -> ui::Window* {
    for (ui::Window* window : ui::GlobalManager::GetWindows())
      if (window->GetWindowClassName() == L"History") return window;
    return nullptr;
  };
  const auto statusOf = [](ui::Window* window) {
    auto* status = dynamic_cast<ui::Label*>(window->FindControl(std::string("status")));
    return status ? status->GetUTF8Text() : std::string("no status");
  };
  // Each read waits behind a task that holds the thread of the reads until it is let go.
  const auto holdReads = [] {
    auto go = std::make_shared<std::promise<void>>();
    std::shared_future<void> held = go->get_future().share();
    EXPECT_TRUE(thread::NoteThread::PostTask(thread::NoteThread::FILE, thread::Location(), [held] { held.wait(); }));
    return go;
  };
  Open();
  testsupport::WriteFile(root_ + "/Plan.jotlet", kNote);
  ASSERT_TRUE(device_->keepVersion("Plan.jotlet", kNote).value) << Log();
  const char* open = "require('notes.menus').history({path = 'Plan.jotlet', name = 'Plan'})";

  auto go = holdReads();
  Run(open);
  ui::Window* window = history();
  ASSERT_NE(window, nullptr) << Log();
  EXPECT_EQ(statusOf(window), "Reading the saved versions…");
  EXPECT_EQ(window->FindControl(std::string("version_1")), nullptr);
  go->set_value();
  ASSERT_TRUE(PumpUntil([&] { return window->FindControl(std::string("version_2")) == nullptr &&
                                     window->FindControl(std::string("version_1")) != nullptr; }))
      << Log();
  EXPECT_NE(statusOf(window).find("The version of "), std::string::npos) << statusOf(window);
  window->Close(0);
  ASSERT_TRUE(PumpUntil([&] { return history() == nullptr; })) << Log();

  // Closed before the answer: the answers come in order, so once a later one has come, the window's has too.
  go = holdReads();
  Run(open);
  ASSERT_NE(history(), nullptr) << Log();
  history()->Close(0);
  ASSERT_TRUE(PumpUntil([&] { return history() == nullptr; })) << Log();
  go->set_value();
  bool answered = false;
  device_->readGitHistory("Plan.jotlet", [&](data::GitHistory&) { return answered = true; });
  ASSERT_TRUE(PumpUntil([&] { return answered; })) << Log();
  EXPECT_FALSE(Logged("script function failed")) << Log();
  EXPECT_FALSE(Logged("ERROR")) << Log();
}

}  // namespace
}  // namespace guitest
