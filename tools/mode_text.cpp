// Reading and writing the short forms of monitor modes and desktop modes.
// The reader takes the text from the front, one field after the other, so
// every error can say which field is wrong.
#include "mode_text.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace krld {

namespace {

// The text being read, and where.
struct Cursor {
    // Held by reference, so a Cursor must not outlive the string it reads. Both parsers keep
    // theirs as a local beside the caller's text.
    const std::string& text;
    size_t at = 0;
    bool AtEnd() const { return at >= text.size(); }
    // The end reads as '\0', which no field here asks for, so Take and the digit test simply fail
    // there and nothing is read past the text.
    char Peek() const { return AtEnd() ? '\0' : text[at]; }
    // A character that does not match leaves the position alone. That lets callers try
    // alternatives in turn ("x" or "X", "+" or "-") and test for an optional part without having
    // to step back.
    bool Take(char wanted) {
        if (Peek() != wanted) return false;
        ++at;
        return true;
    }
};

// Unsigned decimal digits, at most `maximum`; false when there are none or
// the value is too large.
bool TakeNumber(Cursor& cursor, uint32_t maximum, uint32_t* value) {
    size_t start = cursor.at;
    // 64 bits wide, because the next digit is added before the limit is checked: from 4294967295
    // one more step gives at most 42949672959, which would wrap in 32 bits.
    uint64_t number = 0;
    while (!cursor.AtEnd() && cursor.Peek() >= '0' && cursor.Peek() <= '9') {
        number = number * 10 + static_cast<uint32_t>(cursor.Peek() - '0');
        // Checked at each digit, so a long run stops early and cannot overflow. With a maximum of
        // 254, "2550" goes 2, 25, 255 and fails there, with *value untouched. Leading zeros do no
        // harm: "0070" is 70.
        if (number > maximum) return false;
        ++cursor.at;
    }
    // No digit was taken, which is an error of its own: without this test an empty field would
    // pass as 0.
    if (cursor.at == start) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

bool TakeTimes(Cursor& cursor) { return cursor.Take('x') || cursor.Take('X'); }

// Both numbers are read into wide locals and stored only when the whole "WxH" is good. The limit
// of 65535 is what makes the casts to 16 bits lossless.
bool TakeResolution(Cursor& cursor, uint16_t* width, uint16_t* height, std::string* error) {
    uint32_t x = 0;
    uint32_t y = 0;
    // TakeNumber accepts 0, so it is refused here. A resolution of 0 marks an unused slot (see
    // IsModeSlotUsed), and such a mode would vanish from the listings.
    if (!TakeNumber(cursor, 65535, &x) || x == 0) {
        *error = "the width must be a number from 1 to 65535";
        return false;
    }
    if (!TakeTimes(cursor)) {
        *error = "an \"x\" must follow the width";
        return false;
    }
    if (!TakeNumber(cursor, 65535, &y) || y == 0) {
        *error = "the height must be a number from 1 to 65535";
        return false;
    }
    *width = static_cast<uint16_t>(x);
    *height = static_cast<uint16_t>(y);
    return true;
}

// A refresh rate the user gives: 1 to 254 (255 is the files' "not given",
// and a rate of 0 describes no mode).
bool TakeRate(Cursor& cursor, const char* what, uint8_t* rate, std::string* error) {
    uint32_t value = 0;
    if (!TakeNumber(cursor, 254, &value) || value == 0) {
        *error = std::string("the ") + what + " must be a number from 1 to 254";
        return false;
    }
    *rate = static_cast<uint8_t>(value);
    return true;
}

// Stores 1 or 0 and never 255, so a polarity that was read cannot be mistaken for one not given.
bool TakePolarity(Cursor& cursor, const char* what, uint8_t* polarity, std::string* error) {
    if (cursor.Take('+'))
        *polarity = 1;
    else if (cursor.Take('-'))
        *polarity = 0;
    else {
        *error = std::string("the ") + what + " polarity must be + or -";
        return false;
    }
    return true;
}

// The result is false in every case, so that a parser can set the error and leave in a single
// return statement.
bool Fail(const std::string& text, const std::string& reason, const char* form, std::string* error) {
    *error = "\"" + text + "\" is not a mode of the form " + form + ": " + reason;
    return false;
}

}  // namespace

bool ParseMonitorMode(const std::string& text, MonitorMode* mode, std::string* error) {
    constexpr const char* FORM = "WxH@V[/H][,VPOL,HPOL]";
    // The optional fields begin as not given and keep that value when their part is absent:
    // "1024x768@70" ends as 1024, 768, 70, 255, 255, 255. Parsing into a local leaves *mode as it
    // was when a later field fails.
    MonitorMode parsed{0, 0, KRLD_NOT_GIVEN, KRLD_NOT_GIVEN, KRLD_NOT_GIVEN, KRLD_NOT_GIVEN};
    Cursor cursor{text};
    std::string reason;
    if (!TakeResolution(cursor, &parsed.XResolution, &parsed.YResolution, &reason)) {
        return Fail(text, reason, FORM, error);
    }
    // The vertical rate is what the library chooses configured rates by, so
    // a mode without one would be of no use to it.
    if (!cursor.Take('@')) return Fail(text, "an \"@\" and the vertical refresh (Hz) must follow", FORM, error);
    if (!TakeRate(cursor, "vertical refresh (Hz)", &parsed.VerticalRefresh, &reason)) {
        return Fail(text, reason, FORM, error);
    }
    // The "/" is optional, but once it is taken a rate must follow: "800x600@60/" is an error, not
    // a mode without a horizontal rate.
    if (cursor.Take('/') && !TakeRate(cursor, "horizontal refresh (kHz)", &parsed.HorizontalRefresh, &reason)) {
        return Fail(text, reason, FORM, error);
    }
    // The polarities come as a pair or not at all, so "800x600@60,+" fails at the missing second
    // comma.
    if (cursor.Take(',')) {
        if (!TakePolarity(cursor, "vertical", &parsed.VPolarityPositive, &reason)) {
            return Fail(text, reason, FORM, error);
        }
        if (!cursor.Take(',')) return Fail(text, "a comma and the horizontal polarity must follow", FORM, error);
        if (!TakePolarity(cursor, "horizontal", &parsed.HPolarityPositive, &reason)) {
            return Fail(text, reason, FORM, error);
        }
    }
    // Each field stops at the first character it cannot use, so leftovers show only here:
    // "1024x768@70abc" reads 70 and then reports "abc".
    if (!cursor.AtEnd()) {
        return Fail(text, "unexpected \"" + text.substr(cursor.at) + "\" at the end", FORM, error);
    }
    *mode = parsed;
    return true;
}

bool IsModeSlotUsed(const MonitorMode& mode) { return mode.XResolution != 0 && mode.YResolution != 0; }

std::vector<MonitorMode> ModesInListingOrder(const MonitorData& monitor) {
    std::vector<MonitorMode> modes;
    for (const MonitorMode& mode : monitor.Modes) {
        if (IsModeSlotUsed(mode)) modes.push_back(mode);
    }
    // Every field takes part, so equal keys are equal modes and the order is
    // the same whatever order the slots had. A rate not given (255) sorts
    // as the highest; it is one value like any other here.
    auto key = [](const MonitorMode& mode) {
        return std::make_tuple(mode.XResolution, mode.YResolution, mode.VerticalRefresh, mode.HorizontalRefresh,
                               mode.VPolarityPositive, mode.HPolarityPositive);
    };
    // The comparison is turned round to put the largest first. Width decides before height, so
    // 1024x768 precedes 800x1200, and 1024x768@70 precedes 1024x768@60. It must stay a strict ">",
    // since std::sort needs equal modes to compare false both ways.
    std::sort(modes.begin(), modes.end(),
              [&key](const MonitorMode& a, const MonitorMode& b) { return key(a) > key(b); });
    return modes;
}

std::string FormatRefresh(uint8_t value) { return value == KRLD_NOT_GIVEN ? "?" : std::to_string(value); }

std::string FormatPolarity(uint8_t value) {
    if (value == KRLD_NOT_GIVEN) return "?";
    return value != 0 ? "+" : "-";
}

std::string FormatMonitorMode(const MonitorMode& mode) {
    std::string text = std::to_string(mode.XResolution) + "x" + std::to_string(mode.YResolution);
    // One given rate is enough to write the "@". With only a horizontal rate of 56 the text is
    // "1024x768@?/56", so the missing vertical rate stays visible and 56 is not read as the
    // vertical one.
    if (mode.VerticalRefresh != KRLD_NOT_GIVEN || mode.HorizontalRefresh != KRLD_NOT_GIVEN) {
        text += "@" + FormatRefresh(mode.VerticalRefresh);
        if (mode.HorizontalRefresh != KRLD_NOT_GIVEN) text += "/" + FormatRefresh(mode.HorizontalRefresh);
    }
    // Both signs are written as soon as one is given, "?" standing for the other, because their
    // place alone tells vertical from horizontal.
    if (mode.VPolarityPositive != KRLD_NOT_GIVEN || mode.HPolarityPositive != KRLD_NOT_GIVEN) {
        text += "," + FormatPolarity(mode.VPolarityPositive) + "," + FormatPolarity(mode.HPolarityPositive);
    }
    return text;
}

bool ParseDesktopMode(const std::string& text, AdapterModeInfo* mode, std::string* error) {
    constexpr const char* FORM = "WxHxCOLORS[@HZ]";
    Cursor cursor{text};
    std::string reason;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t colors = 0;
    uint8_t refresh = KRLD_NOT_GIVEN;
    if (!TakeResolution(cursor, &width, &height, &reason)) return Fail(text, reason, FORM, error);
    if (!TakeTimes(cursor)) return Fail(text, "an \"x\" and the number of colours must follow the height", FORM, error);
    if (!TakeNumber(cursor, UINT32_MAX, &colors) || colors == 0) {
        return Fail(text, "the number of colours must be a number from 1 to 4294967295 (256, 65536, 16777216...)", FORM,
                    error);
    }
    if (cursor.Take('@')) {
        uint32_t value = 0;
        // Unlike TakeRate this accepts 0, and "@0" stays distinct from no "@" at all, which leaves
        // 255. The limit of 254 keeps a typed rate from meaning "not given".
        if (!TakeNumber(cursor, 254, &value)) {
            return Fail(text, "the refresh rate must be a number from 0 to 254 (Hz)", FORM, error);
        }
        refresh = static_cast<uint8_t>(value);
    }
    if (!cursor.AtEnd()) {
        return Fail(text, "unexpected \"" + text.substr(cursor.at) + "\" at the end", FORM, error);
    }
    // Stored only now that the whole text is accepted, so a failed parse changes nothing in *mode.
    mode->XResolution = width;
    mode->YResolution = height;
    mode->Colors = colors;
    mode->VerticalRefresh = refresh;
    return true;
}

std::string FormatDesktopMode(const AdapterModeInfo& mode) {
    std::string text =
        std::to_string(mode.XResolution) + "x" + std::to_string(mode.YResolution) + "x" + std::to_string(mode.Colors);
    if (mode.VerticalRefresh != KRLD_NOT_GIVEN) text += "@" + std::to_string(mode.VerticalRefresh);
    return text;
}

}  // namespace krld
