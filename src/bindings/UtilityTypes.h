#pragma once
// Script type names of the key-value store, the ini file and the path class (the toolkit box that
// utils.CreateBox makes comes from the toolkit types, the text list from the script layer).
// Ini text is kept as UTF-8 bytes: CSimpleIniA needs no character conversion.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION  // the class template is defined in this header
#include <SimpleIni.h>

#include <string>
#include <utility>
#include <vector>

#include "bindings/ToolkitTypes.h"
#include "common/PathHelper.h"
#include "script/BindingPolicies.h"
#include "script/TextListType.h"
#include "storage/LevelDB.h"
#include "storage/RedisDB.h"
#include "ui/Box.h"

QUORVEL_SCRIPT_TYPE(storage::LevelDB, "LevelDB");
QUORVEL_SCRIPT_TYPE(RedisDB, "RedisDB");
QUORVEL_SCRIPT_TYPE(CSimpleIniA, "CSimpleIniA");
QUORVEL_SCRIPT_TYPE(PathHelper, "PathHelper");
namespace bindings {
using TextPairList = std::vector<std::pair<std::string, std::string>>;
}
QUORVEL_SCRIPT_TYPE(bindings::TextPairList, "vector<std::pair<std::string,std::string> >");
