// The "video.cfg" writer: ComposeConfigText builds the whole text from
// CurrentConfig, ConfiguredModeTable and CurrentModeId; WriteConfigFile puts
// it in place so that the file is only ever replaced as a whole.
#include <cstring>
#include <string>
#include <string_view>

#include "config/config_file.h"
#include "config/mode_tables.h"
#include "core/decimal_text.h"
#include "core/host/host.h"
#include "core/shared_data.h"

namespace {

// Key-line templates. Each ends in "=" and the blanks the value is placed
// into, its last digit on the template's last character.
constexpr std::string_view MODE_X = "\tXResolution             =     ";
constexpr std::string_view MODE_Y = "\r\n\tYResolution             =     ";
constexpr std::string_view MODE_VERTICAL = "\r\n\tVerticalRefresh         =     ";
constexpr std::string_view MODE_HORIZONTAL = "\r\n\tHorizontalRefresh       =     ";
constexpr std::string_view ENTRY_MODE_ID = "\r\n\tModeId                  =     ";
constexpr std::string_view ENTRY_X = "\r\n\tXResolution             =     ";
constexpr std::string_view ENTRY_Y = "\r\n\tYResolution             =     ";
constexpr std::string_view ENTRY_COLORS = "\r\n\tColors            =            ";
constexpr std::string_view ENTRY_BITS = "\r\n\tBitsPerPixel            =     ";
constexpr std::string_view ENTRY_VERTICAL = "\r\n\tVerticalRefresh         =     ";
constexpr std::string_view ENTRY_HORIZONTAL = "\r\n\tHorizontalRefresh       =     ";
constexpr std::string_view V_POLARITY_POSITIVE = "\r\n\tVPolarityPositive       =    1";
constexpr std::string_view V_POLARITY_NEGATIVE = "\r\n\tVPolarityPositive       =    0";
constexpr std::string_view H_POLARITY_POSITIVE = "\r\n\tHPolarityPositive       =    1";
constexpr std::string_view H_POLARITY_NEGATIVE = "\r\n\tHPolarityPositive       =    0";
constexpr std::string_view DESKTOP_MODE_ID = "\r\n\tModeId                  =     ";

// Appends the template with value placed right-aligned into its trailing
// blanks. A value with more digits than there are blanks widens the field:
// the "=" is then followed directly by all the digits, so the key and the
// "=" always stay whole and the reader takes the number back unchanged.
void AppendKeyLine(std::string& text, std::string_view lineTemplate, uint32_t value) {
    char digits[MAX_DECIMAL_DIGITS];
    const uint32_t digitCount = FormatDecimal(value, digits);

    std::string_view::size_type blanks = 0;
    while (blanks < lineTemplate.size() && lineTemplate[lineTemplate.size() - 1 - blanks] == ' ') {
        ++blanks;
    }
    const std::string_view::size_type keep = lineTemplate.size() - (digitCount < blanks ? digitCount : blanks);
    text.append(lineTemplate.substr(0, keep));
    text.append(digits, digitCount);
}

// Names are held in fixed fields; a name that fills its field without a
// terminator is taken only as far as the field allows.
std::string_view FieldText(const char* field, size_t fieldSize) {
    return std::string_view(field, strnlen(field, fieldSize - 1));
}

void AppendPolarities(std::string& text, uint8_t vertical, uint8_t horizontal) {
    text.append(vertical != 0 ? V_POLARITY_POSITIVE : V_POLARITY_NEGATIVE);
    text.append(horizontal != 0 ? H_POLARITY_POSITIVE : H_POLARITY_NEGATIVE);
}

void AppendMonitor(std::string& text, const MonitorData& monitor) {
    text.append("[Monitor]\r\nOEMString = \"");
    text.append(FieldText(monitor.OEMString, sizeof monitor.OEMString));
    text.append("\"\r\n");
    for (const MonitorMode& mode : monitor.Modes) {
        if (mode.XResolution == 0 || mode.YResolution == 0) continue;
        text.append("\r\n[ModeInfo]\r\n");
        AppendKeyLine(text, MODE_X, mode.XResolution);
        AppendKeyLine(text, MODE_Y, mode.YResolution);
        if (mode.VerticalRefresh != KRLD_NOT_GIVEN) {
            AppendKeyLine(text, MODE_VERTICAL, mode.VerticalRefresh);
        }
        if (mode.HorizontalRefresh != KRLD_NOT_GIVEN) {
            AppendKeyLine(text, MODE_HORIZONTAL, mode.HorizontalRefresh);
        }
        AppendPolarities(text, mode.VPolarityPositive, mode.HPolarityPositive);
    }
}

void AppendConfiguredMode(std::string& text, const AdapterModeInfo& entry) {
    text.append("\r\n[AdapterModeInfo]");
    AppendKeyLine(text, ENTRY_MODE_ID, entry.ModeId);
    AppendKeyLine(text, ENTRY_X, entry.XResolution);
    AppendKeyLine(text, ENTRY_Y, entry.YResolution);
    AppendKeyLine(text, ENTRY_COLORS, entry.Colors);
    AppendKeyLine(text, ENTRY_BITS, entry.BitsPerPixel);
    AppendKeyLine(text, ENTRY_VERTICAL, entry.VerticalRefresh);
    AppendKeyLine(text, ENTRY_HORIZONTAL, entry.HorizontalRefresh);
    AppendPolarities(text, entry.VPolarityPositive, entry.HPolarityPositive);
}

// Closes and removes the temporary file of a write that did not complete,
// so the old "video.cfg" is all that remains.
void AbandonTemporary(host::File* file, const std::string& temporaryPath) {
    if (file->IsOpen()) (void)host::FileClose(file);
    (void)host::FileDelete(temporaryPath.c_str());
}

}  // namespace

