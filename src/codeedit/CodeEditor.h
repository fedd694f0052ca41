#pragma once
// The source-code editor: Scintilla driven without a window of its own. It paints into its host control's
// canvas, takes the toolkit's events, scrolls with the host's vertical scroll bar, uses Qt's clipboard, and
// tells the host when the height of its content changes. UI thread only.
#include <QRectF>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "codeedit/CodeEditorSettings.h"
#include "codeedit/EditorWindow.h"
#include "codeedit/ICodeEditorDelegate.h"
#include "codeedit/ScintillaInternals.h"

class QObject;

namespace gfx {
class Canvas;
}

namespace ui {
class Window;
struct EventArgs;
}  // namespace ui

namespace gui {

// Clipboard formats that mark how a copy was made, so that a paste can restore its shape.
inline constexpr const char* kMimeColumnSelect = "application/x-quorvel-column-select";
inline constexpr const char* kMimeBlockType = "application/x-quorvel-block-type";  // one byte: 2 = rectangle
inline constexpr const char* kMimeLineSelect = "application/x-quorvel-line-select";
inline constexpr const char* kMimeLineTag = "application/x-quorvel-line-tag";

class CodeEditor : public Scintilla::Internal::ScintillaBase {
 public:
  // `technology` is kept as the component's technology (0 in the code window, 1 in the rich-text editor).
  CodeEditor(ICodeEditorDelegate* delegate, ui::Window* hostWindow, int technology);
  ~CodeEditor() override;
  CodeEditor(const CodeEditor&) = delete;
  CodeEditor& operator=(const CodeEditor&) = delete;

  // One toolkit event.
  virtual void HandleMessage(ui::EventArgs& event);
  virtual bool StartAutoCompleteWord(bool onlyOneWord);
  virtual bool StartAutoComplete();
  virtual bool StartCallTip();

  // The caret relative to the delegate's editor rectangle (host-window coordinates when that is in them).
  QRectF CaretRectInWindow();
  // The input method's text being composed; shown at the caret until it is committed or cleared.
  void SetImePreedit(const QString& text);

  // Paints the part `rc` (editor coordinates) into `canvas`, whose origin is the editor's top-left corner.
  void Paint(gfx::Canvas* canvas, const QRectF& rc);
  // Line height times the number of lines (folding and wrapping are not counted).
  double GetContentHeight() const;
  // Grows by one with every change of the text (typing, a paste, a deletion, an undo or a redo), so that a host
  // can tell whether an event changed it.
  uint64_t TextRevision() const { return textRevision_; }
  // Whether the last key down was one of the component's own keys (a command ran for it).
  bool LastKeyConsumed() const { return keyDownConsumed_; }

  // Sends a component message; a failure inside the component is logged and answers 0.
  Scintilla::sptr_t SendMessage(Scintilla::Message message, Scintilla::uptr_t wParam = 0, Scintilla::sptr_t lParam = 0);
  Scintilla::sptr_t SendMessage(unsigned int message, Scintilla::uptr_t wParam = 0, Scintilla::sptr_t lParam = 0) {
    return SendMessage(static_cast<Scintilla::Message>(message), wParam, lParam);
  }
  // Typed calls; they raise Scintilla::Failure for a failure status, as the component's wrapper does.
  Scintilla::ScintillaCall& Call() { return call_; }
  // The function behind the direct-call wrapper.
  static intptr_t DirectStatusFunction(intptr_t editor, unsigned int message, uintptr_t wParam, intptr_t lParam,
                                       int* status);

  ICodeEditorDelegate* delegate() const { return delegate_; }
  ui::Window* hostWindow() const { return hostWindow_; }

  // Settings from the property files and .editorconfig (read once, at construction).
  const CodeEditorSettings& settings() const { return settings_; }
  const PropSetFile& properties() const { return settings_.combinedSet; }
  virtual void ReadEmbeddedProperties();
  std::string FileNameForPatterns() const;
  std::string LanguageProperty(std::string_view pattern, std::string_view fallback) const;
  Colour PropertyColour(std::string_view key, Colour fallback) const;
  Colour PropertyColourAlpha(std::string_view key, Colour fallback) const;
  StyleWords StyleAndWordsFor(std::string_view prefix) const;
  std::string IndentationExamineValue() const;
  void SetOneStyle(int style, const StyleSpec& spec);
  void ApplyLanguageStyles(const std::string& language);
  void SetIndicator(const IndicatorSpec& spec);
  void DefineMarker(int marker, int symbol, Colour fore, Colour back, Colour backSelected, int strokeWidth);

  // Typing aids.
  Sci::Line LineIndentation(Sci::Line line);
  Sci::Position LineIndentPosition(Sci::Line line);
  void SetLineIndentation(Sci::Line line, Sci::Line indentation);
  Sci::Line BlockIndentation(Sci::Line line);
  enum class IndentationStatus { None = 0, BlockStart = 1, BlockEnd = 2, KeywordStart = 3 };
  IndentationStatus LineIndentState(Sci::Line line);
  std::vector<std::string> LinePartsInStyle(Sci::Line line, const StyleWords& words);
  bool IsBlankRange(Sci::Position start, Sci::Position end);
  void AutoIndent(char ch);

