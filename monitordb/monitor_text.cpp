// Building the DIF text of one monitor, byte for byte as the library
// appends it to "private.dif". Lines end in CR LF; key lines are a tab, the
// key padded to 24 characters, "= " and the value.
#include "monitordb/monitor_text.h"

#include <cstring>

#include "core/host/decimal_text.h"

namespace {

class TextWriter {
public:
    explicit TextWriter(char* buffer) : start_(buffer), at_(buffer) {}
    TextWriter& Text(const char* text) { return Bytes(text, std::strlen(text)); }
    TextWriter& Bytes(const char* bytes, size_t length) {
        std::memcpy(at_, bytes, length);
        at_ += length;
        return *this;
    }
    // Unsigned decimal, without leading zeros or blanks.
    TextWriter& Number(uint32_t value) {
        at_ += FormatDecimal(value, at_);
        return *this;
    }
    uint32_t Length() const { return static_cast<uint32_t>(at_ - start_); }

private:
    char* start_;
    char* at_;
};

void WriteMode(TextWriter& out, const MonitorMode& mode) {
    out.Text("\r\n[comment]\r\n        Graphics Mode: ").Number(mode.XResolution).Text(" x ");
    out.Number(mode.YResolution).Text(" at ").Number(mode.VerticalRefresh).Text("Hz vertical refresh.\r\n");
    out.Text("\r\n[ModeInfo]");
    out.Text("\r\n\tXResolution             = ").Number(mode.XResolution);
    out.Text("\r\n\tYResolution             = ").Number(mode.YResolution);
    out.Text("\r\n\tVerticalRefresh         = ").Number(mode.VerticalRefresh);
    out.Text("\r\n\tHorizontalRefresh       = ").Number(mode.HorizontalRefresh);
    // A polarity is written as 0 or 1, so one that was not given (255)
    // reads back as positive.
    out.Text(mode.VPolarityPositive ? "\r\n\tVPolarityPositive       = 1" : "\r\n\tVPolarityPositive       = 0");
    out.Text(mode.HPolarityPositive ? "\r\n\tHPolarityPositive       = 1\r\n"
                                    : "\r\n\tHPolarityPositive       = 0\r\n");
}

}  // namespace

size_t MonitorNameLength(const MonitorData& monitor) {
    return strnlen(monitor.OEMString, sizeof monitor.OEMString - 1);
}

bool IsWritableMonitorName(const char* name, size_t nameLength) {
    return std::memchr(name, '"', nameLength) == nullptr;
}

bool IsWritableNameField(const char* field, size_t fieldSize) {
    if (fieldSize == 0) return true;
    return IsWritableMonitorName(field, strnlen(field, fieldSize - 1));
}

bool HasMonitorMode(const MonitorData& monitor) {
    for (const MonitorMode& mode : monitor.Modes) {
        if (mode.XResolution != 0 && mode.YResolution != 0) return true;
    }
    return false;
}

uint32_t BuildMonitorText(const MonitorData& monitor, size_t nameLength, char* buffer) {
    TextWriter out(buffer);
    out.Text("\r\n\r\n[Monitor]\r\nOEMString = \"").Bytes(monitor.OEMString, nameLength).Text("\"\r\n");
    for (const MonitorMode& mode : monitor.Modes) {
        if (mode.XResolution == 0 || mode.YResolution == 0) continue;  // an empty slot
        WriteMode(out, mode);
    }
    return out.Length();
}
