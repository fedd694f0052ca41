#pragma once
// A private D-Bus session bus for one test binary, started by the test, optionally with gnome-keyring's
// Secret Service on it (its login keyring created and unlocked without a prompt). While it runs,
// DBUS_SESSION_BUS_ADDRESS of this process points at it. GLib keeps its first session connection for
// the life of the process, so one bus serves the whole binary.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"
#include "support/WebdavServer.h"

class SessionBus {
 public:
  SessionBus() = default;
  ~SessionBus() { stop(); }

  // False, with error() saying why (a missing program included).
  bool start(bool withSecretService);
  void stop();
  const std::string& error() const { return error_; }
  const std::string& address() const { return address_; }

 private:
  bool waitForSecretService();

  testsupport::TempDir dir_;
  testsupport::BackgroundProcess bus_, keyring_;
  std::string address_, error_;
};

// Runs one SessionBus for the whole test binary; a bus that cannot start fails every test.
class SessionBusEnvironment : public ::testing::Environment {
 public:
  explicit SessionBusEnvironment(bool withSecretService) : withSecretService_(withSecretService) {}
  void SetUp() override { ASSERT_TRUE(bus_.start(withSecretService_)) << bus_.error(); }
  void TearDown() override { bus_.stop(); }

 private:
  bool withSecretService_;
  SessionBus bus_;
};
