#pragma once
// A tab strip: a row of tab headers painted by the strip and a content box below in which the active tab's
// content is shown. A mouse press on a header selects its tab, a double click closes it. Tabs carry their
// own key-value texts (data::Property). UI thread only.
#include <QRectF>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/Property.h"
#include "gui/BaseControl.h"
#include "interf/HostEvents.h"

namespace gui {

class TabStrip;

// One tab of a strip, owned by the strip: made by TabStrip::CreateNewTab, destroyed by TabStrip::CloseTab.
class Tab : public data::Property {
 public:
  // Destroying a tab runs the close actions, then takes its content out of the strip (deleting it).
  ~Tab() override;
  Tab(const Tab&) = delete;
  Tab& operator=(const Tab&) = delete;

  // A colour text ("#AARRGGBB", "#RRGGBB" or a table name) for the active tab's underline; repaints.
  virtual void SetEdgeColor(const std::string& color);
  // Runs the close actions in order while the content is still there (so that they can save it), then
  // takes the content out of the strip (deleting it). The tab keeps its header and its place in the strip.
  virtual void Close();
  // Not owned; a null action is not added.
  virtual void AddCloseAction(event::IEvent* action);
  // Paints the header in `rect` (strip coordinates) and keeps the rectangle for hit-testing.
  virtual void PaintHeader(ui::RenderContext* context, const QRectF& rect);
  // Adds the control to the strip's content box (which then owns it), shown only while this tab is active.
  // A content set earlier stays in the box. A control the box refuses (one that already has an owner) is not
  // kept.
  virtual void SetContent(ui::Control* content);
  virtual std::string GetTitle() const { return title_; }
  // Repaints the strip.
  virtual void SetTitle(const std::string& title);
  // Null once the content left the strip's content box (closed, or moved elsewhere by a script).
  virtual ui::Control* GetContent() const;

  TabStrip* GetStrip() const { return strip_; }
  uint32_t GetEdgeColor() const { return edgeColor_; }
  // All zero until the header was painted.
  const QRectF& GetHeaderRect() const { return headerRect_; }

  static constexpr uint32_t kDefaultEdgeColor = 0xFFF2F2F2;

 private:
  friend class TabStrip;
  Tab(TabStrip* strip, const std::string& title);
  // Takes the content out of the content box, which deletes it.
  void RemoveContent();
  void RunCloseActions();

  ui::Control* content_ = nullptr;
  TabStrip* strip_;
  QRectF headerRect_;
  std::string title_;
  std::vector<event::IEvent*> closeActions_;
  uint32_t edgeColor_ = kDefaultEdgeColor;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);  // ends with the tab
  bool quiet_ = false;  // set when the strip ends: the tab goes without its close actions
};

class TabStrip : public BaseControl {
 public:
  TabStrip();
  // Releases the tabs still in the strip without running their close actions.
  ~TabStrip() override;

  void Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) override;
  void HandleMessage(ui::EventArgs& msg) override;

  // Appends a tab; the first tab of a strip without an active tab becomes active. Nothing is repainted.
  Tab* CreateNewTab(const std::string& title);
  virtual ui::VBox* GetContentBox() const { return contentBox_; }
  // Makes the tab active and shows only its content; a tab of another strip hides every content and keeps
  // the active tab.
  virtual void SelectTab(Tab* tab);
  // The tab at a 0-based position; outside the list, as a tab of another strip.
  virtual void SelectTab(int index);
  // Removes the tab from the strip and destroys it; closing the active tab leaves none active. A tab of
  // another strip (or null) is left alone.
  virtual void CloseTab(Tab* tab);
  virtual int GetTabCount() const { return int(tabs_.size()); }
  virtual void OnHeaderMouseOver(const ui::EventArgs&) {}
  // Selects the tab whose header is under the point.
  virtual void OnHeaderMouseDown(const ui::EventArgs& msg);
  // Closes the tab whose header is under the point.
  virtual void OnHeaderDoubleClick(const ui::EventArgs& msg);

  Tab* GetActiveTab() const { return activeTab_; }
  const std::vector<Tab*>& GetTabs() const { return tabs_; }
  // The tab whose header strictly contains the point (window coordinates), or null.
  Tab* TabAt(ui::UiPoint point) const;

  static constexpr int kHeaderHeight = 35;
  static constexpr int kTabWidth = 126;
  static constexpr uint32_t kHeaderRowColor = 0xFFE7EAED;

 private:
  std::vector<Tab*> tabs_;  // owned
  Tab* activeTab_ = nullptr;
  ui::VBox* innerBox_ = nullptr;
  ui::VBox* headerBox_ = nullptr;
  ui::VBox* contentBox_ = nullptr;
};

}  // namespace gui