std::string ComposeConfigText(const CurrentConfigRecord* config) {
    const SharedData& shared = Shared();
    std::string text;
    text.reserve(16384);

    text.append("[Adapter]\r\nOEMString = \"");
    text.append(FieldText(config->Adapter.OEMString, sizeof config->Adapter.OEMString));
    text.append("\"\r\n");

    if (config->Monitor.OEMString[0] != '\0') AppendMonitor(text, config->Monitor);

    text.append("\r\n");

    const AdapterModeInfo* configured = ConfiguredModeEntries();
    if (configured != nullptr) {
        for (uint32_t i = 0; i < shared.ConfiguredModeCount; ++i) {
            const AdapterModeInfo& entry = configured[i];
            if (entry.XResolution == 0 || entry.YResolution == 0 || entry.BitsPerPixel == 0) continue;
            AppendConfiguredMode(text, entry);
        }
    }

    if (shared.CurrentModeId != NO_MODE_ID) {
        text.append("\r\n\r\n[CurrentDesktopMode]");
        AppendKeyLine(text, DESKTOP_MODE_ID, shared.CurrentModeId);
    }
    return text;
}

// The text is composed in full before any file is touched, written to a
// temporary file beside "video.cfg", flushed, and renamed over the old
// file. Any failure removes the temporary file and leaves the old one as it
// was, so a reader in any process sees either the old file or the new one,
// whole. The result is the failed step's host error number: a change that
// did not reach the file lives in memory only and is lost at the next
// start, which the caller must be able to tell.
//
// The open waits, bounded, for a lock another holds on the temporary file:
// a writer killed under ConfigMutex hands the mutex on before the kernel
// has closed its files. A temporary file another holds is not removed.
//
// While the last load lost part of the file's "[Monitor]" for lack of
// memory, the file is kept as it is (and the result is 0: keeping it is
// deliberate) until SetCurrentCfg stores a monitor.
uint32_t WriteConfigFile(const char* path, const CurrentConfigRecord* config) {
    if (Shared().ConfigMonitorLost) return host::NO_ERROR;
    const std::string text = ComposeConfigText(config);
    const std::string temporaryPath = std::string(path) + ".new";

    host::File file;
    if (host::Status status = host::FileOpenWhenFree(
            temporaryPath.c_str(), host::OpenMode::CreateOrReplaceWriteDenyWrite, host::LOCK_WAIT_MS, &file)) {
        return status;
    }
    uint32_t position = 0;
    host::Status status = host::FileSeek(file, host::SeekTo::Start, &position);
    if (status == host::NO_ERROR) {
        uint32_t written = 0;
        const auto size = static_cast<uint32_t>(text.size());
        status = host::FileWrite(file, text.data(), size, &written);
        if (status == host::NO_ERROR && written != size) status = host::ERROR_WRITE_FAULT;
    }
    if (status == host::NO_ERROR) status = host::FileFlush(file);
    if (status == host::NO_ERROR) status = host::FileClose(&file);
    if (status == host::NO_ERROR) status = host::FileRename(temporaryPath.c_str(), path);
    if (status != host::NO_ERROR) AbandonTemporary(&file, temporaryPath);
    return status;
}
