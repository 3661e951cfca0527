// The Screen page's two lists. The resolutions come from the display driver,
// filtered by the adapter's modes and the chosen monitor; the refresh rates
// from the adapter's modes, limited by the monitor, the configured rate
// preferred. Each walk of the shared tables holds ConfigMutex and lets it go
// before GetCurrentCfg (which takes it itself) and before the list boxes are
// filled, whose notices reach the page's procedure.
#include "pages/screen/resolution_lists.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "config/mode_tables.h"
#include "core/config_mutex.h"
#include "core/host/host_winsys.h"
#include "core/shared_data.h"
#include "koralind.h"

namespace {

thread_local const ReadOnlyListsScope* activeScope = nullptr;

std::string Decimal(uint32_t value) { return std::to_string(value); }

// The slot of MonitorTable whose limits apply, or nullptr when no monitor is
// chosen. Runs under ConfigMutex. An index beyond the table names none.
const MonitorData* ChosenMonitor() {
    const SharedData& shared = Shared();
    uint32_t index = NO_MONITOR_INDEX;
    if (activeScope != nullptr) {
        index = activeScope->chosenMonitor;
    } else {
        index = shared.SelectedMonitorIndex != NO_MONITOR_INDEX ? shared.SelectedMonitorIndex
                                                                : shared.ConfiguredMonitorIndex;
    }
    const MonitorData* table = shared.MonitorTable.get();
    if (index == NO_MONITOR_INDEX || table == nullptr || index >= shared.MonitorCount) return nullptr;
    return &table[index];
}

// The first of the monitor's modes of this size gives the limit; none: 0.
uint8_t MonitorLimit(const MonitorData& monitor, uint32_t width, uint32_t height) {
    for (const MonitorMode& mode : monitor.Modes) {
        if (mode.XResolution == width && mode.YResolution == height) return mode.VerticalRefresh;
    }
    return 0;
}

bool SameSize(const AdapterModeInfo& mode, uint32_t width, uint32_t height, uint32_t colors) {
    return mode.XResolution == width && mode.YResolution == height && mode.Colors == colors;
}

// GetCurrentCfg, except that a read-only look never has it search for and
// load "video.cfg": with no configuration in memory it is taken as absent.
uint32_t ReadCurrentCfg(AdapterInfo* adapter, MonitorData* monitor) {
    if (activeScope != nullptr) {
        MutexGuard guard;
        if (!guard.held()) return guard.status();
        if ((Shared().CurrentConfig.Flags & CFG_PRESENT) == 0) return ERR_NO_CONFIG;
    }
    return GetCurrentCfg(adapter, monitor);
}

// The default entry's text: the page's string 3, or the read-only look's.
const char* DefaultRefreshText() {
    return activeScope != nullptr ? activeScope->defaultRefreshText : Shared().ScreenPage.defaultRefreshText;
}

// One walk of the tables for BuildRefreshList: the limit, the configured
// rate and the adapter's rates of the resolution, in table order.
struct RefreshPlan {
    bool monitorChosen = false;
    uint8_t limit = 0;
    uint32_t configured = KRLD_REFRESH_NOT_CONFIGURED;
    uint32_t rateCount = 0;            // every adapter entry of the resolution
    std::unique_ptr<uint8_t[]> rates;  // their rates
};

void PlanRefresh(uint16_t width, uint16_t height, uint32_t colors, RefreshPlan* plan) {
    MutexGuard guard;
    if (!guard.held()) return;  // taken as no monitor chosen: nothing is built
    const MonitorData* monitor = ChosenMonitor();
    if (monitor == nullptr) return;
    plan->monitorChosen = true;
    plan->limit = MonitorLimit(*monitor, width, height);

    const SharedData& shared = Shared();
    // No configured entry for the resolution (the reconciliation keeps one
    // for every adapter resolution, so only a configuration still being
    // made lacks it): no rate is preferred, and the highest the monitor
    // allows is chosen, as for a configured rate the monitor does not allow.
    const AdapterModeInfo* configured = ConfiguredModeEntries();
    for (uint32_t i = 0; configured != nullptr && i < shared.ConfiguredModeCount; ++i) {
        if (SameSize(configured[i], width, height, colors)) {
            plan->configured = configured[i].VerticalRefresh;
            break;
        }
    }

    const AdapterModeInfo* adapter = AdapterModeEntries();
    const uint32_t adapterCount = adapter != nullptr ? PublishedAdapterModeCount() : 0;
    for (uint32_t i = 0; i < adapterCount; ++i) plan->rateCount += SameSize(adapter[i], width, height, colors);
    if (plan->rateCount == 0) return;
    plan->rates.reset(new (std::nothrow) uint8_t[plan->rateCount]);
    if (!plan->rates) {  // no room for the rates: built as for no chosen monitor, the list left alone
        plan->monitorChosen = false;
        plan->rateCount = 0;
        return;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < adapterCount; ++i) {
        if (SameSize(adapter[i], width, height, colors)) plan->rates[n++] = adapter[i].VerticalRefresh;
    }
}

// What the plan chooses; with list set, list 1004 is filled as it goes.
// best -2: nothing appended; -1: the configured rate is listed.
RefreshExplanation Choose(const RefreshPlan& plan, KrldWindow list) {
    RefreshExplanation result{KRLD_REFRESH_NO_MONITOR, plan.configured, plan.limit, 0};
    if (!plan.monitorChosen) return result;
    if (list != 0) host::winsys::ListDeleteAll(list);

    if (plan.configured == KRLD_NOT_GIVEN) {
        if (list != 0) {
            host::winsys::ListAppend(list, DefaultRefreshText());
            host::winsys::ListSelect(list, 0, true);
            for (uint32_t i = 0; i < plan.rateCount; ++i)
                host::winsys::ListAppend(list, Decimal(plan.rates[i]).c_str());
        }
        result.reason = KRLD_REFRESH_DEFAULT_ENTRY;
        result.chosen = KRLD_NOT_GIVEN;
        return result;
    }

    int32_t best = -2;
    uint32_t bestRate = 0;
    int32_t position = 0;
    for (uint32_t i = 0; i < plan.rateCount; ++i) {
        const uint8_t rate = plan.rates[i];
        if (rate > plan.limit) continue;
        if (list != 0) host::winsys::ListAppend(list, Decimal(rate).c_str());
        if (rate == plan.configured) {
            best = -1;
            if (list != 0) host::winsys::ListSelect(list, position, true);
        }
        if (best != -1 && rate > bestRate) {
            best = position;
            bestRate = rate;
        }
        ++position;
    }
    if (best == -2) {
        result.reason = KRLD_REFRESH_NONE_ALLOWED;
    } else if (best == -1) {
        result.reason = KRLD_REFRESH_CONFIGURED;
        result.chosen = plan.configured;
    } else {
        if (list != 0) host::winsys::ListSelect(list, best, true);
        result.reason = KRLD_REFRESH_HIGHEST;
        result.chosen = bestRate;
    }
    return result;
}

}  // namespace

