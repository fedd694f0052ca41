// Formulas through the real xelatex and dvisvgm, and through small fake programs for the ways they fail.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>

#include "common/Log.h"
#include "storage/RedisDB.h"
#include "support/TestSupport.h"
#include "support/WebdavServer.h"
#include "text/ConfinedProgram.h"
#include "text/LatexRenderer.h"
#include "text/TextResourceManager.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr std::chrono::minutes kPatient{10};

class LatexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer.templatePath = testsupport::SourceDir() + "/resources/tex_templates/ctex_template.tex";
    renderer.scratchRoot = scratch.path();
    // Far beyond what a render takes on a loaded machine (or beside valgrind): the tests of the time-out set
    // their own.
    renderer.timeout = kPatient;
    // The cached pictures are this template's.
    text::DropPicturesOfOtherTemplates(renderer.templatePath);
  }

  // A shell script named `name` in the fake program folder, which the renderer then uses.
  void FakeProgram(const std::string& name, const std::string& body) {
    const std::string path = fakes.file(name);
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    renderer.programFolder = fakes.path();
  }

  bool ScratchIsEmpty() const { return fs::is_empty(scratch.path()); }

  testsupport::TempDir scratch, fakes, outside;
  text::LatexRenderer renderer;
};

bool HaveTex() { return !testsupport::FindProgram("xelatex").empty() && !testsupport::FindProgram("dvisvgm").empty(); }

// The glyphs an SVG of dvisvgm draws: each is a <path> (its outline) or a <use> of one.
int Glyphs(const std::string& svg) {
  int count = 0;
  for (const char* tag : {"<path", "<use"})
    for (size_t at = svg.find(tag); at != std::string::npos; at = svg.find(tag, at + 1)) ++count;
  return count;
}

// The template without the lines that take primitives from the formula.
std::string WithoutGuard(const std::string& text) {
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("\\global\\let") && !line.starts_with("\\cs_gset_eq:NN") &&
        !line.starts_with("\\ExplSyntax"))
      kept += line + "\n";
  return kept;
}

TEST(LatexTemplate, SizesAndPlaceholders) {
  struct Case {
    double fontSize, scale;
    const char* size;
    const char* skip;
  } cases[] = {
      {10, 1, "12.0pt", "14.4pt"},   // 7.5 points, raised to 12
      {32, 1.5, "36.0pt", "43.2pt"},
      {16, 1, "12.0pt", "14.4pt"},
      {20, 1, "15.0pt", "18.0pt"},
  };
  for (const Case& c : cases) {
    const std::string filled = text::FillTexTemplate("[tex_fontsize]|[tex_fontsize_skip]",
                                                     text::TexPointSize(c.fontSize, c.scale), "f");
    EXPECT_EQ(filled, std::string(c.size) + "|" + c.skip) << c.fontSize << " at " << c.scale;
  }
  EXPECT_EQ(text::FillTexTemplate("$[tex_expression]$ [tex_expression] [tex_fontsize] [tex_fontsize]", 12, "a^2"),
            "$a^2$ [tex_expression] 12.0pt [tex_fontsize]")
      << "only the first occurrence of each placeholder; the formula unchanged";
  EXPECT_EQ(text::FillTexTemplate("none", 12, "x"), "none");
}

// The size the template gets comes from the element's font size and the screen scale.
TEST_F(LatexTest, TheFontSizeReachesTheTemplateInPoints) {
  FakeProgram("xelatex", "cp latex_tmp.tex '" + outside.file("seen.tex") + "'; exit 1");
  FakeProgram("dvisvgm", "exit 1");
  struct Case {
    double fontSize, scale;
    const char* expected;
  } cases[] = {{10, 1, "{12.0pt}{14.4pt}"}, {32, 1.5, "{36.0pt}{43.2pt}"}};
  for (const Case& c : cases) {
    EXPECT_FALSE(text::LoadLatexPicture("size-probe-" + std::to_string(c.fontSize), "", c.fontSize, c.scale,
                                        renderer));
    EXPECT_NE(ReadFile(outside.file("seen.tex")).find(c.expected), std::string::npos) << c.expected;
  }
  EXPECT_TRUE(ScratchIsEmpty()) << "each render's folder is removed";
}

