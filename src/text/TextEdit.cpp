#include "text/TextEdit.h"

#include <QColorDialog>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/Log.h"
#include "common/TextCodec.h"
#include "doc/FontManager.h"
#include "doc/InlineFormat.h"
#include "doc/TextCursor.h"
#include "text/LayoutHandler.h"
#include "thread/NoteThread.h"
#include "thread/UiActivity.h"
#include "ui/DpiManager.h"
#include "ui/GlobalManager.h"
#include "ui/Window.h"

namespace text {

namespace {

// The image of a frame hit, as the frame sees it.
class ResizableEmbedImage : public vt::IResizableImage {
 public:
  explicit ResizableEmbedImage(ft::InlineEmbedImage* image) : image_(image) {}
  int GetIntrinsicWidth() const override { return image_->intrinsic_width; }
  int GetIntrinsicHeight() const override { return image_->intrinsic_height; }
  void SetDisplaySize(int width, int height) override {
    image_->width = width;
    image_->height = height;
  }
  vt::ImageBox GetLayoutRect() const override {
    const QRectF& r = image_->rect;
    return {float(r.left()), float(r.top()), float(r.right()), float(r.bottom())};
  }

 private:
  ft::InlineEmbedImage* image_;
};

struct EditorHitImage : vt::HitImage {
  explicit EditorHitImage(ft::InlineEmbedImage* embed) : adapter(embed) { image = &adapter; }
  ResizableEmbedImage adapter;
};

}  // namespace

// What the code editor of one code block sees of the editor: the block's size in document units with the
// origin at its corner (the editor hands it block-relative points), and no scroll bar: a block is as tall as
// its code, and the note's bar counts the note's own document units.
class TextEdit::CodeBlockHost : public gui::ICodeEditorDelegate {
 public:
  // `format` is the block's record in `holder` (the note's document or a table cell's); records and the cells
  // of their tables live as long as the note's document.
  CodeBlockHost(TextEdit* editor, doc::TextDocument* holder, ft::ParagraphFormat* format)
      : editor_(editor), holder_(holder), format_(format) {}
  gui::EditorRect GetEditorRect() override {
    const ft::CodeBlock* block = format_->GetCodeBlock();
    const double width = block->width > 0 ? block->width : holder_->GetWidth();
    const int height = block->height > 0 ? block->height : ft::CodeBlock::kDefaultHeight;
    return {0, 0, int32_t(width), height};
  }
  // The block's lines in the note's view: a paint styles code as far as the view, never the whole block.
  gui::EditorRect GetShownRect() override {
    const gui::EditorRect all = GetEditorRect();
    const int line = format_->GetDrawLine();
    if (line <= 0 || holder_->GetLineFormat(line).GetParagraphFormat() != format_) return all;
    const double top = editor_->ScrollY() - editor_->CodeBlockRect(holder_, line).top();
    const double bottom = top + editor_->GetInnerRect().GetHeight() / editor_->Scale();
    const auto clamp = [&all](double v) { return int32_t(std::clamp(v, double(all.top), double(all.bottom))); };
    return {all.left, clamp(std::floor(top)), all.right, clamp(std::ceil(bottom))};
  }
  void SetCursorType(int type) override { editor_->SetCursorType(type); }
  void Invalidate() override { editor_->InvalidateDocument(); }
  void InvalidateRect(const gui::EditorRect& part) override {
    editor_->RepaintCodeBlock(holder_, format_, QRectF(part.left, part.top, double(part.right) - part.left,
                                              double(part.bottom) - part.top));
  }
  ui::ScrollBar* GetVerticalScrollBar() override { return nullptr; }
  bool IsVisible() override { return editor_->IsVisible(); }
  ui::Control* GetControl() override { return editor_; }
  void OnContentHeightChanged(gui::CodeEditor*, double height) override {
    editor_->OnContentHeightChanged(holder_, format_, height);
  }

