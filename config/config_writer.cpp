// The "video.cfg" writer: one composer builds the whole text from
// CurrentConfig, ConfiguredModeTable and CurrentModeId, first counting its
// length, then into a buffer of exactly that size; WriteConfigFile puts it
// in place, replacing the file as a whole, or rewriting it where it stands
// when no temporary file can be made beside it.
#include <cstring>
#include <string>
#include <string_view>

#include "config/config_file.h"
#include "config/mode_tables.h"
#include "core/host/decimal_text.h"
#include "core/host/file_handle.h"
#include "core/host/host.h"
#include "core/shared_data.h"

namespace {

// Where the composer puts the text: nowhere while it only counts (the
// length is all a first pass needs), or into a buffer the count sized. It
// allocates nothing, so composing cannot fail.
class TextSink {
public:
    explicit TextSink(char* buffer = nullptr) : buffer_(buffer) {}
    void Append(std::string_view text) {
        if (buffer_ != nullptr) std::memcpy(buffer_ + length_, text.data(), text.size());
        length_ += text.size();
    }
    void Append(const char* bytes, size_t count) { Append(std::string_view(bytes, count)); }
    size_t Length() const { return length_; }

private:
    char* buffer_;
    size_t length_ = 0;
};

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
void AppendKeyLine(TextSink& text, std::string_view lineTemplate, uint32_t value) {
    char digits[MAX_DECIMAL_DIGITS];
    const uint32_t digitCount = FormatDecimal(value, digits);

    std::string_view::size_type blanks = 0;
    while (blanks < lineTemplate.size() && lineTemplate[lineTemplate.size() - 1 - blanks] == ' ') {
        ++blanks;
    }
    const std::string_view::size_type keep = lineTemplate.size() - (digitCount < blanks ? digitCount : blanks);
    text.Append(lineTemplate.substr(0, keep));
    text.Append(digits, digitCount);
}

// Names are held in fixed fields; a name that fills its field without a
// terminator is taken only as far as the field allows.
std::string_view FieldText(const char* field, size_t fieldSize) {
    return std::string_view(field, strnlen(field, fieldSize - 1));
}

void AppendPolarities(TextSink& text, uint8_t vertical, uint8_t horizontal) {
    text.Append(vertical != 0 ? V_POLARITY_POSITIVE : V_POLARITY_NEGATIVE);
    text.Append(horizontal != 0 ? H_POLARITY_POSITIVE : H_POLARITY_NEGATIVE);
}

void AppendMonitor(TextSink& text, const MonitorData& monitor) {
    text.Append("[Monitor]\r\nOEMString = \"");
    text.Append(FieldText(monitor.OEMString, sizeof monitor.OEMString));
    text.Append("\"\r\n");
    for (const MonitorMode& mode : monitor.Modes) {
        if (mode.XResolution == 0 || mode.YResolution == 0) continue;
        text.Append("\r\n[ModeInfo]\r\n");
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

void AppendConfiguredMode(TextSink& text, const AdapterModeInfo& entry) {
    text.Append("\r\n[AdapterModeInfo]");
    AppendKeyLine(text, ENTRY_MODE_ID, entry.ModeId);
    AppendKeyLine(text, ENTRY_X, entry.XResolution);
    AppendKeyLine(text, ENTRY_Y, entry.YResolution);
    AppendKeyLine(text, ENTRY_COLORS, entry.Colors);
    AppendKeyLine(text, ENTRY_BITS, entry.BitsPerPixel);
    AppendKeyLine(text, ENTRY_VERTICAL, entry.VerticalRefresh);
    AppendKeyLine(text, ENTRY_HORIZONTAL, entry.HorizontalRefresh);
    AppendPolarities(text, entry.VPolarityPositive, entry.HPolarityPositive);
}

void Compose(TextSink& text, const CurrentConfigRecord* config) {
    const SharedData& shared = Shared();
    text.Append("[Adapter]\r\nOEMString = \"");
    text.Append(FieldText(config->Adapter.OEMString, sizeof config->Adapter.OEMString));
    text.Append("\"\r\n");

    if (config->Monitor.OEMString[0] != '\0') AppendMonitor(text, config->Monitor);

    text.Append("\r\n");

    const AdapterModeInfo* configured = ConfiguredModeEntries();
    if (configured != nullptr) {
        for (uint32_t i = 0; i < shared.ConfiguredModeCount; ++i) {
            const AdapterModeInfo& entry = configured[i];
            if (entry.XResolution == 0 || entry.YResolution == 0 || entry.BitsPerPixel == 0) continue;
            AppendConfiguredMode(text, entry);
        }
    }

    if (shared.CurrentModeId != NO_MODE_ID) {
        text.Append("\r\n\r\n[CurrentDesktopMode]");
        AppendKeyLine(text, DESKTOP_MODE_ID, shared.CurrentModeId);
    }
}

constexpr std::string_view TEMPORARY_SUFFIX = ".new";

// Puts the whole text at the start of an open file and flushes it.
host::Status WriteWhole(host::File file, const char* text, uint32_t length) {
    uint32_t position = 0;
    if (host::Status status = host::FileSeek(file, host::SeekTo::Start, &position)) return status;
    uint32_t written = 0;
    if (host::Status status = host::FileWrite(file, text, length, &written)) return status;
    if (written != length) return host::ERROR_WRITE_FAULT;
    return host::FileFlush(file);
}

// The file rewritten where it stands, in one step, as the system's own
// writer does: for a directory that lets no new file be made beside a file
// that is writable. A write that fails here may leave the file short.
host::Status RewriteInPlace(const char* target, const char* text, uint32_t length) {
    host::FileHandle file;
    if (host::Status status = host::FileOpenWhenFree(target, host::OpenMode::CreateOrReplaceWriteDenyWrite,
                                                     host::LOCK_WAIT_MS, file.Receive())) {
        return status;
    }
    const host::Status status = WriteWhole(file.get(), text, length);
    const host::Status closed = file.Close();
    return status != host::NO_ERROR ? status : closed;
}

// The paths a write names, kept with the text in the one buffer of private
// memory rather than on the stack (the pages' worker threads run on small
// stacks).
struct WritePaths {
    char target[host::HOST_PATH_SIZE];
    char temporary[host::HOST_PATH_SIZE + TEMPORARY_SUFFIX.size()];
};

// Whether a temporary file that could not be made hands over to
// RewriteInPlace. It does for every reason (no rights, a read-only
// directory, a name too long for ".new", ...) but two: a ".new" another
// still holds after the wait is another's write under way, and a full disk
// would leave a rewrite in place short, the old text lost with it.
bool RewriteInPlaceInstead(host::Status creation) {
    return creation != host::ERROR_SHARING_VIOLATION && creation != host::ERROR_DISK_FULL;
}

// The text goes to a temporary file beside the target, is flushed, takes
// the old file's permission bits and is renamed over it. Any failure
// removes the temporary file and leaves the old one as it was. A temporary
// file that cannot be made hands over to RewriteInPlace, so a writable file
// is always written.
host::Status ReplaceWhole(WritePaths* paths, const char* text, uint32_t length) {
    const size_t targetLength = std::strlen(paths->target);
    std::memcpy(paths->temporary, paths->target, targetLength);
    std::memcpy(paths->temporary + targetLength, TEMPORARY_SUFFIX.data(), TEMPORARY_SUFFIX.size());
    paths->temporary[targetLength + TEMPORARY_SUFFIX.size()] = '\0';

    host::Status status = host::NO_ERROR;
    {
        host::FileHandle file;
        status = host::FileOpenWhenFree(paths->temporary, host::OpenMode::CreateOrReplaceWriteDenyWrite,
                                        host::LOCK_WAIT_MS, file.Receive());
        if (status != host::NO_ERROR && RewriteInPlaceInstead(status)) {
            return RewriteInPlace(paths->target, text, length);
        }
        if (status != host::NO_ERROR) return status;
        status = WriteWhole(file.get(), text, length);
        if (status == host::NO_ERROR) status = file.Close();
    }  // a temporary file whose write failed is closed here, before it is removed
    if (status == host::NO_ERROR) {
        status = host::FileRename(paths->temporary, paths->target, host::RenameKeeps::TargetPermissions);
    }
    if (status != host::NO_ERROR) (void)host::FileDelete(paths->temporary);
    return status;
}

}  // namespace

std::string ComposeConfigText(const CurrentConfigRecord* config) {
    TextSink counter;
    Compose(counter, config);
    std::string text(counter.Length(), '\0');
    TextSink sink(text.data());
    Compose(sink, config);
    return text;
}

// The text is measured, composed into a buffer of the host's private memory
// (nothing here allocates otherwise, so no failure can escape as an
// exception) and put in place by ReplaceWhole. A symbolic link named
// "video.cfg" stays a link: the file it names, even one not made yet, is
// the one replaced. A reader in any process sees the old file or the new
// one, whole (but for the in-place fallback). The result is the failed
// step's host error number, the buffer's included (the old file is then
// untouched): a change that did not reach the file lives in memory only and
// is lost at the next start, which the caller must be able to tell.
//
// The opens wait, bounded, for a lock another holds: a writer killed under
// ConfigMutex hands the mutex on before the kernel has closed its files. A
// temporary file another holds is not removed.
//
// While the last load lost part of the file's "[Monitor]" for lack of
// memory, the file is kept as it is (and the result is 0: keeping it is
// deliberate) until SetCurrentCfg stores a monitor.
uint32_t WriteConfigFile(const char* path, const CurrentConfigRecord* config) {
    if (Shared().ConfigMonitorLost) return host::NO_ERROR;
    TextSink counter;
    Compose(counter, config);
    if (counter.Length() > UINT32_MAX - sizeof(WritePaths)) return host::ERROR_NOT_ENOUGH_MEMORY;
    const auto length = static_cast<uint32_t>(counter.Length());
    host::PrivateBuffer block;
    if (host::Status status = block.Allocate(static_cast<uint32_t>(sizeof(WritePaths)) + length)) return status;
    auto* paths = block.as<WritePaths>();
    char* text = block.as<char>() + sizeof(WritePaths);
    TextSink sink(text);
    Compose(sink, config);

    host::Status status = host::FileResolveLink(path, paths->target, sizeof paths->target);
    if (status == host::NO_ERROR) status = ReplaceWhole(paths, text, length);
    return status;
}
