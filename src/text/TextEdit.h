#pragma once
// The control that edits one note: a scrollable box that owns a rich-text document with its undo history and
// input controller, paints the document, hosts one code editor per code block and the image-resize frame,
// runs the actions scripts register and counts document changes for saving.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTransform>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "codeedit/CodeEditor.h"
#include "codeedit/ICodeEditorDelegate.h"
#include "doc/DocumentCallbacks.h"
#include "doc/TextDocument.h"
#include "doc/TextHistory.h"
#include "gui/BaseControl.h"
#include "gui/vt/ImageResizeWidget.h"
#include "gui/vt/VirtualWidget.h"
#include "interf/HostEvents.h"
#include "text/PlainTextView.h"
#include "text/TextControl.h"
#include "text/TextEditKeyEvent.h"
#include "text/TextResourceManager.h"

namespace data {
class IDataSourceDevice;
}

namespace text {

class TextEdit : public gui::BaseScrollbox,
                 public doc::DocumentDelegate,
                 public vt::VirtualWidget,
                 public doc::IDocumentAction,
                 public vt::IImageResizeHost {
 public:
  // `device` (may be null) is where the note's images live; not owned.
  explicit TextEdit(data::IDataSourceDevice* device);
  ~TextEdit() override;

  // Event routing: the overlays (code blocks, image frame) first, then the input controller, the key actions,
  // the editor's own virtual widget and the scroll box; every message action last.
  void HandleMessage(ui::EventArgs& msg) override;
  void DispatchOverlayEvent(ui::EventArgs& msg);
  void DispatchInputEvent(ui::EventArgs& msg);
  void ForwardToImageResizer(ui::EventArgs& msg);
  void ForwardToCodeBlocks(ui::EventArgs& msg);
  // The code block whose area holds the point (document units): its document (the note's, or a table cell's)
  // and line; line 0 when none does.
  struct CodeBlockPlace {
    doc::TextDocument* document = nullptr;
    int line = 0;
  };
  CodeBlockPlace CodeBlockAt(QPointF point);
  void ForwardToVirtualWidget(ui::EventArgs& msg);
  void FireKeyboardActions(ui::EventArgs& msg);
  void OnKeyUp(ui::EventArgs&) {}

  // Toolkit side.
  void SetPos(ui::UiRect rect) override;
  void Invalidate() override;
  // Repaints what a key or a click changed instead of the whole control: the lines the document laid out again
  // (those below one whose height changed included), and the carets and selections as last painted and as they
  // are now. Recomputes the scroll range as Invalidate does.
  void RepaintChanges();
  // Repaints after the document's pixels changed with no change to the document itself (a picture arrived, a
  // code block's editor repainted).
  void InvalidateDocument();
  void Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) override;
  void PaintChild(ui::RenderContext* context, const ui::UiRect& rcPaint) override;
  void PaintContent(ui::RenderContext* context, const ui::UiRect& rcPaint);
  void PaintSelections(gfx::Canvas* canvas, int scrollY);
  // The input method's composition over the text at the caret (the canvas in document units); a code block's
  // editor draws its own.
  void PaintImePreedit(gfx::Canvas* canvas, int scrollY);
  // Sets the scroll range from the document's height when an invalidation asked for it.
  void UpdateScrollRange();
  // The vertical scroll range the note's height gives: scrolled to its end, its last line is at the bottom.
  int64_t ContentScrollRange() const;
  // Scrolls by the least amount that shows the whole line of the first cursor's caret (nothing when it shows); in
  // a code block, the line of its code editor's caret.
  void ScrollToCaret();
  // Reports the text's area (inside the padding, the scroll bar included) as "<name>/text" and the first
  // cursor's caret as "<name>/caret", in window pixels, when it has one.
  void Report(ui::LayoutReport& report) override;

