#pragma once
// The program's main thread: signals, fonts and the worker threads, Qt's loop, and the orderly exit. `main`
// owns it; it owns the application object, and the sandboxes it makes live until the process ends. Everything
// here runs on the main thread.
#include <QApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/InstanceLock.h"
#include "interf/Sandbox.h"

// The main thread: prepares the process, runs Qt's loop with Init before it and Cleanup after it.
class MainThread : public interf::SandboxObserver {
 public:
  using SandboxFactory = std::function<interf::Sandbox*(interf::SandboxObserver*)>;

  explicit MainThread(SandboxFactory factory = nullptr);
  virtual ~MainThread();

  int Start(int argc, char** argv);
  void OnSandboxExit(interf::Sandbox* sandbox) override;

  const std::vector<std::string>& arguments() const { return arguments_; }

 protected:
  virtual void Init();
  virtual void Cleanup();
  virtual void InitThreads();

 private:
  void InstallSignalHandlers();
  void WatchSignalPipe();
  void OnTerminateSignal();
  // Exits every sandbox (services stop, then the loop ends); without sandboxes, ends the loop.
  void RequestOrderlyExit();
  void RegisterFonts();

  InstanceLock instanceLock_;
  SandboxFactory factory_;
  std::vector<interf::Sandbox*> sandboxes_;
  std::vector<std::string> arguments_;
  int qtArgc_ = 0;  // the application object keeps a reference to it
  std::shared_ptr<QApplication> app_;
  bool terminating_ = false;
  bool exiting_ = false;
};
