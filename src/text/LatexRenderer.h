#pragma once
// Formulas to SVG through xelatex and dvisvgm. Each render fills the TeX template in a fresh private folder,
// runs the two programs there confined (RunConfined) with shell escapes off, and removes the folder. The
// template takes from the formula the primitives that open pictures or write files.
// Blocking: run it on the process-launcher thread.
#include <chrono>
#include <string>

namespace text {

// The template's placeholders.
inline constexpr char kTexExpression[] = "[tex_expression]";
inline constexpr char kTexFontSize[] = "[tex_fontsize]";
inline constexpr char kTexFontSizeSkip[] = "[tex_fontsize_skip]";
inline constexpr size_t kMaxFormulaLength = 4096;

// The TeX size in points of a formula in text of `fontSize` document pixels at the screen scale `scale`.
double TexPointSize(double fontSize, double scale);
// The template with its first placeholders filled: the formula unchanged, the size (at least 12) and 1.2 times
// it, each as "%.1fpt".
std::string FillTexTemplate(const std::string& text, double size, const std::string& formula);

struct LatexRenderer {
  std::string templatePath = "resources/tex_templates/ctex_template.tex";
  // Where the programs are looked for ("" : the PATH).
  std::string programFolder;
  std::chrono::milliseconds timeout{30000};
  // Where the private folders are made ("" : the per-user "tmp" folder).
  std::string scratchRoot;

  // The SVG of the formula at `size` points; "" when it is too long, the programs are missing (one WARN per
  // process naming the packages), fail or run out of time.
  std::string Render(double size, const std::string& formula) const;
};

}  // namespace text