  // Virtual-widget side: the editor's own rectangle.
  void OnMousePress(ui::EventArgs& msg) override;
  void OnMouseClick(ui::EventArgs& msg) override;
  using vt::VirtualWidget::IsEnabled;
  using vt::VirtualWidget::SetEnabled;

  // Actions: not owned, never removed; one run per addition; null is ignored.
  void AddKeyboardAction(event::IKeyboardEvent* action);
  void AddMessageAction(ui::IMessageEvent* action);
  void AddClickAction(ui::IMouseEvent* action);
  void AddContentChangeAction(event::IEvent* action);
  // Run when a pasted picture is refused (one Qt cannot read, or too large), so that the window can say so.
  void AddPictureRefusedAction(event::IEvent* action);
  void FirePictureRefused();

  void SetImeOffset(int x, int y);
  // The caret of the first cursor for the input method, moved by the IME offset (window pixels).
  ui::UiRect GetInputCaretRect() const override;
  // The IME composition point (window pixels) set at the last composition start.
  ui::UiPoint GetImeCompositionPoint() const { return imePoint_; }
  bool IsImeComposing() const { return imeComposing_; }
  void ShowImageResizer(std::shared_ptr<doc::HitImageResult> hit);

  // Texts, all UTF-8.
  void SetText(const std::string& text);
  std::string GetText() const;
  // Loads a note; text the document does not accept becomes its plain text. The change count is 0 afterwards.
  // A note (or text) too large to lay out, and bytes that are no text (IsText), are shown read-only as plain
  // text: the editor then takes no edits, counts no changes and gives the bytes back exactly as they came,
  // from GetText and GetTFXml.
  void SetTFXml(const std::string& xml);
  // What the last SetTFXml did.
  enum LoadStatus { kLoaded = 0, kRefusedAsText = 1, kTooLargeReadOnly = 2, kNotTextReadOnly = 3 };
  LoadStatus GetLoadStatus() const { return loadStatus_; }
  bool IsReadOnlyText() const { return readOnlyText_ != nullptr; }
  // A long note goes in by steps after its first screen; true until all its lines are in.
  bool IsLoading() const { return document_->LoadPending(); }
  std::string GetTFXml() const;
  std::string GetHtml() const;
  std::string GetSelectedText() const;

  TextControl* GetTextControl() const { return control_; }
  // The whole document: a note still loading in steps is finished first.
  doc::TextDocument* GetTextDocument() const {
    FinishLoad();
    return document_;
  }
  undo::TextHistory* GetTextHistory() const { return history_; }
  TextResourceManager* GetTextResourceManager() const { return resources_.get(); }
  vt::ImageResizeWidget* GetImageResizer() const { return resizer_.get(); }
  data::IDataSourceDevice* GetDevice() const { return device_; }
  int GetChangeDelta() const { return changeCount_; }
  void SetChangeDelta(int count) { changeCount_ = count; }
  void ClearChangeDelta() { changeCount_ = 0; }
  void SetUserPointer(void* pointer) { userPointer_ = pointer; }
  void* GetUserPointer() const { return userPointer_; }
  // The code editor of the code block on `line` of the note, or of `document` (the note's, or a table cell's);
  // null until that block is painted or takes the caret.
  gui::CodeEditor* GetCodeEditor(int line) const { return GetCodeEditor(document_, line); }
  gui::CodeEditor* GetCodeEditor(const doc::TextDocument* document, int line) const;

  // Document side.
  std::shared_ptr<QImage> GetImage(const std::string& url) override;
  std::shared_ptr<QImage> GetLatexImage(const std::string& formula) override;
  void LoadResources(const std::vector<ft::TextEmbedElement*>& elements) override;
  void DrawCodeBlock(gfx::Canvas* canvas, doc::TextDocument* document, int line) override;
  std::string GetCodeBlockText(const doc::TextDocument* document, int line) override;
  // The code of the block on `line` of the note.
  std::string GetCodeBlockText(int line) { return GetCodeBlockText(document_, line); }
  void LoadResource(ft::TextEmbedElement* element) override;
  void OnDocumentChanged() override;

