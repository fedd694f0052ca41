/*
 * Defines the two ordered module lists the host opens, one before and one after the bound classes.
 */
#include "modules/NativeModules.h"

#include "modules/Base64Module.h"
#include "modules/HttpModule.h"
#include "modules/JsonModule.h"
#include "modules/SmallModules.h"
#include "modules/TimerModule.h"

namespace modules {

const NativeModule kModulesBeforeBindings[5] = {
    {"json", OpenJson}, {"log", OpenLog}, {"timer", OpenTimer}, {"sha256", OpenSha256}, {"system", OpenSystem}};
const NativeModule kModulesAfterBindings[2] = {{"http", OpenHttp}, {"base64", OpenBase64}};

}  // namespace modules
