#include "editor/EditorSandboxContext.h"

#include <cstdio>

#include "common/FatalExit.h"
#include "common/Log.h"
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
  strings.SetLanguage(lang::UiLanguageFromEnvironment());
  strings.InitLanguage(lang::kDefaultLanguage, "resources/values/strings.xml");
  strings.InitLanguage(lang::kChineseLanguage, "resources/values-zh/strings.xml");

  router_ = std::make_unique<router::Router>();
  services_ = roster_(sandbox_, router_.get());
  for (const ServiceEntry& entry : services_) {
    // The failing service has logged its reason.
    if (!entry.service->Start()) ExitFatal();
  }
}

void EditorSandboxContext::DestroyServices() {
  QUORVEL_ASSERT_UI_THREAD();
  for (const ServiceEntry& entry : services_) entry.service->Stop();
}

service::IService* EditorSandboxContext::GetServiceByName(std::string name) {
  QUORVEL_ASSERT_UI_THREAD();
  for (const ServiceEntry& entry : services_) {
    if (entry.key == name) return entry.service;
  }
  return nullptr;
}

}  // namespace editor
