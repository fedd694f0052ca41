#pragma once
// A window built from a skin file under the toolkit's resource path.
#include "ui/WindowImplBase.h"

namespace uitest {

class SkinWindow : public ui::WindowImplBase {
 public:
  SkinWindow(std::wstring folder, std::wstring file) : folder_(std::move(folder)), file_(std::move(file)) {}
  std::wstring GetSkinFolder() override { return folder_; }
  std::wstring GetSkinFile() override { return file_; }
  void OnWindowInit() override { ++inits; }
  int inits = 0;

 private:
  std::wstring folder_, file_;
};

}  // namespace uitest
