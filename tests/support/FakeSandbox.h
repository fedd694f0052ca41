#pragma once
// A sandbox whose context answers service look-ups from a map the test fills; its other calls do nothing.
#include <map>
#include <string>
#include <vector>

#include "interf/Sandbox.h"

namespace testsupport {

class ServiceMapContext : public interf::ISandboxContext {
 public:
  void Start(std::vector<std::string>) override {}
  void Exit() override {}
  void Init() override {}
  void DestroyServices() override {}
  service::IService* GetServiceByName(std::string name) override {
    auto it = services.find(name);
    return it == services.end() ? nullptr : it->second;
  }
  std::map<std::string, service::IService*> services;
};

class ServiceMapSandbox : public interf::Sandbox {
 public:
  void Start(std::vector<std::string>) override {}
  void Restart() override {}
  void Exit() override {}
  interf::ISandboxContext* GetContext() override { return &context; }
  ServiceMapContext context;
};

}  // namespace testsupport