  // A code editor asked for a part of its block (its own coordinates) to be painted again; `document` holds the
  // block's line.
  void RepaintCodeBlock(doc::TextDocument* document, ft::ParagraphFormat* format, const QRectF& part);
  // A code editor's content height changed: the block of `format` takes that height.
  void OnContentHeightChanged(doc::TextDocument* document, ft::ParagraphFormat* format, double height);
  // The code block on `line` of `document` (the note's, or a table cell's) in the note's units.
  QRectF CodeBlockRect(doc::TextDocument* document, int line) const;

  // Image-frame side.
  void SetCursorType(int type) override { ui::Control::SetCursorType(type); }
  void UpdateNode(int nodeIndex) override;
  vt::Rect GetNodeRect(int nodeIndex) override;

  // Asks the user for a colour, starting at `initial`; an invalid colour when the user cancelled. The default
  // is Qt's colour dialog (modal, alpha channel shown).
  using ColorChooser = std::function<QColor(const QColor& initial, const QString& title)>;
  static constexpr QRgb kInitialColor = 0xFF202124;
  // Null restores the default.
  void SetColorChooser(ColorChooser chooser);
  // A copy: the editor may end while a chooser runs.
  ColorChooser GetColorChooser() const { return colorChooser_; }
  // Expires when the editor is destroyed.
  std::weak_ptr<TextEdit*> Lifetime() const { return alive_; }

  // A paint of this many milliseconds or more is logged as slow.
  static constexpr int kSlowPaintMs = 5;
  static bool IsSlowPaint(long long elapsedMs) { return elapsedMs >= kSlowPaintMs; }

 private:
  // The control rectangle in window pixels (the virtual-widget part has a rectangle of its own).
  const ui::UiRect& Bounds() const { return ui::PlaceHolder::rect_; }
  double Scale() const;
  int ScrollY() const;
  // The control inside its padding (the note's margins, which take the clicks beside the text); its corner is
  // where the document's origin is in the window.
  ui::UiRect TextArea() const;
  ui::UiPoint TextOrigin() const;
  // Moves the event point into document-relative pixels and back.
  void ToDocumentPoint(ui::EventArgs& msg) const;
  void FromDocumentPoint(ui::EventArgs& msg) const;
  void PlaceIme();
  // What a key may change: the first cursor's document and position, and the change count.
  using KeyMark = std::tuple<const doc::TextDocument*, int, int>;
  KeyMark MarkKey() const;
  // The first cursor's caret in window pixels; empty without a cursor.
  ui::UiRect CaretRect() const;
  // The first cursor's caret in document units (there must be one): in a code block, its code editor's caret.
  QRectF CaretLine() const;
  // The key chords and keyboard actions of the note for a key down that a code editor did not take.
  void RunNoteShortcuts(ui::EventArgs& msg);
  void PaintCarets(ui::RenderContext* context);
  // The carets PaintCarets draws, in its units (window pixels ÷ k).
  std::vector<QRectF> CaretRects(double k) const;
  // The carets and the lines of the selections in window pixels, as a paint now draws them.
  std::vector<ui::UiRect> MarkRects() const;
  std::vector<ui::UiRect> paintedMarks_;  // as the last paint drew them
  // A rectangle of the document in window pixels, cut to the part of the control it paints (empty out of view).
  ui::UiRect ToWindowRect(const QRectF& rect) const;
  // The document's changed parts since the last call; the kept image redraws them at its next paint.
  std::vector<QRectF> TakeDocumentDamage();
  // Paints the document over `area` (device pixels) from the kept image of it. The image is made again when the
  // view changed (scrolling, the size, a picture or code block arriving); the parts an edit changed are drawn
  // again in it. The repaints that change nothing in it (the carets, a selection, the window uncovered) then
  // cost the same for a long note as for a short one, and a key what its lines cost. One editor at a time keeps
  // an image (TextEditPaint.cpp).
  void PaintDocument(gfx::Canvas* canvas, const QRect& area, int scrollY, double viewHeight);
  struct DocumentImage {
    QImage pixels;
    QTransform transform;  // document units to device pixels
    QRect area;
    int scrollY = 0;
    double viewHeight = 0, width = 0;
    uint64_t pictureRevision = 0;
    std::vector<QRectF> damage;  // parts of the document to draw again, in its units
  };
  void RedrawDamage(DocumentImage* kept, const QPainter& screen);
  std::unique_ptr<DocumentImage> documentImage_;
  uint64_t pictureRevision_ = 0;  // counts InvalidateDocument
  void ReleaseDocumentImage();