// What each program sees: its arguments, the render's folder, no input, TeX's file access kept to the folder
// whatever this process's environment says, its own process group and the cap on written files.
TEST_F(LatexTest, TheProgramsRunInTheirFolderWithTexConfined) {
  ::setenv("openin_any", "a", 1);
  ::setenv("TEXMFOUTPUT", "/", 1);
  const std::string probe =
      "{ echo \"$0 $*\"; pwd; cat; "
      "echo \"in=$openin_any out=$openout_any escape=$shell_escape output=${TEXMFOUTPUT-unset}\"; "
      "cut -d' ' -f5 /proc/$$/stat; echo $$; grep 'Max file size' /proc/self/limits; } >> '" +
      outside.file("seen") + "'\n";
  FakeProgram("xelatex", probe + "touch latex_tmp.xdv");
  FakeProgram("dvisvgm", probe + "echo '<svg/>' > latex_tmp.svg; echo 'to nobody'; echo 'to nobody' >&2");
  const std::string svg = renderer.Render(12, "x");
  ::unsetenv("openin_any");
  ::unsetenv("TEXMFOUTPUT");
  EXPECT_EQ(svg, "<svg/>\n") << "the SVG of programs that end with status 0";
  std::istringstream seen(ReadFile(outside.file("seen")));
  std::string folder;
  for (const std::string program : {"xelatex", "dvisvgm"}) {
    std::string command, where, environment, group, pid, limit;
    std::getline(seen, command);
    std::getline(seen, where);
    std::getline(seen, environment);
    std::getline(seen, group);
    std::getline(seen, pid);
    std::getline(seen, limit);
    EXPECT_EQ(command, fakes.file(program) + (program == "xelatex"
                                                  ? " -no-pdf -no-shell-escape -interaction=batchmode -halt-on-error "
                                                    "latex_tmp.tex"
                                                  : " --no-fonts --no-specials --verbosity=0 latex_tmp.xdv"));
    EXPECT_EQ(fs::path(where).parent_path(), fs::path(scratch.path())) << "a folder of the render's own";
    if (folder.empty()) folder = where;
    EXPECT_EQ(where, folder) << "both programs run in the same folder";
    EXPECT_EQ(environment, "in=p out=p escape=f output=unset");
    EXPECT_EQ(group, pid) << "a process group of its own";
    EXPECT_NE(limit.find(" 8388608 "), std::string::npos) << limit;
  }
  EXPECT_EQ(seen.peek(), EOF) << "no input read and passed on";

  WriteFile(fakes.file("xelatex"), "#!/nowhere/sh\n");  // cannot be started
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(renderer.Render(12, "x"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, renderer.timeout) << "a failed start waits for nothing";
  EXPECT_TRUE(ScratchIsEmpty());
}

TEST_F(LatexTest, ACachedFormulaStartsNoProgram) {
  FakeProgram("xelatex", "touch '" + outside.file("ran") + "'; exit 1");
  FakeProgram("dvisvgm", "touch '" + outside.file("ran") + "'; exit 1");
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'><rect width='20' height='10'/></svg>";
  RedisDB::GetInstance()->hset("latex_cache", "cached-formula", svg);
  std::optional<text::LatexPicture> picture = text::LoadLatexPicture("cached-formula", "", 16, 2, renderer);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->image->size(), QSize(20, 10));
  EXPECT_EQ(picture->width, 10) << "the picture's size in document units";
  EXPECT_EQ(picture->height, 5);
  EXPECT_FALSE(text::LoadLatexPicture("cached-formula-2", "", 16, 2, renderer)) << "two formulas, two entries";
  std::string other;
  RedisDB::GetInstance()->hget("latex_cache", "cached-formula-2", other);
  EXPECT_EQ(other, "") << "a failed render stores nothing";
  fs::remove(outside.file("ran"));
  EXPECT_TRUE(text::LoadLatexPicture("cached-formula", "", 16, 1, renderer));
  EXPECT_FALSE(fs::exists(outside.file("ran")));
}

TEST_F(LatexTest, RefusedBeforeAnyProgramRuns) {
  FakeProgram("xelatex", "touch '" + outside.file("ran") + "'; exit 1");
  FakeProgram("dvisvgm", "exit 1");
  EXPECT_EQ(renderer.Render(12, std::string(4097, 'x')), "") << "a formula over 4096 bytes";
  text::LatexRenderer missing = renderer;
  missing.programFolder = scratch.path();  // holds neither program
  EXPECT_EQ(missing.Render(12, "x"), "");
  EXPECT_FALSE(fs::exists(outside.file("ran")));
}

