/*
 * Stores text properties in a sorted map; a key never set reads back as empty text.
 */
#include "data/Property.h"

namespace data {

std::string Property::GetProperty(const std::string& key) const {
  const auto it = properties_.find(key);
  return it == properties_.end() ? std::string() : it->second;
}

void Property::SetProperty(const std::string& key, const std::string& value) { properties_[key] = value; }

}  // namespace data