 protected:
  // Called for each typed character the component added (typing aids hook in here).
  virtual void OnCharAdded(int ch);

  // Component operations.
  void Initialise() override;
  void SetVerticalScrollPos() override;
  void SetHorizontalScrollPos() override {}
  bool ModifyScrollBars(Sci::Line nMax, Sci::Line nPage) override;
  // While painting: the part of the editor its host shows, with the part being painted (styling after a change
  // that runs on past a line's end goes as far as this, not through the whole of a tall code block).
  Scintilla::Internal::PRectangle GetClientDrawingRectangle() override;
  void Copy() override;
  void Paste() override;
  void ClaimSelection() override {}
  void NotifyChange() override {}
  void NotifyParent(Scintilla::NotificationData scn) override;
  void CopyToClipboard(const Scintilla::Internal::SelectionText& selectedText) override;
  void SetMouseCapture(bool on) override;
  bool HaveMouseCapture() override { return mouseCaptured_; }
  std::string UTF8FromEncoded(std::string_view) const override { return {}; }
  std::string EncodedFromUTF8(std::string_view) const override { return {}; }
  Scintilla::sptr_t DefWndProc(Scintilla::Message, Scintilla::uptr_t, Scintilla::sptr_t) override { return 0; }
  void CreateCallTipWindow(Scintilla::Internal::PRectangle) override {}
  void AddToPopUp(const char*, int = 0, bool = true) override {}
  // No timers: the caret does not blink, nothing dwells or scrolls by itself.
  bool FineTickerRunning(TickReason) override { return false; }
  void FineTickerStart(TickReason, int, int) override {}
  void FineTickerCancel(TickReason) override {}

 private:
  // The component's window: the editor's rectangle in its host, and the canvas while painting.
  class Area : public EditorWindow {
   public:
    explicit Area(CodeEditor* editor) : editor_(editor) {}
    Scintilla::Internal::PRectangle ClientRectangle() const override;
    void InvalidateRectangle(Scintilla::Internal::PRectangle rc) override;
    void SetCursor(Scintilla::Internal::Window::Cursor cursor) override;
    gfx::Canvas* PaintCanvas() const override { return canvas_; }
    int LogPixelsY() const override;
    void setCanvas(gfx::Canvas* canvas) { canvas_ = canvas; }

   private:
    CodeEditor* editor_;
    gfx::Canvas* canvas_ = nullptr;
  };

  // Property settings, applied by the constructor in this order.
  void ReadGlobalProperties();
  void ReadLocalProperties();
  void ReadProperties();
  void ReadInitialFlags();
  void ApplyInitialSettings();
  void UpdateLineNumberMargin();
  // Widens or narrows the line-number margin when the number of the last line has another count of digits.
  void FitLineNumberMargin();
  int LineNumberDigits();
  void ReadStyles();
  void CheckMonospacedStyles();
  void ReadFoldMarkers();
  void ReadBookmarkMarker();
  void ReadEditorConfig(const std::string& fileName);
  void ApplyElementColour(int element, std::string_view key);
  void AssignKey(int key, int modifiers, int command);
  std::string SendText(unsigned int message, Scintilla::uptr_t wParam = 0);

  // Input, already taken apart from the toolkit's event.
  void OnKeyDown(unsigned virtualKey, bool extended, Scintilla::KeyMod modifiers);
  void OnChar(char16_t unit);
  void OnWheel(int delta, bool shift, bool control);
  void OnScrollBarMoved(int64_t position);
  void OnRightButtonDown(Scintilla::Internal::Point pt, unsigned time, Scintilla::KeyMod modifiers);
  void SetFocused(bool focused);
  void UpdateContentHeight();
  void PaintOnce(gfx::Canvas* canvas, Scintilla::Internal::PRectangle rc);
  void PaintImePreedit(gfx::Canvas* canvas);
  Scintilla::Internal::Point EditorPoint(int x, int y);
  // The host's vertical scroll bar, in document positions.
  int64_t HostScrollPos();
  void SetHostScrollPos(int64_t position);
  bool SetHostScrollRange(int64_t maximum);

  CodeEditorSettings settings_;
  Area area_{this};
  Scintilla::ScintillaCall call_;
  ICodeEditorDelegate* delegate_;
  ui::Window* hostWindow_;
  bool keyDownConsumed_ = false;
  char16_t pendingHighSurrogate_ = 0;
  bool leaveTracking_ = false;
  int wheelAccumulator_ = 0;
  unsigned wheelLines_ = 3;
  bool mouseCaptured_ = false;
  double lastContentHeight_ = 0;
  uint64_t textRevision_ = 0;
  int marginDigits_ = 0;  // the digits the line-number margin was sized for
  // Takes the input method's composition from the host widget while the editor has the focus.
  std::unique_ptr<QObject> imePreeditFilter_;
  QString imePreedit_;
};

}  // namespace gui
