/*
 * Turns skin XML into control trees. BuildWindow, BuildWindowFromText and BuildFromText parse the
 * text with pugixml and hand the root to BuildWindowNode, which reads the <Window> attributes into
 * the window, applies Font, Class and TextColor settings globally and builds the other children.
 * BuildNode recurses through elements: MakeControl asks the callback, then the built-in names,
 * then the GlobalManager registry, and each attribute is passed to SetAttribute. Limits on depth,
 * attribute length, file size and the number of controls (counted in built_ for the builder's
 * whole life) skip offending parts with a warning.
 */
#include "ui/SkinBuilder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <pugixml.hpp>

#include "common/FileUtil.h"
#include "common/Log.h"
#include "gfx/TextLayout.h"
#include "ui/Box.h"
#include "ui/ColorUtil.h"
#include "ui/DpiManager.h"
#include "ui/GlobalManager.h"
#include "ui/Combo.h"
#include "ui/IconButton.h"
#include "ui/Label.h"
#include "ui/ListBox.h"
#include "ui/RichEdit.h"
#include "ui/ScrollableBox.h"
#include "ui/TextUtil.h"
#include "ui/Window.h"

namespace ui {
namespace {

// Reads "w,h", e.g. "800,600". There is no comma check beyond the first one, and w may already be
// written when h fails to parse.
bool ParseSize(const std::string& text, int* w, int* h) {
  size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  return ParseIntText(text.substr(0, comma), w) && ParseIntText(text.substr(comma + 1), h);
}

bool IsWindowSetting(const std::string& tag) { return tag == "Font" || tag == "Class" || tag == "TextColor"; }

void ApplySetting(const pugi::xml_node& n) {
  std::string tag = n.name();
  if (tag == "TextColor") {
    // The value is a hex color or the name of a text color registered earlier.
    GlobalManager::AddTextColor(n.attribute("name").value(), ColorUtil::String2IntColor(std::string(n.attribute("value").value())));
  } else if (tag == "Class") {
    AttributeList attrs;
    for (pugi::xml_attribute a : n.attributes())
      if (std::string(a.name()) != "name") attrs.emplace_back(a.name(), a.value());
    GlobalManager::AddClass(n.attribute("name").value(), attrs);
  } else if (tag == "Font") {
    // A missing size gives 12, and every size is clamped to 1..200.
    gfx::FontTable::Add(n.attribute("id").value(), QString::fromUtf8(n.attribute("family").value()),
                        std::clamp(n.attribute("size").as_int(12), 1, 200), n.attribute("bold").as_bool());
  }
}

}  // namespace

std::string LookupLanguageText(const std::string& id) {
  // One table per strings file path, created once and kept for the process; switching the language
  // path loads a new file on first use.
  static auto* texts = new std::map<std::string, std::map<std::string, std::string>>;
  std::string file = GlobalManager::GetLanguagePath() + "strings.xml";
  auto it = texts->find(file);
  if (it == texts->end()) {
    std::map<std::string, std::string> table;
    pugi::xml_document doc;
    const std::optional<std::string> bytes = ReadFileBytes(file, SkinBuilder::kMaxFileSize);
    // An unreadable or invalid file still caches an empty table, so the file is not read again and
    // every id comes back unchanged.
    if (bytes && doc.load_buffer(bytes->data(), bytes->size()))
      for (pugi::xml_node s : doc.document_element().children("string")) table[s.attribute("name").value()] = s.text().get();
    it = texts->emplace(file, std::move(table)).first;
  }
  auto t = it->second.find(id);
  // An unknown id is returned as its own text.
  return t == it->second.end() ? id : t->second;
}

SkinBuilder::SkinBuilder(CreateControlCallback callback) : callback_(std::move(callback)) {}

Control* SkinBuilder::MakeControl(const std::string& cls) {
  // A null answer from the callback falls through to the built-in names.
  if (callback_)
    if (Control* c = callback_(cls)) return c;
  if (cls == "Control") return new Control;
  if (cls == "Box") return new Box;
  if (cls == "VBox") return new VBox;
  if (cls == "HBox") return new HBox;
  // Both scrollable names get a vertical layout and only a vertical bar; HScrollableBox gets the
  // horizontal pair.
  if (cls == "ScrollableBox" || cls == "VScrollableBox") {
    auto* s = new ScrollableBox(new VLayout);
    s->EnableScrollBar(true, false);
    return s;
  }
  if (cls == "HScrollableBox") {
    auto* s = new ScrollableBox(new HLayout);
    s->EnableScrollBar(false, true);
    return s;
  }
  if (cls == "Label") return new Label;
  if (cls == "LabelBox") return new LabelBox;
  if (cls == "Button") return new Button;
  if (cls == "ButtonBox") return new ButtonBox;
  if (cls == "CheckBox") return new CheckBox;
  if (cls == "CheckBoxBox") return new CheckBoxBox;
  if (cls == "Option") return new Option;
  if (cls == "OptionBox") return new OptionBox;
  if (cls == "IconButton") return new IconButton;
  if (cls == "ListBox") return new ListBox;
  if (cls == "ListContainerElement") return new ListContainerElement;
  if (cls == "RichEdit") return new RichEdit;
  if (cls == "Combo") return new Combo;
  // Can answer null for a name nobody registered; BuildNode warns about it and skips the element.
  return GlobalManager::CreateControl(cls);
}

void SkinBuilder::ApplyAttributes(Control* control, const pugi::xml_node& node, const std::string& source) {
  for (pugi::xml_attribute a : node.attributes()) {
    std::string value = a.value();
    // The oversized attribute is skipped and the control keeps its default for it; the other
    // attributes still apply in document order.
    if (value.size() > kMaxAttributeLength) {
      LOG_WARN("attribute \"%s\" of <%s> in %s is %zu bytes, over the limit; skipped", a.name(), node.name(),
               source.c_str(), value.size());
      continue;
    }
    control->SetAttribute(std::string(a.name()), value);
  }
}

Control* SkinBuilder::BuildNode(const pugi::xml_node& node, int depth, const std::string& source) {
  std::string cls = node.name();
  // Depth is tested before the count, so a too-deep element costs nothing from kMaxControls.
  if (depth > kMaxDepth) {
    LOG_WARN("<%s> in %s nested deeper than %d; skipped", cls.c_str(), source.c_str(), kMaxDepth);
    return nullptr;
  }
  // built_ is never reset, so the limit counts every control this builder has made, across calls.
  if (built_ >= kMaxControls) {
    LOG_WARN("%s has more than %d controls; the rest is skipped", source.c_str(), kMaxControls);
    return nullptr;
  }
  Control* control = MakeControl(cls);
  if (!control) {
    LOG_WARN("unknown element <%s> in %s skipped", cls.c_str(), source.c_str());
    return nullptr;
  }
  ++built_;
  // Attributes are applied before the children are added.
  ApplyAttributes(control, node, source);
  auto* box = dynamic_cast<Box*>(control);
  for (pugi::xml_node child : node.children()) {
    // Text, comments and other non-element nodes are ignored.
    if (child.type() != pugi::node_element) continue;
    if (!box) {
      LOG_WARN("<%s> in %s cannot hold <%s>; skipped", cls.c_str(), source.c_str(), child.name());
      continue;
    }
    // A child that cannot be built is dropped and its siblings are still built.
    if (Control* c = BuildNode(child, depth + 1, source)) box->Add(c);
  }
  return control;
}

Box* SkinBuilder::BuildWindowNode(const pugi::xml_node& root, Window* window, const std::string& source) {
  ClassExpansionScope classes(source);
  // Only the element name is checked; a root that is not <Window> builds nothing.
  if (std::string(root.name()) != "Window") {
    LOG_ERROR("%s: the root element is <%s>, not <Window>", source.c_str(), root.name());
    return nullptr;
  }
  DpiManager* dpi = DpiManager::GetInstance();
  int w = 0, h = 0;
  for (pugi::xml_attribute a : root.attributes()) {
    std::string name = a.name();
    std::string value = a.value();
    if (value.size() > kMaxAttributeLength) {
      LOG_WARN("attribute \"%s\" of <Window> in %s is over the limit; skipped", name.c_str(), source.c_str());
      continue;
    }
    if (name == "size" && ParseSize(value, &w, &h)) {
      // The warning only reports; the clamp below works on the scaled value, so "800,600" at 150%
      // asks for 1200x900.
      if (w > 16384 || h > 16384 || w < 1 || h < 1) LOG_WARN("window size %s in %s out of range; clamped", value.c_str(), source.c_str());
      if (window) window->SetPos(UiRect(0, 0, std::clamp(dpi->ScaleInt(w), 1, 16384), std::clamp(dpi->ScaleInt(h), 1, 16384)),
                                 false, SWP_NOMOVE);
    } else if (name == "mininfo" && ParseSize(value, &w, &h)) {
      // Minimum sizes are scaled but not clamped.
      if (window) window->SetMinSize(dpi->ScaleInt(w), dpi->ScaleInt(h));
    } else if (name == "caption") {
      if (window) window->SetCaption(value);
    } else if (name == "bkcolor") {
      if (window) window->SetBkColor(ColorUtil::String2IntColor(value));
    } else {
      LOG_WARN("unknown attribute \"%s\" of <Window> in %s skipped", name.c_str(), source.c_str());
    }
  }
  Box* rootBox = nullptr;
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    // Settings are applied globally as they are met, in document order among the controls.
    if (IsWindowSetting(child.name())) {
      ApplySetting(child);
      continue;
    }
    Control* c = BuildNode(child, 1, source);
    if (!c) continue;
    // The first built Box becomes the root. If the first control is not a Box, a VBox is made and
    // that control goes into it; every later control is added to the root.
    if (!rootBox) {
      rootBox = dynamic_cast<Box*>(c);
      if (rootBox) continue;
      rootBox = new VBox;  // a single plain control gets a box around it
    }
    rootBox->Add(c);
  }
  // A window with no buildable control still gets an empty VBox.
  return rootBox ? rootBox : new VBox;
}

