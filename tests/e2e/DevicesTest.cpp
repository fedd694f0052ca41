// Devices in the real program with real input, against the Apache WebDAV server: a WebDAV account added through
// its dialog (a wrong password is refused in words and adds nothing; the right one adds the device, which shows in
// the switcher and whose tree shows after switching), a note written on it reaching the server, and the account
// removed after its confirmation: the local mirror is gone, the server keeps every file. The local device shows
// no server status; the sync button, hidden there, is drawn whole when the account is shown again. An open dialog
// closes with the main window. An account whose server holds its check leaves the window free, and Escape or Cancel
// ends the check with nothing added.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/WindowParts.h"
#include "e2e/ProgramDriver.h"
#include "support/TestSupport.h"
#include "support/WebdavServer.h"
#include "services/StallServer.h"

namespace {

namespace fs = std::filesystem;
using e2e::Ink;
using e2e::ProgramDriver;
using e2e::AccountDialogShown;
using e2e::ClickIn;
using e2e::Fill;
using e2e::OpenSwitcher;
using e2e::PickFromSwitcher;
using e2e::SwitcherItemText;

// The status at the right of the toolbar: its last 390 columns but the padding.
QRect Status(const ProgramDriver& app) {
  const QRect bar = app.Find("Quorvel/toolbar");
  return QRect(bar.left() + bar.width() - 400, bar.top() + 8, 390, 24);
}

std::string DevicesFolder() { return testsupport::UserFolder() + "/devices"; }

// The device folders there, by name.
std::vector<std::string> DeviceFolders() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(DevicesFolder())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// How tall the drawn text is: from the first to the last row of the rectangle with more than `least` dark
// pixels (a caret is one or two in a row).
int InkHeight(const QImage& image, const QRect& r, int least = 0) {
  int top = -1, bottom = -1;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    if (Ink(image, QRect(r.left(), y, r.width(), 1)) <= least) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  return top < 0 ? 0 : bottom - top + 1;
}

// The window once its status has stayed the same for half a second.
QImage SettledStatus(const ProgramDriver& app) {
  const QRect kStatus = Status(app);
  QImage last = app.Grab();
  auto since = std::chrono::steady_clock::now();
  testsupport::WaitFor(
      [&] {
        const QImage now = app.Grab();
        if (e2e::Difference(now, last, kStatus) > 0) {
          last = now;
          since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(500);
      },
      std::chrono::seconds(30));
  return last;
}

TEST(Devices, AddSwitchAndRemoveAWebdavAccount) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  testsupport::WebdavServer server(testsupport::WebdavServer::Kind::apache);
  ASSERT_TRUE(server.start()) << server.error();
  // A note someone else put on the server: removing the account must leave it alone.
  testsupport::WriteFile(server.root() + "/Shared.jotlet", "shared text\n");
  const std::string work = fs::current_path().string() + "/program";
  const QString url = QString::fromStdString(server.url() + "/");

  ProgramDriver app(work);
  app.Start();
  const QRect kStatus = Status(app);
  // The names in the tree's first rows: the device, a note below it and the place of one more below that.
  const QRect device = e2e::RowName(app, 0), firstNote = e2e::RowName(app, 1);
  const QRect secondNote = firstNote.translated(0, firstNote.top() - device.top());
  const QImage localTree = app.GrabUntil([&](const QImage& s) { return Ink(s, firstNote) > 20; });
  ASSERT_GT(Ink(localTree, firstNote), 20) << "no welcome note";
  // A word typed into the welcome note is saved: the status says so, as it does after a switch to this device.
  const std::string welcome = DevicesFolder() + "/local/Welcome.jotlet";
  app.Click(e2e::InText(app));
  app.Key("ctrl+End");
  app.Type(" zebra");
  ASSERT_TRUE(testsupport::WaitFor([&] { return testsupport::ReadFile(welcome).find("zebra") != std::string::npos; },
                                   std::chrono::seconds(60)))
      << app.Output();
  const QImage saved = SettledStatus(app);
  ASSERT_GT(Ink(saved, kStatus), 20) << "no status";
  // The switcher lists the local device and "Add a WebDAV account…", nothing more.
  QImage shot = OpenSwitcher(app);
  ProgramDriver::Keep(shot, "devices-1-switcher");
  EXPECT_GT(Ink(shot, SwitcherItemText(app, 1)), 20);
  EXPECT_EQ(Ink(shot, SwitcherItemText(app, 2)), 0);
  app.Click(app.Find("base_menu/add_account").center());
  const QRect dialog = app.OtherWindow("Account");
  ASSERT_FALSE(dialog.isEmpty()) << "no account dialog\n" << app.Output();
  EXPECT_TRUE(AccountDialogShown());

  // A wrong password: the refusal in words, and no device.
  // Its parts, in the dialog's coordinates: the title, the fields (inside their borders), the line with what went
  // wrong and "Add account".
  const auto part = [&](const char* name) { return app.Find(QString("Account/") + name, dialog); };
  const QRect kAccountTitleText = part("title"), kAccountMessage = part("message"), addButton = part("add");
  const QRect kAccountText = part("account").adjusted(2, 2, -2, -2), kPasswordText = part("password").adjusted(2, 2, -2, -2);
  QImage form = ProgramDriver::GrabScreen(dialog);
  testsupport::WaitFor(
      [&] {
        form = ProgramDriver::GrabScreen(dialog);
        return Ink(form, kAccountTitleText) > 50;
      },
      std::chrono::seconds(20));
  EXPECT_EQ(Ink(form, kAccountMessage), 0) << "a message before anything was tried";
  Fill(app, "Account", dialog, "url", url);
  Fill(app, "Account", dialog, "account", QString::fromStdString(server.user()));
  Fill(app, "Account", dialog, "password", "wrong-secret");
  app.Key("Return");
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        form = ProgramDriver::GrabScreen(dialog);
        return e2e::Colourful(form, kAccountMessage) > 200;
      },
      std::chrono::seconds(60)))
      << "the refusal is not shown\n" << app.Output();
  ProgramDriver::Keep(form, "devices-2-refused");
  // The regions of the dialog: its title, the account in the clear, the password as one row of bullets (no
  // letter rises above or falls below them), "Add account" in blue, the refusal in red.
  EXPECT_GT(Ink(form, kAccountTitleText), 50);
  EXPECT_EQ(form.pixel(kAccountTitleText.right() - 40, kAccountTitleText.center().y()), 0xFFF8F9FAu) << "title band";
  EXPECT_GE(InkHeight(form, kAccountText), 10) << "the account is not shown";
  const int bullets = InkHeight(form, kPasswordText, 2);
  EXPECT_GT(bullets, 0) << "the password field shows nothing";
  EXPECT_LE(bullets, 7) << "the password field shows letters";
  EXPECT_EQ(form.pixel(addButton.topLeft() + QPoint(10, 7)), 0xFF1A73E8u) << "the add button";
  EXPECT_EQ(DeviceFolders(), std::vector<std::string>{"local"}) << "a refused account left a device";
  EXPECT_EQ(testsupport::RunProcess({"find", server.root(), "-mindepth", "1"}, server.root()).output,
            server.root() + "/Shared.jotlet\n")
      << "a refused account changed the server";

  // The right password: the device is made and the window switches to it.
  Fill(app, "Account", dialog, "password", QString::fromStdString(server.password()));
  ClickIn(dialog, addButton.center());
  ASSERT_TRUE(testsupport::WaitFor([] { return DeviceFolders().size() == 2; }, std::chrono::seconds(60)))
      << app.Output();
  const std::string mirror = DevicesFolder() + "/" + DeviceFolders()[1];
  EXPECT_EQ(DeviceFolders()[1].rfind("webdav#", 0), 0u);
  ASSERT_TRUE(testsupport::WaitFor([] { return !AccountDialogShown(); }, std::chrono::seconds(30)))
      << "the dialog stayed open";
  // Its tree: the account's row on top and, once the server is listed, the note already there below it.
  shot = app.GrabUntil([&](const QImage& s) {
    return e2e::Difference(s, localTree, device) > 0.02 && Ink(s, firstNote) > 20;
  });
  ProgramDriver::Keep(shot, "devices-3-added");
  EXPECT_GT(e2e::Difference(shot, localTree, device), 0.02) << "the tree is still the local one";
  EXPECT_GT(Ink(shot, device), 20);
  EXPECT_GT(Ink(shot, firstNote), 20) << "the server's note is not listed";
  const QImage accountRoot = shot;

  // A note written there reaches the server.
  app.Key("ctrl+n");
  shot = app.GrabUntil([&](const QImage& s) { return Ink(s, secondNote) > 20; });
  app.Click(e2e::InText(app));
  app.Type("Sent to the server");
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return testsupport::ReadFile(server.root() + "/Untitled.jotlet").find("Sent to the server") != std::string::npos; },
      std::chrono::seconds(60)))
      << app.Output();
  const std::string sent = testsupport::ReadFile(server.root() + "/Untitled.jotlet");
  // A sync: the status tells of the server.
  app.Key("F5");
  app.GrabUntil([&](const QImage& s) { return e2e::Difference(s, saved, kStatus) > 0.02; });
  const QImage synced = SettledStatus(app);
  ASSERT_GT(e2e::Difference(synced, saved, kStatus), 0.02) << "the status does not tell of the server";

  // The same address again: the dialog says the account is there already, in red, and nothing more is made.
  const QRect twice = e2e::OpenAccountDialog(app);
  ASSERT_FALSE(twice.isEmpty()) << app.Output();
  const QRect twiceMessage = app.Find("Account/message", twice);
  e2e::FillAccount(app, twice, url, QString::fromStdString(server.user()), QString::fromStdString(server.password()));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return e2e::Colourful(ProgramDriver::GrabScreen(twice), twiceMessage) > 200; },
      std::chrono::seconds(60)))
      << "the dialog does not say the account is there\n" << app.Output();
  EXPECT_NE(app.Output().find("[account] the account was not added: exists"), std::string::npos) << app.Output();
  EXPECT_EQ(DeviceFolders().size(), 2u);
  app.Key("Escape");
  ASSERT_TRUE(testsupport::WaitFor([] { return !AccountDialogShown(); }, std::chrono::seconds(30)));

  // The switcher lists both devices (the account ticked) and removing; switching shows each device's tree.
  shot = OpenSwitcher(app);
  ProgramDriver::Keep(shot, "devices-4-switcher");
  EXPECT_GT(Ink(shot, SwitcherItemText(app, 3)), 20) << "no remove item" << app.Output();
  EXPECT_EQ(Ink(shot, SwitcherItemText(app, 4)), 0);
  app.Click(app.Find("base_menu/device_1").center());  // the local device
  shot = app.GrabUntil([&](const QImage& s) { return e2e::Difference(s, localTree, device) < 0.01; });
  EXPECT_LT(e2e::Difference(shot, localTree, device), 0.01) << "switching did not show the local tree";
  EXPECT_LT(e2e::Difference(shot, localTree, firstNote), 0.01) << "the welcome note is not listed";
  shot = app.GrabUntil([&](const QImage& s) { return e2e::Difference(s, saved, kStatus) < 0.005; });
  ProgramDriver::Keep(shot, "devices-4b-local-status");
  EXPECT_LT(e2e::Difference(shot, saved, kStatus), 0.005) << "the local device shows a server status";
  EXPECT_GT(e2e::Difference(shot, synced, kStatus), 0.02) << "the local device shows the account's status";
  PickFromSwitcher(app, "device_2");
  shot = app.GrabUntil([&](const QImage& s) {
    return e2e::Difference(s, accountRoot, device) < 0.01 && Ink(s, firstNote) > 20;
  });
  EXPECT_LT(e2e::Difference(shot, accountRoot, device), 0.01) << "switching did not show the account's tree";
  EXPECT_GT(e2e::Difference(shot, localTree, firstNote), 0.02) << "the account's note is not listed";
  // The toolbar's sync button, shown again, is drawn whole, as when the account was first shown.
  const QRect sync = app.Find("Quorvel/tool_sync");
  const QRect syncLeft(sync.left(), sync.top(), sync.width() / 2, sync.height());
  ASSERT_GT(Ink(accountRoot, syncLeft), 10) << "no sync icon when the account was added";
  shot = app.GrabUntil([&](const QImage& s) { return e2e::Difference(s, accountRoot, sync) < 0.01; });
  ProgramDriver::Keep(shot, "devices-4c-back-to-the-account");
  EXPECT_LT(e2e::Difference(shot, accountRoot, sync), 0.01) << "the sync icon is not drawn whole";
  EXPECT_GT(Ink(shot, syncLeft), 10) << "the left half of the sync icon is missing";

  // Removing it: the question says what goes; once confirmed the mirror is gone and the server keeps its files.
  PickFromSwitcher(app, "remove_account");
  const QRect question = e2e::ConfirmQuestion(app);
  shot = app.GrabUntil([&](const QImage& s) { return Ink(s, question) > 50; });
  ProgramDriver::Keep(shot, "devices-5-confirm-remove");
  ASSERT_GT(Ink(shot, question), 50) << "no question before the removal";
  e2e::Confirm(app);
  ASSERT_TRUE(testsupport::WaitFor([&] { return !fs::exists(mirror); }, std::chrono::seconds(30))) << app.Output();
  shot = app.GrabUntil([&](const QImage& s) { return e2e::Difference(s, localTree, device) < 0.01; });
  EXPECT_LT(e2e::Difference(shot, localTree, device), 0.01) << "the window did not go back to the local device";
  ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60))) << app.Output();
  EXPECT_EQ(app.ExitCode(), 0) << app.Output();
  EXPECT_EQ(DeviceFolders(), std::vector<std::string>{"local"}) << "the end of the program brought the mirror back";
  EXPECT_EQ(testsupport::ReadFile(server.root() + "/Shared.jotlet"), "shared text\n");
  EXPECT_EQ(testsupport::ReadFile(server.root() + "/Untitled.jotlet"), sent);

  // After a restart the switcher no longer lists the account.
  ProgramDriver again(work);
  again.Start();
  shot = OpenSwitcher(again);
  EXPECT_GT(Ink(shot, SwitcherItemText(again, 1)), 20);
  EXPECT_EQ(Ink(shot, SwitcherItemText(again, 2)), 0) << "the removed account is still listed";
  // An open account dialog closes with the main window, and the program ends as usual.
  again.Click(again.Find("base_menu/add_account").center());
  ASSERT_FALSE(again.OtherWindow("Account").isEmpty()) << "no account dialog\n" << again.Output();
  ASSERT_TRUE(again.CloseAndWait(std::chrono::seconds(60))) << again.Output();
  EXPECT_EQ(again.ExitCode(), 0) << again.Output();
  EXPECT_FALSE(AccountDialogShown());
}