ReadOnlyListsScope::ReadOnlyListsScope(uint32_t chosen, const char* text)
    : outer_(activeScope), chosenMonitor(chosen), defaultRefreshText(text) {
    activeScope = this;
}

ReadOnlyListsScope::~ReadOnlyListsScope() { activeScope = outer_; }

uint32_t ExplainMode(uint32_t width, uint32_t height, uint32_t colors, uint8_t* limitOut) {
    if (limitOut != nullptr) *limitOut = 0;
    AdapterInfo adapter{};
    MonitorData configuredMonitor{};
    if (ReadCurrentCfg(&adapter, &configuredMonitor) != 0) return KRLD_SCREEN_ALLOWED_NO_CONFIG;

    MutexGuard guard;
    if (!guard.held()) return KRLD_SCREEN_ALLOWED_NO_CONFIG;  // the configuration cannot be read
    const SharedData& shared = Shared();
    const AdapterInfo* present = shared.SharedAdapterInfo.get();
    // The adapter's description and modes are made together: without one
    // there are no modes to go by.
    if (present == nullptr) return KRLD_SCREEN_ALLOWED_NO_ADAPTER_MODES;
    if (std::strncmp(present->OEMString, adapter.OEMString, KRLD_ADAPTER_NAME_SIZE) != 0) {
        return KRLD_SCREEN_ALLOWED_OTHER_ADAPTER;
    }
    const uint32_t adapterCount = PublishedAdapterModeCount();
    if (adapterCount == 0) return KRLD_SCREEN_ALLOWED_NO_ADAPTER_MODES;
    if (shared.MonitorCount == 0) return KRLD_SCREEN_ALLOWED_NO_MONITORS;
    const MonitorData* monitor = ChosenMonitor();
    if (monitor == nullptr) return KRLD_SCREEN_ALLOWED_NO_MONITOR_CHOSEN;

    const uint8_t limit = MonitorLimit(*monitor, width, height);
    if (limitOut != nullptr) *limitOut = limit;
    const AdapterModeInfo* modes = AdapterModeEntries();
    bool sizeKnown = false;
    for (uint32_t i = 0; modes != nullptr && i < adapterCount; ++i) {
        if (!SameSize(modes[i], width, height, colors)) continue;
        if (modes[i].VerticalRefresh <= limit) return KRLD_SCREEN_LISTED;
        sizeKnown = true;
    }
    return sizeKnown ? KRLD_SCREEN_ABOVE_MONITOR_LIMIT : KRLD_SCREEN_NO_ADAPTER_MODE;
}

