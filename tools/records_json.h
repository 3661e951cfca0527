// The library's records as JSON values, for --json. Values that a record
// marks as not given (255) become null.
#pragma once

#include <nlohmann/json.hpp>

#include "koralind.h"

namespace krld {

nlohmann::ordered_json MonitorModeJson(const MonitorMode& mode);
// {"name", "modes"}, with "index" when index >= 0.
nlohmann::ordered_json MonitorJson(const MonitorData& monitor, int index = -1);
nlohmann::ordered_json DesktopModeJson(const AdapterModeInfo& mode);

}  // namespace krld
