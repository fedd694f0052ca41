/*
 * Turns a formula into SVG by filling the TeX template and running xelatex and then dvisvgm on it
 * in a folder made for that one render. Render stops at the first step that fails, from the length
 * check to reading the SVG, and answers an empty string.
 */
#include "text/LatexRenderer.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/PathHelper.h"
#include "text/ConfinedProgram.h"

namespace text {
namespace {

// One decimal and the unit, as the template takes them: 15 gives "15.0pt" and 14.4 gives "14.4pt".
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

}  // namespace

// Document pixels are 96 per inch and TeX points 72 per inch, so 16 pixels at scale 1.5 give 16 ×
// 0.75 × 1.5 = 18 points.
double TexPointSize(double fontSize, double scale) { return fontSize * 72.0 / 96.0 * scale; }

std::string FillTexTemplate(const std::string& text, double size, const std::string& formula) {
  // Sizes are raised to at least 12 points, so a size of 10 fills in "12.0pt" and "14.4pt".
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
    // The first render that finds a program missing flips the flag and logs; every later one, on
    // any thread, stays silent.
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
  // The folder and everything the programs write into it are removed when `scratch` goes out of
  // scope, on every return below.
  if (!scratch.isValid()) {
    LOG_WARN("cannot make a scratch folder in %s", root.c_str());
    return {};
  }
  const std::string folder = scratch.path().toStdString();
  const std::string base = folder + "/latex_tmp";
  if (!WriteFileAtomic(base + ".tex", FillTexTemplate(*text, size, formula), 0600)) return {};
  // Both programs run inside the folder on relative names. "-no-pdf" makes xelatex leave
  // latex_tmp.xdv for dvisvgm, and batch mode with halt-on-error ends a bad formula instead of
  // waiting for input.
  if (!RunConfined(xelatex,
                   {"-no-pdf", "-no-shell-escape", "-interaction=batchmode", "-halt-on-error", "latex_tmp.tex"},
                   folder, timeout)) {
    LOG_WARN("xelatex rejected a formula (%zu bytes)", formula.size());
    return {};
  }
  if (!RunConfined(dvisvgm, {"--no-fonts", "--no-specials", "--verbosity=0", "latex_tmp.xdv"}, folder, timeout))
    return {};
  return ReadFileBytes(base + ".svg").value_or(std::string());
}

}  // namespace text
