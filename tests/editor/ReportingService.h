#pragma once
// A test service that reports each lifecycle call ("start <name>", "stop <name>") and starts with a fixed result.
#include <functional>
#include <string>
#include <utility>

#include "interf/IService.h"

class ReportingService final : public service::IService {
 public:
  using Report = std::function<void(const std::string&)>;

  ReportingService(std::string name, bool startResult, Report report, router::IRouter* router = nullptr)
      : name_(std::move(name)), startResult_(startResult), report_(std::move(report)), router_(router) {}

  bool Start() override {
    report_("start " + name_);
    return startResult_;
  }
  void Stop() override { report_("stop " + name_); }
  void Exit(std::string) override {}
  void OnRouteMessage(std::string, nlohmann::json) override {}
  router::IRouter* GetRouter() override { return router_; }
  void RegisterRouter(std::string) override {}

 private:
  std::string name_;
  bool startResult_;
  Report report_;
  router::IRouter* router_;
};