  TextControl* control_ = nullptr;
  doc::TextDocument* document_ = nullptr;
  undo::TextHistory* history_ = nullptr;
  int changeCount_ = 0;
  bool loadingNote_ = false;  // a note being loaded is no change: no actions run, nothing is counted
  bool leftWindowInAction_ = false;  // a content-change action took the editor out of its window
  LoadStatus loadStatus_ = kLoaded;
  // Shows text too large for the document, read-only; the document is left empty.
  // SetTFXml's load of text: a document, its plain text, or read-only when too large.
  void LoadNote(const std::string& xml);
  void ShowReadOnlyText(const std::string& text, const char* notice = PlainTextView::kTooLargeNotice);
  std::unique_ptr<PlainTextView> readOnlyText_;
  // While the document is laid out lazily, the scroll range follows it in steps.
  void FollowLayout();
  bool followingLayout_ = false;
  // A long note goes in kFirstLines at once, then kStepLines per UI task; anything that reads or edits the whole
  // document finishes it first.
  static constexpr size_t kFirstLines = 2000;
  static constexpr size_t kStepLines = 4000;
  void ContinueLoadLater();
  void FinishLoad() const;
  std::vector<event::IKeyboardEvent*> keyboardActions_;
  std::vector<ui::IMouseEvent*> clickActions_;
  std::vector<event::IEvent*> contentChangeActions_;
  std::vector<event::IEvent*> pictureRefusedActions_;
  std::vector<ui::IMessageEvent*> messageActions_;
  bool imeComposing_ = false;
  std::shared_ptr<TextResourceManager> resources_;
  std::shared_ptr<vt::ImageResizeWidget> resizer_;
  double imeOffsetX_ = 0;
  double imeOffsetY_ = 0;
  ui::UiPoint imePoint_;
  int codeBlockCapture_ = 0;
  bool scrollRangeDirty_ = false;
  // Marks the scroll range for a recomputation in a UI task, once per burst.
  void ScheduleScrollRange();
  void* userPointer_ = nullptr;
  data::IDataSourceDevice* device_ = nullptr;
  ColorChooser colorChooser_;
  // The code editors made for code blocks (each block's record points at its editor).
  class CodeBlockHost;
  struct CodeBlockEditor {
    std::unique_ptr<CodeBlockHost> host;
    std::unique_ptr<gui::CodeEditor> editor;
    bool focused = false;
  };
  // The code editor of the code block on `line` of `document`, made now when the block has none yet; null for
  // other lines.
  gui::CodeEditor* CodeEditorOf(doc::TextDocument* document, int line);
  // Gives the code editor of the block the cursor is on the focus (its caret) while this control has it.
  void UpdateCodeEditorFocus();
  // Tells the code editors that their blocks' size may have changed.
  void ResizeCodeEditors();
  std::vector<CodeBlockEditor> codeEditors_;
  // The key chords, run by the input controller.
  std::unique_ptr<TextEditKeyEvent> keyChords_;
  // Deferred tasks hold this weakly, so they do nothing once the editor is gone.
  std::shared_ptr<TextEdit*> alive_;
};

}  // namespace text