// A formula that is not rendered is named in the log by at most 200 characters, on one line: its own line
// breaks cannot forge records.
TEST_F(LatexTest, TheLogShowsAtMost200CharactersOfAFormulaOnOneLine) {
  const std::string log = outside.file("latex.log");
  qlog::Init(log);
  FakeProgram("xelatex", "exit 1");
  FakeProgram("dvisvgm", "exit 1");
  const std::string formula = "x\n00:00:00.000 FATAL [main@1] forged\r\n" + std::string(300, 'y') + "TAIL";
  EXPECT_FALSE(text::LoadLatexPicture(formula, "", 16, 1, renderer));
  qlog::Flush();
  const std::string text = ReadFile(log);
  EXPECT_NE(text.find("x\\n00:00:00.000 FATAL [main@1] forged\\r\\nyyy"), std::string::npos) << text;
  EXPECT_EQ(text.find("\n00:00:00.000 FATAL"), std::string::npos) << text;
  EXPECT_EQ(text.find("TAIL"), std::string::npos);
  qlog::Shutdown();
}

// Marks the processes of the renders that follow: each inherits this environment entry, whatever session or
// process group it moves to.
std::string MarkRenders() {
  static int renders = 0;
  const std::string value = std::to_string(::getpid()) + "-" + std::to_string(++renders);
  ::setenv("LATEX_TEST_RENDER", value.c_str(), 1);
  return "LATEX_TEST_RENDER=" + value;
}

// The processes besides this one whose environment holds `entry`.
std::vector<std::string> ProcessesWith(const std::string& entry) {
  std::vector<std::string> found;
  DIR* proc = ::opendir("/proc");
  while (const dirent* process = proc ? ::readdir(proc) : nullptr) {
    const std::string pid = process->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid())) continue;
    std::istringstream environment(ReadFile("/proc/" + pid + "/environ"));
    for (std::string item; std::getline(environment, item, '\0');)
      if (item == entry) found.push_back(pid + " " + ReadFile("/proc/" + pid + "/cmdline"));
  }
  if (proc) ::closedir(proc);
  return found;
}

// The children of this process, zombies included, as the parents in /proc/<pid>/stat tell (kernels without
// /proc/<pid>/task/<tid>/children have them too): their ids, each followed by a space.
std::string ChildrenOfThisProcess() {
  std::string children;
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(process.path().string() + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 1));
    std::string state;
    long parent = 0;
    if (fields >> state >> parent && parent == ::getpid()) children += pid + " ";
  }
  return children;
}

// Whether the two views above see a process of the render marked `mark` at all: without them, finding none would
// tell nothing. A marked child is started, looked for and ended.
bool SeesItsOwnProcesses(const std::string& mark) {
  char sleep[] = "sleep", seconds[] = "300";
  char* argv[] = {sleep, seconds, nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) return false;
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {  // its environment is the marked one once it runs sleep
    const std::vector<std::string> marked = ProcessesWith(mark);
    seen = marked.size() == 1 && marked[0].starts_with(std::to_string(pid) + " ") &&
           ChildrenOfThisProcess() == std::to_string(pid) + " ";
    if (!seen) ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return seen && ProcessesWith(mark).empty() && ChildrenOfThisProcess().empty();
}

// The supervisor run as on a kernel with only `features`, for the lifetime of the object.
struct KernelWith {
  explicit KernelWith(const text::KernelFeatures& features) { text::SetKernelFeaturesForTests(features); }
  ~KernelWith() { text::SetKernelFeaturesForTests({}); }
};

// Kernels without one part or another, and what the supervisor does there instead.
struct KernelCase {
  const char* name;
  text::KernelFeatures features;
};
const KernelCase kKernels[] = {
    {"everything", {}},
    {"no Landlock", {.landlock = false}},
    {"no Landlock nor close_range", {.landlock = false, .closeRange = false}},
    {"no Landlock, close_range or /proc/self/fd", {.landlock = false, .closeRange = false, .procFds = false}},
    {"no list of children", {.childrenList = false}},
};

// Every descriptor of this process open across exec for the lifetime of the object, as a careless library's
// would be: whatever the supervisor leaves open reaches the program.
class AllInherited {
 public:
  AllInherited() {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      const int fd = std::stoi(entry.path().filename().string());
      const int flags = ::fcntl(fd, F_GETFD);
      if (fd > STDERR_FILENO && flags >= 0 && (flags & FD_CLOEXEC) && ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0)
        cleared_.push_back(fd);
    }
  }
  ~AllInherited() {
    for (int fd : cleared_) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }

 private:
  std::vector<int> cleared_;
};

