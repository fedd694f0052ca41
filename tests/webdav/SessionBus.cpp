/*
 * Starts a private dbus-daemon from a config written into a temporary directory, waits for its
 * socket file to appear, and points this process's DBUS_SESSION_BUS_ADDRESS at it. When asked, it
 * then starts gnome-keyring-daemon on that bus with its own home and runtime folders and polls the
 * bus until the Secret Service name has an owner. Every failure returns false and leaves a reason
 * in error_, usually with the daemon's own log appended. stop ends the keyring before the bus.
 */
#include "SessionBus.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

// Both waits in this file poll at this interval; with kPolls the limit is 200 × 50 ms.
constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr int kPolls = 200;  // 10 s

// A session bus that activates nothing: only the services the test starts are on it.
std::string BusConfig(const std::string& socket) {
  // The bus listens on a unix socket inside the temporary directory, and the allow-all policy lets
  // any client of this user own any name and send to any destination.
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path=" + socket + "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

}  // namespace

bool SessionBus::start(bool withSecretService) {
  namespace fs = std::filesystem;
  const std::string socket = dir_.file("bus");
  const std::string config = dir_.file("bus.conf");
  testsupport::WriteFile(config, BusConfig(socket));
  // --nofork keeps the daemon in the foreground as the process bus_ started, so running() and
  // stop() act on the daemon itself.
  if (!bus_.start({"dbus-daemon", "--config-file=" + config, "--nofork"}, {}, dir_.file("bus.log"))) {
    error_ = bus_.error();
    return false;
  }
  // The loop ends early once the socket exists or once the daemon has exited; an exited daemon
  // leaves no socket, so it falls into the error below together with its log.
  for (int i = 0; i < kPolls && bus_.running() && !fs::exists(socket); ++i) std::this_thread::sleep_for(kPoll);
  if (!fs::exists(socket)) {
    error_ = "dbus-daemon did not start: " + testsupport::ReadFile(dir_.file("bus.log"));
    return false;
  }
  // The address, and the environment variable that later session connections of this process read,
  // are set only once the socket exists; setenv's last argument overwrites any address inherited
  // from the caller.
  address_ = "unix:path=" + socket;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  if (!withSecretService) return true;

  // HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR all point into the temporary directory, so the
  // keyring's files are made there.
  const std::string home = dir_.file("home");
  const std::string runtime = dir_.file("run");
  fs::create_directories(home + "/data");
  fs::create_directories(runtime);
  // The runtime folder is narrowed to owner-only access (0700), the mode the XDG base directory
  // rules require of it.
  fs::permissions(runtime, fs::perms::owner_all);
  const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + address_, "HOME=" + home,
                                        "XDG_DATA_HOME=" + home + "/data", "XDG_RUNTIME_DIR=" + runtime};
  // Only the secrets component is started; the extra argument is the password that --unlock uses
  // for the login keyring.
  if (!keyring_.start({"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"}, env,
                      dir_.file("keyring.log"), "keyring-unlock-password")) {
    error_ = keyring_.error();
    return false;
  }
  if (!waitForSecretService()) {
    error_ = "gnome-keyring-daemon did not appear on the bus: " + testsupport::ReadFile(dir_.file("keyring.log"));
    return false;
  }
  return true;
}

// Asks the bus daemon through dbus-send whether org.freedesktop.secrets has an owner, retrying
// every 50 ms while the keyring still runs, and matches the printed reply as text. Without
// dbus-send it returns false at once, and each query may itself take up to 5 s.
bool SessionBus::waitForSecretService() {
  const std::string dbusSend = testsupport::FindProgram("dbus-send");
  if (dbusSend.empty()) return false;
  for (int i = 0; i < kPolls && keyring_.running(); ++i) {
    const testsupport::ProcessResult asked = testsupport::RunProcess(
        {dbusSend, "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
        dir_.path(), {"DBUS_SESSION_BUS_ADDRESS=" + address_}, std::chrono::seconds(5));
    if (asked.output.find("boolean true") != std::string::npos) return true;
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

void SessionBus::stop() {
  // The keyring is stopped first, while the bus it is connected to still exists.
  keyring_.stop();
  bus_.stop();
}
