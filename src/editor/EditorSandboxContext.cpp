/*
 * Sets up the UI language and string tables, creates a router and the roster's services, and
 * starts them in roster order; Exit stops them, and Retire hands the stopped services and their
 * router to the sandbox for a restart. Init runs its body once per context, guarded by
 * initialized_. Every method that touches the services asserts it is on the UI thread.
 */
#include "editor/EditorSandboxContext.h"

#include <cstdio>
#include <utility>

#include "common/FatalExit.h"
#include "common/Log.h"
#include "common/TerminationRequest.h"
#include "lang/LanaugeUtils.h"
#include "lang/UiLanguage.h"
#include "thread/ThreadCheck.h"

namespace editor {

EditorSandboxContext::EditorSandboxContext(interf::Sandbox* sandbox, ServiceRoster roster)
    : sandbox_(sandbox), roster_(std::move(roster)) {}

EditorSandboxContext::~EditorSandboxContext() { std::puts("[EditorSandboxContext] ~EditorSandboxContext"); }

void EditorSandboxContext::Start(std::vector<std::string> /*arguments*/) { Init(); }

void EditorSandboxContext::Exit() { DestroyServices(); }

void EditorSandboxContext::Init() {
  QUORVEL_ASSERT_UI_THREAD();
  if (initialized_) {
    LOG_WARN("sandbox context is already initialised");
    return;
  }
  initialized_ = true;

  lang::LanaugeUtils& strings = lang::LanaugeUtils::GetInstance();
  // The language is chosen before the tables load, so the strings in use follow the environment's
  // language.
  strings.SetLanguage(lang::UiLanguageFromEnvironment());
  strings.InitLanguage(lang::kDefaultLanguage, "resources/values/strings.xml");
  strings.InitLanguage(lang::kChineseLanguage, "resources/values-zh/strings.xml");

  // The router must exist before the roster runs, because every service is created with its
  // pointer.
  router_ = std::make_unique<router::Router>();
  services_ = roster_(sandbox_, router_.get());
  for (const ServiceEntry& entry : services_) {
    LOG_DEBUG("starting %s", entry.key.c_str());
    // Services start in roster order; a failing start stops the loop, so later services are never
    // started.
    if (entry.service->Start()) continue;
    // A start cut short by a termination request (a script interrupted by the exit) ends in order.
    if (TerminationRequested()) {
      LOG_INFO("start-up ended by a termination request");
      return;
    }
    // A failure outside a termination request ends the process.
    ExitFatal();  // the failing service has logged its reason
  }
}

void EditorSandboxContext::DestroyServices() {
  QUORVEL_ASSERT_UI_THREAD();
  for (const ServiceEntry& entry : services_) entry.service->Stop();
}

RetiredServices EditorSandboxContext::Retire() {
  QUORVEL_ASSERT_UI_THREAD();
  // Retire steps run last to first, the reverse of creation, and entries with no step are skipped.
  for (auto it = services_.rbegin(); it != services_.rend(); ++it)
    if (it->retire) it->retire();
  // Moving the router out keeps the destructor from deleting it, and the exchange leaves services_
  // empty, so later DestroyServices and GetServiceByName find nothing.
  return {std::move(router_), std::exchange(services_, {})};
}

service::IService* EditorSandboxContext::GetServiceByName(std::string name) {
  QUORVEL_ASSERT_UI_THREAD();
  for (const ServiceEntry& entry : services_) {
    if (entry.key == name) return entry.service;
  }
  return nullptr;
}

}  // namespace editor