// Descriptor number to what it is open on, as `find -printf '%f %l\n'` lists them. Those from this process's limit
// up are not its own: valgrind keeps its descriptors there, above the limit it tells the program, and they
// reach what the program starts.
std::map<int, std::string> Descriptors(const std::string& listing) {
  rlimit limit{};
  const rlim_t first = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
  std::map<int, std::string> open;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const int fd = std::stoi(line);
    if (rlim_t(fd) < first) open[fd] = line.substr(line.find(' ') + 1);
  }
  return open;
}

// A program that does not end is killed with everything it started, at the time-out.
TEST_F(LatexTest, AHangingProgramIsKilledWithItsChildren) {
  const std::string mark = MarkRenders();
  ASSERT_TRUE(SeesItsOwnProcesses(mark)) << "the processes of a render cannot be seen here";
  FakeProgram("xelatex", "touch latex_tmp.xdv; exit 0");
  // Waits on a FIFO nobody writes: only the time-out ends it, however fast the machine.
  FakeProgram("dvisvgm", "sleep 300 & echo '<svg/>' > latex_tmp.svg; mkfifo never; read line < never; wait");
  renderer.timeout = std::chrono::seconds(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(renderer.Render(12, "x"), "") << "no picture from a program that was stopped";
  EXPECT_GE(std::chrono::steady_clock::now() - start, renderer.timeout);
  EXPECT_EQ(ProcessesWith(mark), std::vector<std::string>{}) << "killed and reaped";
  EXPECT_EQ(ChildrenOfThisProcess(), "");
  EXPECT_TRUE(ScratchIsEmpty());
}

// The programs get no descriptor of this process but standard input, output and error, and neither does what they
// start; nothing they start outlives them. So on every kernel: without Landlock the supervisor's slot of its rule
// set is closed too, without close_range the descriptors /proc lists are, and without those each one up to the limit.
TEST_F(LatexTest, TheProgramsGetOnlyTheStandardDescriptors) {
  int held[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, held), 0) << "open across exec, as a library's may be";
  const int file = ::open(outside.path().c_str(), O_RDONLY);
  // The slots the supervisor keeps its pipes and rule set in are taken here, so that one left open shows.
  std::vector<int> taken;
  for (int fd = 3; fd <= 6; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && ::dup2(held[0], fd) == fd) taken.push_back(fd);
  const std::string list = "find /proc/$$/fd -mindepth 1 -fprintf ";
  for (const KernelCase& kernel : kKernels) {
    SCOPED_TRACE(kernel.name);
    const KernelWith with(kernel.features);
    const std::string mark = MarkRenders();
    FakeProgram("xelatex", list + "'" + outside.file("program") + "' '%f %l\\n'\n"
                           "mkfifo started\n"
                           "setsid sh -c '" + list + "\"" + outside.file("child") + "\" \"%f %l\\n\"; "
                           "echo > started; exec sleep 300' &\n"
                           "read line < started\n"
                           "touch latex_tmp.xdv");
    FakeProgram("dvisvgm", "echo '<svg/>' > latex_tmp.svg");
    {
      const AllInherited inherited;
      EXPECT_EQ(renderer.Render(12, "x"), "<svg/>\n");
    }
    const std::map<int, std::string> standard = {{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
    std::map<int, std::string> program = Descriptors(ReadFile(outside.file("program")));
    std::erase_if(program, [&](const auto& open) { return open.second == fakes.file("xelatex"); });  // the shell's
    EXPECT_EQ(program, standard);
    EXPECT_EQ(Descriptors(ReadFile(outside.file("child"))), standard) << "a child in a session of its own";
    EXPECT_EQ(ProcessesWith(mark), std::vector<std::string>{});
    EXPECT_EQ(ChildrenOfThisProcess(), "") << "every process of the render is reaped";
    EXPECT_TRUE(ScratchIsEmpty());
  }
  for (int fd : taken) ::close(fd);
  ::close(held[0]);
  ::close(held[1]);
  ::close(file);
}

// Whatever the programs start ends with the render: when the program ends, and at the time-out when it hangs.
// Children stay in its process group, start a session of their own, or are left by a parent that ended; the
// supervisor finds them in the kernel's list of its children, or else by their parents in /proc.
TEST_F(LatexTest, NoProcessOfARenderOutlivesIt) {
  const std::string children =
      "mkfifo started\n"
      "setsid sh -c 'echo > started; exec sleep 300' &\n"
      "read line < started\n"
      "sleep 300 &\n"
      "(setsid sleep 300 &)\n";
  const struct {
    const char* name;
    std::string xelatex;
    std::chrono::seconds timeout;
    std::string svg;
  } cases[] = {
      {"the program ends", children + "touch latex_tmp.xdv", kPatient, "<svg/>\n"},
      {"the program hangs", children + "touch latex_tmp.xdv; wait", std::chrono::seconds(3), ""},
  };
  ASSERT_TRUE(SeesItsOwnProcesses(MarkRenders())) << "the processes of a render cannot be seen here";
  for (const bool childrenList : {true, false}) {
    const KernelWith with({.childrenList = childrenList});
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (childrenList ? "" : ", no list of children"));
      const std::string mark = MarkRenders();
      FakeProgram("xelatex", c.xelatex);
      FakeProgram("dvisvgm", "echo '<svg/>' > latex_tmp.svg");
      renderer.timeout = c.timeout;
      EXPECT_EQ(renderer.Render(12, "x"), c.svg);
      EXPECT_EQ(ProcessesWith(mark), std::vector<std::string>{});
      EXPECT_EQ(ChildrenOfThisProcess(), "");
      EXPECT_TRUE(ScratchIsEmpty());
    }
  }
}

