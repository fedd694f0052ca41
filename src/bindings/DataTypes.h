#pragma once
// Script type names of note storage (devices, note entries, version records), of the list types that carry
// them, and of property bags. Devices belong to the device service and are borrowed; a property bag is
// borrowed from what carries it (a tab). Note entries and version records are shared between their boxes
// and the lists that hold them (script/BindingShared.h). Lists handed to scripts are new copies that Lua owns.
#include <memory>
#include <string>
#include <vector>

#include "script/BindingPolicies.h"
#include "script/TextListType.h"

namespace data {
class IDataSourceDevice;
class JotletFile;
class Property;
}  // namespace data
namespace version {
struct GitLog;
}

namespace bindings {

// "vector<string>": the same storage as "vector<std::string>", a type of its own for scripts.
struct StringVector : std::vector<std::string> {};

using JotletFileVector = std::vector<std::shared_ptr<data::JotletFile>>;
using GitLogVector = std::vector<std::shared_ptr<version::GitLog>>;
using DeviceVector = std::vector<data::IDataSourceDevice*>;

}  // namespace bindings

QUORVEL_SCRIPT_TYPE(data::IDataSourceDevice, "IDataSourceDevice");
QUORVEL_SCRIPT_TYPE(data::JotletFile, "JotletFile");
QUORVEL_SCRIPT_TYPE(data::Property, "Property");
QUORVEL_SCRIPT_TYPE(version::GitLog, "GitLog");
QUORVEL_SCRIPT_TYPE(std::vector<int>, "vector<int>");
QUORVEL_SCRIPT_TYPE(bindings::StringVector, "vector<string>");
QUORVEL_SCRIPT_TYPE(std::vector<double>, "vector<double>");
QUORVEL_SCRIPT_TYPE(bindings::JotletFileVector, "vector<JotletFile*>");
QUORVEL_SCRIPT_TYPE(bindings::DeviceVector, "vector<IDataSourceDevice*>");
QUORVEL_SCRIPT_TYPE(bindings::GitLogVector, "vector<GitLog*>");
