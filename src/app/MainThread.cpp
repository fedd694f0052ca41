#include "app/MainThread.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFontDatabase>
#include <QSocketNotifier>
#include <QString>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/ExitWatchdog.h"
#include "app/UiStallWatch.h"
#include "gfx/Font.h"
#include "common/ExitHooks.h"
#include "common/KeyNames.h"
#include "common/Log.h"
#include "common/PathHelper.h"
#include "lang/LanaugeUtils.h"
#include "lang/UiLanguage.h"
#include "thread/NoteThread.h"
#include "thread/UiActivity.h"
#include "ui/GlobalManager.h"
#include "ui/HostWidget.h"

namespace {

int g_signalPipe[2] = {-1, -1};

// Every sandbox made lives until the process ends, reachable from here after it has reported its exit:
// exit hooks and late tasks may still reach its services.
std::vector<interf::Sandbox*>* const g_allSandboxes = new std::vector<interf::Sandbox*>;

constexpr int kDefaultExitScriptLimitMs = 10000;
// The exit status of a start that found the program running for its per-user folder already.
constexpr int kAlreadyRunningStatus = 1;

// The UI loop reads the pipe; the watchdog stops a script that keeps the loop from getting there.
void OnSignal(int signal) {
  const unsigned char byte = static_cast<unsigned char>(signal);
  const int saved = errno;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
  ExitWatchdog::OnTerminationRequest();
  errno = saved;
}

// How long the exit waits for a running script: QUORVEL_EXIT_SCRIPT_LIMIT_MS, in milliseconds.
std::chrono::milliseconds ExitScriptLimit() {
  const char* text = std::getenv("QUORVEL_EXIT_SCRIPT_LIMIT_MS");
  if (text && *text) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (*end == '\0' && value > 0) return std::chrono::milliseconds(value);
    std::fprintf(stderr, "QUORVEL_EXIT_SCRIPT_LIMIT_MS is not a positive number of milliseconds: %s\n", text);
  }
  return std::chrono::milliseconds(kDefaultExitScriptLimitMs);
}

// Why a second start on `folder` ends, in the language the environment names. Nothing is loaded this early: a
// Chinese text comes from its string table here, the English one is this code's.
std::string AlreadyRunningMessage(const std::string& folder, pid_t holder) {
  QString text = QStringLiteral(
      "Quorvel is already running for the per-user folder %1%2. Use its window, or close it before starting "
      "Quorvel again.");
  QString process = QStringLiteral(" (process %1)");
  if (lang::UiLanguageFromEnvironment() == lang::kChineseLanguage) {
    const std::string table = PathHelper::findAvailableRelative("resources/values-zh/strings.xml");
    lang::LanaugeUtils strings;
    strings.SetLanguage(lang::kChineseLanguage);
    if (!table.empty()) strings.InitLanguage(lang::kChineseLanguage, table);
    const std::u16string chinese = strings.GetString("already_running");
    const std::u16string chineseProcess = strings.GetString("already_running_process");
    if (!chinese.empty() && !chineseProcess.empty()) {
      text = QString::fromStdU16String(chinese);
      process = QString::fromStdU16String(chineseProcess);
    }
  }
  // One pass over the text: a folder holding "%2" stays as it is.
  return text.arg(QString::fromStdString(folder), holder > 0 ? process.arg(holder) : QString()).toStdString();
}

}  // namespace

MainThread::MainThread(SandboxFactory factory) : factory_(std::move(factory)) {}

MainThread::~MainThread() = default;

int MainThread::Start(int argc, char** argv) {
  // A second start on the same per-user folder would share its notes, queue and store with the first one.
  const std::string folder = PathHelper::getWritePath();
  pid_t holder = 0;
  if (!instanceLock_.Acquire(folder, &holder)) {
    std::fprintf(stderr, "%s\n", AlreadyRunningMessage(folder, holder).c_str());
    return kAlreadyRunningStatus;
  }
  // Before anything else, so that a SIGTERM or SIGINT that arrives during start-up waits in the pipe for the loop.
  InstallSignalHandlers();
  std::setlocale(LC_ALL, "");
  InitKeyNames();
  qlog::Init(PathHelper::getWriteRelative("jotlet-note.log"));
  qlog::RouteQtMessages();
  LOG_DEBUG("current path:%s", PathHelper::getCurrentRelative(".").c_str());
  if (!PathHelper::Exist("resources")) {
    const std::string exeFolder = PathHelper::getExecuteRelative(".");
    LOG_DEBUG("resources directory not exist, use exe path as current path:%s", exeFolder.c_str());
    if (::chdir(exeFolder.c_str()) != 0) LOG_WARN("cannot change to %s", exeFolder.c_str());
  }
  PathHelper::createWriteDirectory("cache_image");
  PathHelper::createWriteDirectory("data");
  LOG_INFO("main thread start");

  for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i]);

  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    LOG_INFO("no display found, using Qt's offscreen platform");
  }
  qtArgc_ = argc;
  app_ = std::make_shared<QApplication>(qtArgc_, argv);
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setQuitOnLastWindowClosed(false);
  RegisterFonts();
  WatchSignalPipe();

  Init();
  int rc;
  {
    const std::unique_ptr<UiStallWatch> stallWatch = UiStallWatch::FromEnvironment();
    rc = app_->exec();
  }
  Cleanup();
  ExitWatchdog::Stop();
  return rc;
}