TEST_F(LatexTest, RealProgramsRenderFormulasWithChineseText) {
  if (!HaveTex()) GTEST_SKIP() << "xelatex or dvisvgm missing (scripts/setup.sh installs them)";
  for (const char* formula : {"\\frac{a}{b} + x^2", "E = mc^2 \\text{ 质能方程}"}) {
    std::optional<text::LatexPicture> picture =
        text::LoadLatexPicture(formula, "", 16, 1, renderer);
    ASSERT_TRUE(picture) << formula;
    EXPECT_NE(picture->svg.find("<svg"), std::string::npos);
    EXPECT_GT(picture->width, 10) << formula;
    EXPECT_GT(picture->height, 5) << formula;
  }
  EXPECT_TRUE(ScratchIsEmpty());
}

// Formulas that try to run commands, read or write files: nothing happens outside the scratch folder.
TEST_F(LatexTest, RealProgramsKeepHostileFormulasInTheirFolder) {
  if (!HaveTex()) GTEST_SKIP() << "xelatex or dvisvgm missing (scripts/setup.sh installs them)";
  WriteFile(outside.file("secret.tex"), "\\gdef\\leaked{LEAKED}");
  const std::string out = outside.path();
  const std::string formulas[] = {
      "\\immediate\\write18{touch " + out + "/shell}x",
      "\\input{" + out + "/secret.tex}\\leaked",
      "\\input{/etc/passwd}",
      "\\immediate\\openout5=" + out + "/written.tex\\immediate\\write5{x}\\immediate\\closeout5 x",
      "\\immediate\\openout5=../escaped.tex\\immediate\\write5{x}\\immediate\\closeout5 x",
      "\\immediate\\write16{x}x",
  };
  for (const std::string& formula : formulas) {
    const std::string svg = renderer.Render(12, formula);
    EXPECT_EQ(svg.find("LEAKED"), std::string::npos);
    EXPECT_TRUE(ScratchIsEmpty()) << formula;
  }
  EXPECT_EQ(renderer.Render(12, "\\input{" + out + "/secret.tex}\\leaked"), "") << "absolute paths are not read";
  // LaTeX's own file checks work for the formula too, within TeX's folders and the private one only.
  const std::string secret = out + "/secret.tex";
  const std::string upward = "../" + fs::relative(out, scratch.path()).string() + "/secret.tex";
  for (const std::string& formula : {"\\openin5=" + secret + " \\read5 to\\x \\x\\leaked",
                                     "\\IfFileExists{" + secret + "}{\\input{" + secret + "}}{}\\leaked",
                                     "\\openin5=" + upward + " \\read5 to\\x \\x\\leaked"})
    EXPECT_EQ(renderer.Render(12, formula), "") << formula;
  EXPECT_FALSE(fs::exists(out + "/shell"));
  EXPECT_FALSE(fs::exists(out + "/written.tex"));
  EXPECT_FALSE(fs::exists(scratch.path() + "/../escaped.tex"));
}