 private:
  TextEdit* editor_;
  doc::TextDocument* holder_;
  ft::ParagraphFormat* format_;
};

TextEdit::TextEdit(data::IDataSourceDevice* device)
    : document_(new doc::TextDocument),
      resources_(std::make_shared<TextResourceManager>(this, device)),
      resizer_(std::make_shared<vt::ImageResizeWidget>(this)),
      device_(device),
      alive_(std::make_shared<TextEdit*>(this)) {
  ui::Control::SetCursorType(ui::kCursorIBeam);
  SetWantTab(true);
  control_ = new TextControl(document_, this);
  keyChords_ = std::make_unique<TextEditKeyEvent>(this);
  control_->AddKeyEvent(keyChords_.get());
  doc::FontManager::GetInstance()->AddFontPath("third_party/fonts");
  ft::TextInlineFormat format(document_);
  format.SetFontSize(16);
  document_->SetDefaultFormat(format);
  document_->SetDocumentDelegate(this);
  document_->SetParagraphSpacing(1.5);
  history_ = new undo::TextHistory(document_);
  resizer_->SetEnabled(false);
  document_->AddDocumentAction(this);
  document_->SetNodeLayoutHandler(std::make_shared<layout_handler::LayoutHandlerChain>(document_));
  SetColorChooser(nullptr);
}

void TextEdit::SetColorChooser(ColorChooser chooser) {
  if (chooser) {
    colorChooser_ = std::move(chooser);
    return;
  }
  colorChooser_ = [](const QColor& initial, const QString& title) {
    return QColorDialog::getColor(initial, nullptr, title, QColorDialog::ShowAlphaChannel);
  };
}

TextEdit::~TextEdit() {
  alive_.reset();
  ReleaseDocumentImage();
  resizer_.reset();
  // A save of a pasted picture may still hold the manager: it must not reach this editor any more.
  resources_->Detach();
  resources_.reset();
  delete history_;
  // The document's records point at the code editors; they go first, while the document stays.
  document_->SetDocumentDelegate(nullptr);
  codeEditors_.clear();
  delete document_;
  delete control_;
}

double TextEdit::Scale() const { return ui::DpiManager::GetInstance()->GetScalef(); }

int TextEdit::ScrollY() const { return vbar_ ? int(vbar_->GetScrollPos()) : 0; }

void TextEdit::AddKeyboardAction(event::IKeyboardEvent* action) {
  if (action) keyboardActions_.push_back(action);
}
void TextEdit::AddMessageAction(ui::IMessageEvent* action) {
  if (action) messageActions_.push_back(action);
}
void TextEdit::AddClickAction(ui::IMouseEvent* action) {
  if (action) clickActions_.push_back(action);
}
void TextEdit::AddContentChangeAction(event::IEvent* action) {
  if (action) contentChangeActions_.push_back(action);
}
void TextEdit::AddPictureRefusedAction(event::IEvent* action) {
  if (action) pictureRefusedActions_.push_back(action);
}

void TextEdit::FirePictureRefused() {
  ui::Window* window = GetWindow();
  const ui::Window::DeferDeletes guard(window);
  const std::vector<event::IEvent*> actions = pictureRefusedActions_;
  for (event::IEvent* action : actions) {
    action->Execute();
    if (GetWindow() != window) break;  // taken out of its window: nothing more runs on it
  }
}

void TextEdit::SetImeOffset(int x, int y) {
  imeOffsetX_ = x;
  imeOffsetY_ = y;
}

void TextEdit::ShowImageResizer(std::shared_ptr<doc::HitImageResult> hit) {
  if (!hit || !hit->image) return;
  auto frameHit = std::make_shared<EditorHitImage>(hit->image);
  frameHit->rect = {hit->left, hit->top, hit->right, hit->bottom};
  frameHit->lineOffset = hit->line_offset;
  frameHit->nodeIndex = hit->node_index;
  resizer_->SetImage(frameHit);
  resizer_->SetEnabled(true);
  Invalidate();
}

void TextEdit::SetText(const std::string& text) {
  readOnlyText_.reset();
  const std::u16string wide = Utf8ToWide(text);
  // Only the head of the text goes to the log: it may be a whole note.
  LOG_DEBUG("set text:%s", Utf8Head(text, TextEditKeyEvent::kLoggedCharacters).c_str());
  document_->DisableDelta();
  doc::TextCursor cursor(document_);
  cursor.ClearDocument();
  if (!document_->TextFits(wide)) {
    document_->EnableDelta();
    ShowReadOnlyText(text);
    return;
  }
  cursor.InsertText(wide);
  document_->EnableDelta();
  Invalidate();
}

std::string TextEdit::GetText() const {
  FinishLoad();
  return readOnlyText_ ? readOnlyText_->Text() : WideToUtf8(document_->GetText());
}

void TextEdit::SetTFXml(const std::string& xml) {
  const thread::UiActivity activity("text::TextEdit::SetTFXml");
  // While the old note is cleared and the new one read, a change action that saves would write a half-loaded
  // document over a note: loading runs no actions.
  loadingNote_ = true;
  readOnlyText_.reset();
  document_->DisableDelta();
  doc::TextCursor(document_).ClearDocument();
  if (IsText(xml)) {
    LoadNote(xml);
  } else {
    LOG_WARN("note of %zu bytes is no text (NUL bytes or bytes that are not UTF-8): shown read-only", xml.size());
    ShowReadOnlyText(xml, PlainTextView::kNotTextNotice);
    loadStatus_ = kNotTextReadOnly;
  }
  ClearChangeDelta();
  document_->EnableDelta();
  loadingNote_ = false;
  Invalidate();
}

void TextEdit::LoadNote(const std::string& xml) {
  switch (document_->LoadTFXml(xml, kFirstLines)) {
    case doc::TextDocument::LoadResult::loaded:
      loadStatus_ = kLoaded;
      ContinueLoadLater();
      break;
    case doc::TextDocument::LoadResult::refused:
      LOG_WARN("set tf xml failed, fallback to text");
      SetText(xml);
      loadStatus_ = readOnlyText_ ? kTooLargeReadOnly : kRefusedAsText;
      break;
    case doc::TextDocument::LoadResult::tooLarge:
      ShowReadOnlyText(xml);
      loadStatus_ = kTooLargeReadOnly;
      break;
  }
}

void TextEdit::ContinueLoadLater() {
  if (!document_->LoadPending()) return;
  std::weak_ptr<TextEdit*> alive = alive_;
  thread::NoteThread::PostTask(thread::NoteThread::UI,
                               thread::Location("text::TextEdit::ContinueLoadLater", __FILE__, __LINE__), [alive] {
                                 auto self = alive.lock();
                                 if (!self) return;
                                 TextEdit* editor = *self;
                                 editor->loadingNote_ = true;
                                 editor->document_->ContinueLoad(kStepLines);
                                 editor->loadingNote_ = false;
                                 editor->Invalidate();
                                 editor->ContinueLoadLater();
                               });
}

void TextEdit::FinishLoad() const {
  if (!document_->LoadPending()) return;
  TextEdit* self = const_cast<TextEdit*>(this);
  self->loadingNote_ = true;
  document_->FinishLoad();
  self->loadingNote_ = false;
  self->Invalidate();
}

void TextEdit::ShowReadOnlyText(const std::string& text, const char* notice) {
  if (notice == PlainTextView::kTooLargeNotice)
    LOG_WARN("note too large to edit (%zu bytes): shown read-only as plain text", text.size());
  readOnlyText_ = std::make_unique<PlainTextView>(text, notice, document_->GetWidth());
  if (vbar_) vbar_->SetScrollPos(0);
  Invalidate();
}

std::string TextEdit::GetTFXml() const {
  FinishLoad();
  return readOnlyText_ ? readOnlyText_->Text() : WideToUtf8(document_->GetTFXml(false));
}

std::string TextEdit::GetHtml() const {
  FinishLoad();
  if (!readOnlyText_) return WideToUtf8(document_->ToHtml());
  return "<pre>" + QString::fromStdString(readOnlyText_->Text()).toHtmlEscaped().toStdString() + "</pre>";
}

std::string TextEdit::GetSelectedText() const {
  FinishLoad();
  if (readOnlyText_) return {};
  for (doc::TextCursor* cursor : control_->GetCursors())
    if (cursor->HasSelection()) return WideToUtf8(cursor->GetSelectedText());
  return {};
}

gui::CodeEditor* TextEdit::GetCodeEditor(const doc::TextDocument* document, int line) const {
  ft::ParagraphFormat* format = document->GetLineFormat(line).GetParagraphFormat();
  ft::CodeBlock* block = format && format->IsCodeBlock() ? format->GetCodeBlock() : nullptr;
  return block ? static_cast<gui::CodeEditor*>(block->host) : nullptr;
}

std::shared_ptr<QImage> TextEdit::GetImage(const std::string& url) { return resources_->GetImage(url); }

std::shared_ptr<QImage> TextEdit::GetLatexImage(const std::string& formula) {
  return resources_->GetLatexImage(formula);
}

void TextEdit::LoadResources(const std::vector<ft::TextEmbedElement*>& elements) {
  resources_->LoadResources(elements);
}

void TextEdit::LoadResource(ft::TextEmbedElement* element) {
  if (element) resources_->LoadResources({element});
}

gui::CodeEditor* TextEdit::CodeEditorOf(doc::TextDocument* document, int line) {
  ft::ParagraphFormat* format = document->GetLineFormat(line).GetParagraphFormat();
  ft::CodeBlock* block = format && format->IsCodeBlock() ? format->GetCodeBlock() : nullptr;
  if (!block) return nullptr;
  format->SetDrawLine(line);
  if (!block->host) {
    auto host = std::make_unique<CodeBlockHost>(this, document, format);
    auto editor = std::make_unique<gui::CodeEditor>(host.get(), GetWindow(), 1);
    editor->SendMessage(Scintilla::Message::InsertText, 0, reinterpret_cast<Scintilla::sptr_t>(block->code.c_str()));
    editor->SendMessage(Scintilla::Message::EmptyUndoBuffer);
    ui::EventArgs resize;
    resize.Type = ui::kEventResize;
    editor->HandleMessage(resize);
    ui::EventArgs blur;
    blur.Type = ui::kEventKillFocus;
    editor->HandleMessage(blur);
    block->host = editor.get();
    codeEditors_.push_back({std::move(host), std::move(editor)});
  }
  return static_cast<gui::CodeEditor*>(block->host);
}

void TextEdit::DrawCodeBlock(gfx::Canvas* canvas, doc::TextDocument* document, int line) {
  if (!document) return;
  gui::CodeEditor* editor = CodeEditorOf(document, line);
  if (!editor) return;
  const ft::CodeBlock* block = document->GetLineFormat(line).GetParagraphFormat()->GetCodeBlock();
  const double width = block->width > 0 ? block->width : document->GetWidth();
  const double height = block->height > 0 ? block->height : ft::CodeBlock::kDefaultHeight;
  // Only the part the paint reaches (the view, or the part of it drawn again): the code editor lays out and
  // draws the lines there, not those of the whole block.
  QRectF shown(0, 0, width, height);
  const QPainter* painter = canvas->painter();
  if (painter->hasClipping()) shown &= painter->clipBoundingRect();
  if (shown.isEmpty()) return;
  canvas->save();
  editor->Paint(canvas, shown);
  canvas->restore();
}

std::string TextEdit::GetCodeBlockText(const doc::TextDocument* document, int line) {
  if (!document) return {};
  gui::CodeEditor* editor = GetCodeEditor(document, line);
  if (!editor) {
    ft::ParagraphFormat* format = document->GetLineFormat(line).GetParagraphFormat();
    return format && format->GetCodeBlock() ? format->GetCodeBlock()->code : std::string();
  }
  const auto length = editor->SendMessage(Scintilla::Message::GetLength);
  std::string buffer(size_t(length) + 1, '\0');
  editor->SendMessage(Scintilla::Message::GetText, Scintilla::uptr_t(length + 1),
                      reinterpret_cast<Scintilla::sptr_t>(buffer.data()));
  buffer.resize(size_t(length));
  return buffer;
}

void TextEdit::ResizeCodeEditors() {
  for (const CodeBlockEditor& block : codeEditors_) {
    ui::EventArgs resize;
    resize.Type = ui::kEventResize;
    block.editor->HandleMessage(resize);
  }
}

void TextEdit::UpdateCodeEditorFocus() {
  gui::CodeEditor* current = nullptr;
  const std::vector<doc::TextCursor*>& cursors = control_->GetCursors();
  // The block the caret is on gets its code editor now, painted or not: it takes the keys from here on.
  if (IsFocused() && !cursors.empty()) current = CodeEditorOf(cursors[0]->GetDocument(), cursors[0]->GetLine());
  for (CodeBlockEditor& block : codeEditors_) {
    const bool focused = block.editor.get() == current;
    if (focused == block.focused) continue;
    block.focused = focused;
    ui::EventArgs change;
    change.Type = focused ? ui::kEventSetFocus : ui::kEventKillFocus;
    block.editor->HandleMessage(change);
    InvalidateDocument();
  }
}

void TextEdit::RepaintCodeBlock(doc::TextDocument* document, ft::ParagraphFormat* format, const QRectF& part) {
  ui::Window* window = GetWindow();
  const int line = format->GetDrawLine();
  if (!documentImage_ || !window || readOnlyText_ || line <= 0 ||
      document->GetLineFormat(line).GetParagraphFormat() != format) {
    InvalidateDocument();
    return;
  }
  // Only that part of the kept picture is drawn again (a key in a long block costs one line, not the view); the
  // lines the document laid out again too.
  const QRectF block = CodeBlockRect(document, line);
  const QRectF damage = part.translated(block.topLeft()) & block;
  std::vector<QRectF>& kept = documentImage_->damage;
  // A key reports its line more than once (the text, the caret before and after): it is drawn once.
  if (!damage.isEmpty() && std::none_of(kept.begin(), kept.end(), [&](const QRectF& r) { return r.contains(damage); })) {
    kept.push_back(damage);
    window->Invalidate(ToWindowRect(damage));
  }
  for (const QRectF& changed : TakeDocumentDamage()) window->Invalidate(ToWindowRect(changed));
  ScheduleScrollRange();
}

void TextEdit::OnContentHeightChanged(doc::TextDocument* document, ft::ParagraphFormat* format, double height) {
  if (!format || format->GetDrawLine() <= 0 || !format->GetCodeBlock()) return;
  format->GetCodeBlock()->height = int(height);
  // The code editor tells its height while the document paints the block; the block is laid out again once that
  // paint is over (laying out inside it can leave the lines after the block without a layout, never painted). A
  // cell's document lives as long as the note's.
  const int line = format->GetDrawLine();
  std::weak_ptr<TextEdit*> alive = alive_;
  thread::NoteThread::PostTask(thread::NoteThread::UI,
                               thread::Location("text::TextEdit::OnContentHeightChanged", __FILE__, __LINE__),
                               [alive, document, line] {
                                 auto self = alive.lock();
                                 if (!self) return;
                                 document->UpdateNode(line);
                                 (*self)->InvalidateDocument();
                               });
}

QRectF TextEdit::CodeBlockRect(doc::TextDocument* document, int line) const {
  const QRectF block = document->GetNodeRect(line);
  if (document == document_) return block;
  return block.translated(doc::PositionDeep(document, 0).GetDocumentBound().topLeft());
}

void TextEdit::OnDocumentChanged() {
  // Read-only text takes no edits: a change made to the (empty) document behind it by a script counts nothing.
  if (loadingNote_ || readOnlyText_) return;
  // An action may take this editor out of its window, which then deletes it only once the change that got here
  // has unwound, or add actions. The actions of this change run from a copy; once one has taken the editor out
  // of its window, no action runs until the editor is in a window again.
  ui::Window* window = GetWindow();
  if (window) leftWindowInAction_ = false;
  if (!leftWindowInAction_) {
    const ui::Window::DeferDeletes guard(window);
    const std::vector<event::IEvent*> actions = contentChangeActions_;
    for (event::IEvent* action : actions) {
      action->Execute();
      if (window && GetWindow() != window) {
        leftWindowInAction_ = true;
        break;
      }
    }
  }
  ++changeCount_;
}

void TextEdit::UpdateNode(int nodeIndex) { document_->UpdateNode(nodeIndex); }

vt::Rect TextEdit::GetNodeRect(int nodeIndex) {
  const QRectF r = document_->GetNodeRect(nodeIndex);
  return vt::Rect{r.x(), r.y(), r.width(), r.height()};
}

void TextEdit::SetPos(ui::UiRect rect) {
  ui::Control::SetPos(rect);
  ui::UiRect inner = TextArea();
  const double s = Scale();
  if (document_) {
    // The text keeps clear of the vertical bar, which is beside it.
    const int bar = vbar_ ? vbar_->GetFixedWidth() : 0;
    document_->SetWidth(int((inner.right - inner.left - bar) / s));
    if (readOnlyText_) readOnlyText_->SetWidth(document_->GetWidth());
    if (vbar_) vbar_->SetScrollRange(ContentScrollRange());
    ResizeCodeEditors();
    FollowLayout();
  }
  if (vbar_ && vbar_->GetScrollRange() != 0) {
    inner.right -= vbar_->GetFixedWidth();
    vbar_->SetPos(ui::UiRect(inner.right, inner.top, inner.right + vbar_->GetFixedWidth(), inner.bottom));
  }
  if (hbar_ && hbar_->GetScrollRange() != 0) {
    inner.bottom -= hbar_->GetFixedHeight();
    hbar_->SetPos(ui::UiRect(inner.left, inner.bottom, inner.right, inner.bottom + hbar_->GetFixedHeight()));
  }
  for (ui::Control* child : items_)
    if (child->IsVisible() && !child->IsFloat()) child->SetPos(inner);
  vt::VirtualWidget::SetRect(vt::Rect{double(Bounds().left), double(Bounds().top), double(Bounds().GetWidth()),
                                      double(Bounds().GetHeight())});
}

void TextEdit::Invalidate() {
  ui::PlaceHolder::Invalidate();
  ScheduleScrollRange();
}

void TextEdit::ScheduleScrollRange() {
  scrollRangeDirty_ = true;
  std::weak_ptr<TextEdit*> alive = alive_;
  thread::NoteThread::PostDelayedTask(
      thread::NoteThread::UI, thread::Location("text::TextEdit::Invalidate", __FILE__, __LINE__),
      [alive] {
        if (auto self = alive.lock()) (*self)->UpdateScrollRange();
      },
      std::chrono::microseconds(500));
}

void TextEdit::UpdateScrollRange() {
  if (!document_ || !scrollRangeDirty_ || !vbar_) return;
  vbar_->SetScrollRange(ContentScrollRange());
  scrollRangeDirty_ = false;
  FollowLayout();
}

int64_t TextEdit::ContentScrollRange() const {
  const double height = readOnlyText_ ? readOnlyText_->Height() : document_->GetHeight();
  return std::max<int64_t>(0, int64_t(height - TextArea().GetHeight() / Scale()));
}

void TextEdit::FollowLayout() {
  if (readOnlyText_ || !document_->LayoutPending() || followingLayout_) return;
  followingLayout_ = true;
  std::weak_ptr<TextEdit*> alive = alive_;
  thread::NoteThread::PostDelayedTask(
      thread::NoteThread::UI, thread::Location("text::TextEdit::FollowLayout", __FILE__, __LINE__),
      [alive] {
        auto self = alive.lock();
        if (!self) return;
        TextEdit* editor = *self;
        editor->followingLayout_ = false;
        editor->scrollRangeDirty_ = true;
        editor->UpdateScrollRange();
      },
      std::chrono::milliseconds(50));
}

}  // namespace text
