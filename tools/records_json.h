// The library's records as JSON values, for --json. Values that a record
// marks as not given (255) become null.
#pragma once

#include <nlohmann/json.hpp>

#include "koralind.h"

namespace krld {

nlohmann::json MonitorModeJson(const MonitorMode& mode);
// {"name", "modes"}, with "index" when index >= 0.
nlohmann::json MonitorJson(const MonitorData& monitor, int index = -1);
nlohmann::json DesktopModeJson(const AdapterModeInfo& mode);

}  // namespace krld
