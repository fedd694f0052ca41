#include "text/LatexRenderer.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "common/ExitHooks.h"
#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/PathHelper.h"

namespace text {
namespace {

// How often a running program's wait looks whether the orderly exit has begun.
constexpr std::chrono::milliseconds kExitCheck{100};

std::string PointText(double size) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1fpt", size);
  return text;
}

void ReplaceFirst(std::string& text, const std::string& placeholder, const std::string& value) {
  const size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

std::string FindProgram(const std::string& folder, const char* name) {
  const QStringList paths = folder.empty() ? QStringList() : QStringList{QString::fromStdString(folder)};
  return QStandardPaths::findExecutable(QString::fromLatin1(name), paths).toStdString();
}

// The largest file a render may write (the log, the DVI, the SVG); a program that writes more is ended by
// SIGXFSZ.
constexpr rlim_t kMaxWrittenFile = rlim_t(8) << 20;

// System folders the programs read: their libraries, TeX's tree and configuration, the fonts.
constexpr const char* kSystemFolders[] = {"/usr", "/etc", "/lib", "/lib32", "/lib64", "/bin", "/sbin", "/opt",
                                          "/var/lib/texmf", "/var/cache/fontconfig", "/dev", "/proc"};

// A Landlock rule set under which files are read only below `folders`: a formula's \font or \XeTeXpicfile
// that names another path fails. -1 where the kernel has no Landlock (WARN once): the other guards then stand
// alone.
int ReadOnlyBelow(const std::vector<std::string>& folders) {
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
  const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
  if (ruleset < 0) {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
      LOG_WARN("formulas are rendered without Landlock (%s): their programs may read files outside TeX's folders",
               std::strerror(errno));
    return -1;
  }
  for (const std::string& folder : folders) {
    const int fd = ::open(folder.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) continue;  // a folder this system does not have
    landlock_path_beneath_attr rule{};
    rule.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    rule.parent_fd = fd;
    ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    ::close(fd);
  }
  return ruleset;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// Runs the program in `folder`, in a process group of its own that is killed whole at the time-out. It reads
// files only below the system's folders, its own folder and `folder` (where the kernel allows that), and writes
// no file larger than kMaxWrittenFile.
bool RunProgram(const std::string& program, const QStringList& arguments, const QString& folder,
                std::chrono::milliseconds timeout) {
  std::vector<std::string> readable(std::begin(kSystemFolders), std::end(kSystemFolders));
  readable.push_back(FolderOf(program));
  readable.push_back(folder.toStdString());
  const int ruleset = ReadOnlyBelow(readable);
  QProcess process;
  process.setProgram(QString::fromStdString(program));
  process.setArguments(arguments);
  process.setWorkingDirectory(folder);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // TeX may read and write only below the working folder (no absolute paths, no "..", no dot files).
  environment.insert(QStringLiteral("openin_any"), QStringLiteral("p"));
  environment.insert(QStringLiteral("openout_any"), QStringLiteral("p"));
  environment.insert(QStringLiteral("shell_escape"), QStringLiteral("f"));
  environment.remove(QStringLiteral("TEXMFOUTPUT"));
  process.setProcessEnvironment(environment);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setProcessChannelMode(QProcess::MergedChannels);
  // In the child, between fork and exec: system calls only.
  process.setChildProcessModifier([ruleset] {
    ::setpgid(0, 0);
    const rlimit written{kMaxWrittenFile, kMaxWrittenFile};
    ::setrlimit(RLIMIT_FSIZE, &written);
    ::signal(SIGXFSZ, SIG_DFL);  // the program ends at the limit rather than writing on in vain
    if (ruleset >= 0 && (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                         ::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0))
      ::_exit(126);
  });
  struct CloseRuleset {
    int fd;
    ~CloseRuleset() {
      if (fd >= 0) ::close(fd);
    }
  } closeRuleset{ruleset};
  if (OrderlyExitBegun()) return false;
  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted(int(timeout.count()))) {
    LOG_WARN("cannot start %s", program.c_str());
    return false;
  }
  const qint64 pid = process.processId();
  // Waited for in short steps: the orderly exit does not wait for a formula.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool finished = false;
  while (!(finished = process.waitForFinished(int(kExitCheck.count())) || process.state() == QProcess::NotRunning)) {
    if (OrderlyExitBegun()) {
      LOG_INFO("%s stopped: the program is exiting", program.c_str());
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      LOG_WARN("%s ran longer than %lld ms; stopped", program.c_str(), (long long)timeout.count());
      break;
    }
  }
  if (!finished) {
    if (pid > 0) ::kill(-pid_t(pid), SIGKILL);
    process.kill();
    process.waitForFinished(5000);
    return false;
  }
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

double TexPointSize(double fontSize, double scale) { return fontSize * 72.0 / 96.0 * scale; }

std::string FillTexTemplate(const std::string& text, double size, const std::string& formula) {
  size = std::max(size, 12.0);
  std::string filled = text;
  ReplaceFirst(filled, kTexExpression, formula);
  ReplaceFirst(filled, kTexFontSize, PointText(size));
  ReplaceFirst(filled, kTexFontSizeSkip, PointText(size * 1.2));
  return filled;
}

std::string LatexRenderer::Render(double size, const std::string& formula) const {
  if (formula.size() > kMaxFormulaLength) {
    LOG_WARN("formula of %zu bytes not rendered (at most %zu)", formula.size(), kMaxFormulaLength);
    return {};
  }
  const std::string xelatex = FindProgram(programFolder, "xelatex");
  const std::string dvisvgm = FindProgram(programFolder, "dvisvgm");
  if (xelatex.empty() || dvisvgm.empty()) {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
      LOG_WARN("formulas are not rendered: xelatex and dvisvgm are missing (Debian packages texlive-xetex, "
               "texlive-lang-cjk, texlive-lang-chinese, dvisvgm)");
    return {};
  }
  std::optional<std::string> text = ReadFileBytes(templatePath);
  if (!text) {
    LOG_WARN("cannot read the formula template %s", templatePath.c_str());
    return {};
  }
  std::string root = scratchRoot;
  if (root.empty()) {
    PathHelper::createWriteDirectory("tmp");
    root = PathHelper::getWriteRelative("tmp");
  }
  // A folder of its own per render (mode 0700): a failed render finds no earlier output.
  QTemporaryDir scratch(QString::fromStdString(root + "/latex-XXXXXX"));
  if (!scratch.isValid()) {
    LOG_WARN("cannot make a scratch folder in %s", root.c_str());
    return {};
  }
  const QString folder = scratch.path();
  const std::string base = folder.toStdString() + "/latex_tmp";
  if (!WriteFileAtomic(base + ".tex", FillTexTemplate(*text, size, formula), 0600)) return {};
  if (!RunProgram(xelatex,
                  {"-no-pdf", "-no-shell-escape", "-interaction=batchmode", "-halt-on-error", "latex_tmp.tex"},
                  folder, timeout)) {
    LOG_WARN("xelatex rejected a formula (%zu bytes)", formula.size());
    return {};
  }
  if (!RunProgram(dvisvgm, {"--no-fonts", "--no-specials", "--verbosity=0", "latex_tmp.xdv"}, folder, timeout))
    return {};
  return ReadFileBytes(base + ".svg").value_or(std::string());
}

}  // namespace text
