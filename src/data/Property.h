#pragma once
// A small text-to-text property bag (tabs carry their properties in one).
#include <map>
#include <string>

namespace data {

class Property {
 public:
  virtual ~Property() = default;
  // The value stored under the key; "" when the key was never set.
  std::string GetProperty(const std::string& key) const;
  void SetProperty(const std::string& key, const std::string& value);

 private:
  std::map<std::string, std::string> properties_;
};

}  // namespace data
