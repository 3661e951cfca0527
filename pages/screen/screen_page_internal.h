// The Screen page's pieces, one per kind of message ScreenDlgProc hands on,
// and what they share: the controls' ids, the driver's records the page
// holds, and the claim on the machine's one page.
#pragma once

#include <cstdint>

#include "core/shared_data.h"
#include "koralind.h"
#include "pages/screen/screen_buffers.h"
#include "pages/screen/screen_dialogs.h"

inline constexpr uint16_t ID_UNDO = 102;
inline constexpr uint16_t ID_DEFAULT = 103;
inline constexpr uint16_t ID_CAPABILITIES = 104;
inline constexpr uint16_t ID_CHANGE_NOTICE = 1001;
inline constexpr uint16_t ID_REFRESH_LABEL = 1003;
inline constexpr uint16_t ID_REFRESH_UNIT = 1005;
inline constexpr uint16_t ID_PALETTE = 1006;
inline constexpr uint16_t ID_MONITOR_LABEL = 1010;
inline constexpr uint16_t ID_MONITOR_NAME = 1011;

inline constexpr uint16_t SCREEN_HELP_PANEL = 9150;

inline constexpr const char PALETTE_PROFILE_APPLICATION[] = "QW_Lanternfold:Options";
inline constexpr const char PALETTE_PROFILE_KEY[] = "ZLTPaletteAware";

// ---- The handlers ----
void InitialiseScreenPage(KrldWindow page);
void MonitorChanged(KrldWindow page);
void ScreenCharacter(KrldWindow page, KrldParam first, KrldParam second);
void ScreenCommand(KrldWindow page, uint16_t command);
void ScreenControl(KrldWindow page, uint16_t control, uint16_t code);
void DestroyScreenPage(KrldWindow page);

// ---- The claim on the machine's page ----
// Makes page the machine's Screen page: false when a page of a live process
// (this one included) holds it. A page whose process is gone is forgotten.
bool ClaimScreenPage(KrldWindow page);
// Whether page is the one that holds the claim in this process.
bool IsScreenPage(KrldWindow page);
// Gives up the claim: ScreenPageWindow 0, ready 0, the owner -1 (last).
void ReleaseScreenPage();

// ---- What the page holds ----
// The driver's records behind the header of the page's resolution list, and
// how many there are; nullptr and 0 when the page holds none.
const DriverResolution* ResolutionRecords(uint32_t* count);
// Releases the resolution list and listToRecord (either may be absent).
void ReleaseResolutionBuffers();

// ---- Helpers ----
// A string of KRLDMRI with the anchor QueryScreenPageData took; the length,
// 0 when not loaded.
uint32_t LoadPageString(uint32_t id, char* buffer, uint32_t size);
void ShowPageControl(KrldWindow page, uint16_t id, bool show);
// Control 1011: the configured monitor's name, else string 8.
void SetMonitorName(KrldWindow page);
// AdapterModeCount and MonitorCount both above 0.
bool RefreshListUsable();
// The refresh list for a driver record (width and height as 16 bits).
uint8_t RefreshListFor(KrldWindow page, const DriverResolution& record);

// ---- The palette ----
// The palette check box can act: PaletteAwareSupported, a notebookFlag, and
// both entry points resolved in this process.
bool PaletteControlsAvailable();
// ... and the caller's value is nonzero.
bool PaletteEnabledByCaller();
uint32_t QueryPaletteAware();
void SetPaletteAware(uint32_t value);
// The profile entry "QW_Lanternfold:Options" / "ZLTPaletteAware": 4 bytes.
void WritePaletteProfile(uint32_t value);