// The stalls the program's own watch logged in `output`, in ms.
std::vector<int> Stalls(const std::string& output) {
  std::vector<int> stalls;
  static const std::string kStall = "UI thread stalled for ";
  for (size_t at = output.find(kStall); at != std::string::npos; at = output.find(kStall, at + 1))
    stalls.push_back(std::atoi(output.c_str() + at + kStall.size()));
  return stalls;
}

// A server that never answers the check of an account: the dialog says it is checking, the window keeps answering
// (the program's stall watch sees no wait near the time the server holds the request), and Escape or Cancel ends
// the check at once, adding nothing, also after the request ended.
TEST(Devices, AnAccountWhoseServerDoesNotAnswerCanBeCancelled) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  StallServer stall(StallServer::Mode::silent);
  const std::string work = fs::current_path().string() + "/program";
  ProgramDriver app(work);
  // A check asked on the UI thread would hold it for the client's time limit (10 s or more) with this server.
  constexpr int kLimitMs = 4000;
  app.SetEnv("QUORVEL_UI_STALL_LIMIT_MS", QString::number(kLimitMs));
  app.Start();
  app.Find("Quorvel/note_tree/row/1");
  for (const char* ending : {"Escape", "cancel"}) {
    SCOPED_TRACE(ending);
    const size_t requestsBefore = stall.requests();
    const QRect dialog = e2e::OpenAccountDialog(app);
    ASSERT_FALSE(dialog.isEmpty()) << app.Output();
    const QRect message = app.Find("Account/message", dialog), cancel = app.Find("Account/cancel", dialog);
    const size_t logged = app.Output().size();
    e2e::FillAccount(app, dialog, QString::fromStdString(stall.url() + "/"), "anna", "a secret");
    // The check is on its way: the dialog says so (not in red) while the server holds the request.
    ASSERT_TRUE(testsupport::WaitFor([&] { return stall.requests() > requestsBefore; }, std::chrono::seconds(60)))
        << app.Output();
    QImage shot;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          shot = ProgramDriver::GrabScreen(dialog);
          return Ink(shot, message) > 50;
        },
        std::chrono::seconds(60)))
        << "the dialog does not say it is checking\n" << app.Output();
    EXPECT_LT(e2e::Colourful(shot, message), 50) << "the check is told as a refusal";
    if (std::string(ending) == "Escape") {
      ProgramDriver::Keep(shot, "devices-checking");
      app.Key("Escape");
    } else {
      ClickIn(dialog, cancel.center());
    }
    ASSERT_TRUE(testsupport::WaitFor([] { return !AccountDialogShown(); }, std::chrono::seconds(30)))
        << "the dialog stayed open\n" << app.Output();
    // The request ends, its answer is dropped, and nothing was added.
    ASSERT_TRUE(app.WaitWhileLogging([&] {
      return app.Output().find("the check of an account was cancelled", logged) != std::string::npos;
    })) << app.Output();
    EXPECT_EQ(DeviceFolders(), std::vector<std::string>{"local"});
    for (const int stalled : Stalls(app.Output().substr(logged)))
      EXPECT_LT(stalled, kLimitMs * 2) << "the window waited for the server\n" << app.Output();
  }
  ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60))) << app.Output();
  EXPECT_EQ(app.ExitCode(), 0) << app.Output();
  EXPECT_EQ(DeviceFolders(), std::vector<std::string>{"local"});
}

}  // namespace