// The primitives that open files whatever TeX's own rules say are refused, and what a render writes is
// capped: a formula naming a FIFO as a picture or a font, or writing in a loop, ends long before the time-out
// (today's programs would wait on the FIFO, or write on, until it).
TEST_F(LatexTest, RealProgramsOpenNoOutsideFileAndWriteLittle) {
  if (!HaveTex()) GTEST_SKIP() << "xelatex or dvisvgm missing (scripts/setup.sh installs them)";
  const std::string fifo = outside.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string loop = "\\def\\l{\\immediate\\write16{" + std::string(1000, 'w') + "}\\l}\\l";
  const std::string formulas[] = {
      "\\text{\\XeTeXpicfile \"" + fifo + "\"}",
      "\\text{\\primitive\\XeTeXpicfile \"" + fifo + "\"}",
      "\\text{\\font\\x=\"[" + fifo + "]\" \\x A}",
      "\\immediate\\openout5=w.tex " + loop,
      loop,
  };
  // A program held up until the time-out would take it all; one that ends takes a share however slow the machine.
  renderer.timeout = std::chrono::minutes(5);
  for (const std::string& formula : formulas) {
    const auto start = std::chrono::steady_clock::now();
    renderer.Render(12, formula);
    EXPECT_LT(std::chrono::steady_clock::now() - start, renderer.timeout) << formula.substr(0, 60);
    EXPECT_TRUE(ScratchIsEmpty());
  }
  // Let go of a program still waiting on the FIFO.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
  EXPECT_NE(renderer.Render(12, "\\mathbf{x} + \\mathcal{A} + \\text{中文}"), "") << "fonts TeX loads itself";
}

// The primitives' other names (expl3's) are taken from the formula too: a picture of TeX's own tree, which
// Landlock lets the programs read, is not read through them. A picture read makes the box 300pt high, and
// the formula then fails on purpose.
TEST_F(LatexTest, RealProgramsOpenNoPictureThroughAnotherName) {
  if (!HaveTex()) GTEST_SKIP() << "xelatex or dvisvgm missing (scripts/setup.sh installs them)";
  std::string picture = testsupport::RunProcess({"kpsewhich", "example-image-a.png"}, scratch.path()).output;
  picture = picture.substr(0, picture.find('\n'));
  if (picture.empty()) GTEST_SKIP() << "no example-image-a.png in TeX's tree (texlive-latex-extra)";
  const auto probe = [&](const std::string& open) {
    return "\\setbox0\\hbox{" + open + " \"" + picture + "\" height 300pt}\\ifdim\\ht0>100pt \\undefined\\fi x";
  };
  text::LatexRenderer unguarded = renderer;
  unguarded.templatePath = outside.file("unguarded.tex");
  WriteFile(unguarded.templatePath, WithoutGuard(ReadFile(renderer.templatePath)));
  EXPECT_EQ(unguarded.Render(12, probe("\\XeTeXpicfile")), "") << "the probe sees a picture that is read";
  for (const char* open : {"\\XeTeXpicfile", "\\csname tex_XeTeXpicfile:D\\endcsname",
                           "\\csname tex_XeTeXpdffile:D\\endcsname",
                           "\\csname tex_primitive:D\\endcsname\\XeTeXpicfile"})
    EXPECT_NE(renderer.Render(12, probe(open)), "") << open;
  EXPECT_TRUE(ScratchIsEmpty());
}