Box* SkinBuilder::BuildWindow(const std::string& path, Window* window) {
  ReadFailure failure = ReadFailure::kNone;
  // The read stops at kMaxFileSize, and failure tells a missing file apart from other read errors.
  const std::optional<std::string> bytes = ReadFileBytes(path, kMaxFileSize, &failure);
  if (!bytes) {
    if (failure == ReadFailure::kMissing) LOG_ERROR("skin file %s not found", path.c_str());
    else LOG_ERROR("skin file %s cannot be read: %s", path.c_str(), ReadFailureText(failure));
    return nullptr;
  }
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(bytes->data(), bytes->size());
  if (!r) {
    LOG_ERROR("skin file %s is not valid XML: %s at offset %lld", path.c_str(), r.description(),
              static_cast<long long>(r.offset));
    return nullptr;
  }
  return BuildWindowNode(doc.document_element(), window, path);
}

Box* SkinBuilder::BuildWindowFromText(const std::string& xml, Window* window) {
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
  if (!r) {
    LOG_ERROR("skin text is not valid XML: %s at offset %lld", r.description(), static_cast<long long>(r.offset));
    return nullptr;
  }
  return BuildWindowNode(doc.document_element(), window, "skin text");
}

Control* SkinBuilder::BuildFromText(const std::string& xml) {
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
  // An empty document parses without error but has no element, so it is also refused.
  if (!r || !doc.document_element()) {
    LOG_ERROR("skin text is not valid XML: %s at offset %lld", r.description(), static_cast<long long>(r.offset));
    return nullptr;
  }
  pugi::xml_node root = doc.document_element();
  // A <Window> root is built without a window to apply its attributes to.
  if (std::string(root.name()) == "Window") return BuildWindowNode(root, nullptr, "skin text");
  ClassExpansionScope classes("skin text");
  Control* c = BuildNode(root, 1, "skin text");
  if (!c) LOG_ERROR("skin text builds no control (root <%s>)", root.name());
  return c;
}

}  // namespace ui