uint32_t IsModeAllowed(uint32_t width, uint32_t height, uint32_t colors) {
    const uint32_t reason = ExplainMode(width, height, colors, nullptr);
    return reason == KRLD_SCREEN_NO_ADAPTER_MODE || reason == KRLD_SCREEN_ABOVE_MONITOR_LIMIT ? 0 : 1;
}

void BuildResolutionList(KrldWindow page, const DriverResolution* records, uint32_t recordCount, const char* itemFormat,
                         char* currentText, char* defaultText, int32_t* listToRecord, int32_t* selectedIndex,
                         int32_t* secondIndex, uint16_t* width, uint16_t* height, uint32_t* colors, uint32_t rebuild) {
    // A selected index that names no record is none.
    if (rebuild != 0 && *selectedIndex >= 0 && static_cast<uint32_t>(*selectedIndex) < recordCount) {
        // The new monitor keeps the chosen size selected when it has it.
        const DriverResolution& chosen = records[*selectedIndex];
        AdapterInfo adapter{};
        MonitorData monitor{};
        if (ReadCurrentCfg(&adapter, &monitor) == 0) {
            for (const MonitorMode& mode : monitor.Modes) {
                if (mode.XResolution == chosen.Width && mode.YResolution == chosen.Height) {
                    *width = static_cast<uint16_t>(chosen.Width);
                    *height = static_cast<uint16_t>(chosen.Height);
                    *colors = chosen.Colors;
                    break;
                }
            }
        }
    }

    const KrldWindow resolutions = host::winsys::ControlById(page, ID_RESOLUTION_LIST);
    int32_t defaultIndex = -1;
    int32_t defaultPosition = -1;
    *selectedIndex = -1;
    host::winsys::ListDeleteAll(resolutions);
    host::winsys::ListDeleteAll(host::winsys::ControlById(page, ID_REFRESH_LIST));

    int32_t position = 0;
    for (uint32_t k = 0; k < recordCount; ++k) {
        const DriverResolution& record = records[k];
        if ((record.Flags & RES_OFFERED) == 0) continue;
        if (IsModeAllowed(record.Width, record.Height, record.Colors) == 0) continue;

        char text[LIST_TEXT_SIZE];
        FormatText(text, sizeof text, itemFormat, Decimal(record.Width).c_str(), Decimal(record.Height).c_str(),
                   Decimal(record.Colors).c_str());
        host::winsys::ListAppend(resolutions, text);
        if ((record.Flags & RES_DEFAULT) != 0) {
            std::memcpy(defaultText, text, std::strlen(text) + 1);
            defaultIndex = static_cast<int32_t>(k);
            defaultPosition = position;
            if (currentText[0] == '\0') std::memcpy(currentText, text, std::strlen(text) + 1);
        }
        // Every match is selected in turn; the last one stays.
        const bool match = rebuild == 0
                               ? std::strcmp(text, currentText) == 0
                               : record.Width == *width && record.Height == *height && record.Colors == *colors;
        if (match) {
            host::winsys::ListSelect(resolutions, position, true);
            *secondIndex = *selectedIndex = static_cast<int32_t>(k);
            if (rebuild == 0) {
                *width = static_cast<uint16_t>(record.Width);
                *height = static_cast<uint16_t>(record.Height);
                *colors = record.Colors;
            }
        }
        listToRecord[position] = static_cast<int32_t>(k);
        ++position;
    }

    if (*selectedIndex == -1 && defaultIndex != -1) {
        host::winsys::ListSelect(resolutions, defaultPosition, true);
        *secondIndex = *selectedIndex = defaultIndex;
        std::memcpy(currentText, defaultText, std::strlen(defaultText) + 1);
        const DriverResolution& record = records[defaultIndex];
        *width = static_cast<uint16_t>(record.Width);
        *height = static_cast<uint16_t>(record.Height);
        *colors = record.Colors;
    }
}

RefreshExplanation ExplainRefresh(uint16_t width, uint16_t height, uint32_t colors) {
    RefreshPlan plan;
    PlanRefresh(width, height, colors, &plan);
    return Choose(plan, 0);
}

uint8_t BuildRefreshList(KrldWindow page, uint16_t width, uint16_t height, uint32_t colors) {
    RefreshPlan plan;
    PlanRefresh(width, height, colors, &plan);
    if (!plan.monitorChosen) return 0;
    return static_cast<uint8_t>(Choose(plan, host::winsys::ControlById(page, ID_REFRESH_LIST)).chosen);
}