void MainThread::Init() {
  const thread::UiActivity activity("the start-up (MainThread::Init)");
  thread::UiLoop::Attach();
  InitThreads();
  // Skin texts by id come from the language folder of the user's locale, as the script and host texts do.
  const bool chinese = lang::UiLanguageFromEnvironment() == lang::kChineseLanguage;
  ui::GlobalManager::Startup("resources/", "themes/default", chinese ? "lang/zh_CN" : "lang/en_US");
  // Closing the last top-level window ends the program as a termination signal does.
  ui::GlobalManager::SetLastWindowClosedCallback([this] {
    LOG_INFO("last window closed, exiting");
    RequestOrderlyExit();
  });
  if (!factory_) return;
  interf::Sandbox* sandbox = factory_(this);
  g_allSandboxes->push_back(sandbox);
  sandbox->Start(arguments_);
  sandboxes_.push_back(sandbox);
}

void MainThread::InitThreads() {
  LOG_DEBUG("init threads begin");
  thread::NoteMainLoop::CreateThreads();
  LOG_DEBUG("init threads end");
}

void MainThread::Cleanup() {
  BeginOrderlyExit();
  ExitWatchdog::OnLoopEnded();
  thread::UiLoop::Detach();
  {
    const thread::UiActivity step("the exit step that stops the worker threads (NoteMainLoop::StopThreads)");
    thread::NoteMainLoop::StopThreads();
  }
  {
    const thread::UiActivity step("the exit step that shuts the toolkit down (GlobalManager::Shutdown)");
    ui::GlobalManager::Shutdown();
  }
  {
    const thread::UiActivity step("the exit hooks (RunOrderlyExitHooks)");
    RunOrderlyExitHooks();
  }
  LOG_DEBUG("main thread cleanup done");
}

void MainThread::OnSandboxExit(interf::Sandbox* sandbox) {
  auto it = std::find(sandboxes_.begin(), sandboxes_.end(), sandbox);
  if (it == sandboxes_.end()) return;
  sandboxes_.erase(it);
  // Like a posted quit message: the loop ends when it reaches it, also when the loop has not started yet.
  if (sandboxes_.empty())
    QMetaObject::invokeMethod(app_.get(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void MainThread::InstallSignalHandlers() {
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write fails with EFBIG, which the save reports, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    // Nothing is logged yet; the default action (ending the process) stays in force.
    std::fprintf(stderr, "cannot create the signal pipe: %s\n", std::strerror(errno));
    return;
  }
  if (!ExitWatchdog::Start(ExitScriptLimit()))
    std::fprintf(stderr, "cannot start the exit watchdog: a script that does not return holds up the exit\n");
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

void MainThread::WatchSignalPipe() {
  if (g_signalPipe[0] < 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, app_.get());
  QObject::connect(notifier, &QSocketNotifier::activated, app_.get(), [this] {
    unsigned char byte;
    bool received = false;
    while (::read(g_signalPipe[0], &byte, 1) == 1) received = true;
    if (received && !terminating_) {
      terminating_ = true;
      OnTerminateSignal();
    }
  });
}

void MainThread::OnTerminateSignal() {
  LOG_INFO("termination signal received, exiting");
  // A composition in progress ends first: what the input method commits is saved with its note.
  ui::EndCompositionThen([this] { RequestOrderlyExit(); });
}

void MainThread::RequestOrderlyExit() {
  if (exiting_) return;
  exiting_ = true;
  const thread::UiActivity activity("the orderly exit (MainThread::RequestOrderlyExit)");
  BeginOrderlyExit();
  ExitWatchdog::OnExitBegun();
  if (sandboxes_.empty()) {
    QCoreApplication::exit(0);
    return;
  }
  // Each exiting sandbox stops its services, then reports back; the last one ends the loop.
  const std::vector<interf::Sandbox*> running = sandboxes_;
  for (interf::Sandbox* sandbox : running) {
    if (interf::ISandboxContext* context = sandbox->GetContext()) context->Exit();
    sandbox->Exit();
  }
}

void MainThread::RegisterFonts() {
  const QDir fonts(QStringLiteral("third_party/fonts"));
  if (!fonts.exists()) return;
  for (const QString& name : fonts.entryList({"*.ttf", "*.otf", "*.ttc"}, QDir::Files)) {
    const QByteArray data = gfx::ReadFontFile(fonts.filePath(name));
    if (data.isEmpty() || QFontDatabase::addApplicationFontFromData(data) < 0)
      LOG_WARN("cannot load font %s", name.toUtf8().constData());
  }
}