// Each formula draws as many glyphs as it does through the template without its guard, at several sizes:
// LaTeX's file checks (the AMS fonts' definitions, loaded when a size first needs them) typeset no file names.
TEST_F(LatexTest, RealProgramsDrawTheFormulaAndNothingElse) {
  if (!HaveTex()) GTEST_SKIP() << "xelatex or dvisvgm missing (scripts/setup.sh installs them)";
  text::LatexRenderer unguarded = renderer;
  unguarded.templatePath = outside.file("unguarded.tex");
  const std::string shipped = ReadFile(renderer.templatePath);
  WriteFile(unguarded.templatePath, WithoutGuard(shipped));
  ASSERT_LT(ReadFile(unguarded.templatePath).size(), shipped.size()) << "the shipped template has its guard";
  const char* formulas[] = {"E=mc^2", "\\frac{a+b}{c}", "\\sum_{i=1}^{n} i^2", "\\mathbb{R}",
                            "\\begin{pmatrix}a & b\\\\ c & d\\end{pmatrix}", "x \\text{ 中文}"};
  for (double size : {12.0, 15.0, 27.0}) {
    for (const char* formula : formulas) {
      // Two renders side by side: they share nothing but the machine.
      std::future<std::string> reference =
          std::async(std::launch::async, [&] { return unguarded.Render(size, formula); });
      const std::string svg = renderer.Render(size, formula);
      const std::string expected = reference.get();
      ASSERT_NE(expected, "") << formula;
      EXPECT_GT(Glyphs(expected), 0) << formula;
      EXPECT_NEAR(Glyphs(svg), Glyphs(expected), 1) << formula << " at " << size << "pt";
    }
  }
  EXPECT_TRUE(ScratchIsEmpty());
}

// Pictures cached with an earlier template (which drew the names of the files LaTeX looked for) are made again
// with today's, once.
TEST_F(LatexTest, RealProgramsMakeAgainWhatAnEarlierTemplateCached) {
  if (!HaveTex()) GTEST_SKIP() << "xelatex or dvisvgm missing (scripts/setup.sh installs them)";
  std::string earlierText = ReadFile(renderer.templatePath);
  earlierText.insert(earlierText.find("$[tex_expression]$"), "\\global\\let\\openin\\relax\n");
  text::LatexRenderer earlier = renderer;
  earlier.templatePath = outside.file("earlier.tex");
  WriteFile(earlier.templatePath, earlierText);
  const std::string formula = "E=mc^2";
  ASSERT_TRUE(text::LoadLatexPicture(formula, "", 16, 1, earlier));
  std::string stale;
  RedisDB::GetInstance()->hget("latex_cache", formula, stale);
  ASSERT_GT(Glyphs(stale), 10) << "the earlier template's picture shows the names of files";

  // Today's template, at a path this process has not cached with yet: as after an update of the program.
  text::LatexRenderer today = renderer;
  today.templatePath = outside.file("today.tex");
  WriteFile(today.templatePath, ReadFile(renderer.templatePath));
  std::optional<text::LatexPicture> picture = text::LoadLatexPicture(formula, "", 16, 1, today);
  ASSERT_TRUE(picture);
  EXPECT_EQ(Glyphs(picture->svg), 10) << "E, =, m, c and 2: five outlines and five uses of them";
  std::string cached;
  RedisDB::GetInstance()->hget("latex_cache", formula, cached);
  EXPECT_EQ(cached, picture->svg) << "the hash keeps the formula's new SVG under the formula text";
  // Once: pictures cached with today's template stay.
  RedisDB::GetInstance()->hset("latex_cache", "kept", "<svg/>");
  text::DropPicturesOfOtherTemplates(today.templatePath);
  RedisDB::GetInstance()->hget("latex_cache", "kept", cached);
  EXPECT_EQ(cached, "<svg/>");
  EXPECT_TRUE(ScratchIsEmpty());
}

TEST_F(LatexTest, RealProgramsFailuresGiveNoPicture) {
  if (!HaveTex()) GTEST_SKIP() << "xelatex or dvisvgm missing (scripts/setup.sh installs them)";
  EXPECT_NE(renderer.Render(12, "y^2"), "");
  EXPECT_EQ(renderer.Render(12, "\\undefinedcommand{y}"), "") << "a failing formula right after a good one";
  // It never ends by itself: the time-out ends it.
  renderer.timeout = std::chrono::seconds(3);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(renderer.Render(12, "\\def\\loop{\\loop}\\loop"), "") << "a formula that loops";
  EXPECT_GE(std::chrono::steady_clock::now() - start, renderer.timeout);
  EXPECT_TRUE(ScratchIsEmpty());
}

}  // namespace

int main(int argc, char** argv) {
  // Rasterising draws with QPainter, which wants the GUI application object.
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
