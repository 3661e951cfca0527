// FormatText: the list items of the Screen page and the status lines of the
// capabilities window. "%0", "%1" and "%2" stand for the three texts; there
// is no escape, so anything else after "%" (and a placeholder whose text is
// absent) is copied as it stands.
#include "pages/screen/resolution_lists.h"

namespace {

// Appends one character while there is room for it and the terminator.
// False once the destination is full, which ends the copy.
bool Put(char* destination, uint32_t size, uint32_t* used, char c) {
    if (*used + 1 >= size) return false;
    destination[(*used)++] = c;
    return true;
}

}  // namespace

void FormatText(char* destination, uint32_t size, const char* format, const char* text0, const char* text1,
                const char* text2) {
    if (destination == nullptr || size == 0) return;
    uint32_t used = 0;
    const char* texts[3] = {text0, text1, text2};
    for (const char* in = format; in != nullptr && *in != '\0';) {
        if (*in != '%') {
            if (!Put(destination, size, &used, *in++)) break;
            continue;
        }
        const char next = in[1];
        if (next == '\0') {  // a last "%" is copied and ends the format
            (void)Put(destination, size, &used, '%');
            break;
        }
        in += 2;
        const int index = next - '0';
        if (index >= 0 && index <= 2 && texts[index] != nullptr) {
            bool room = true;
            for (const char* t = texts[index]; room && *t != '\0'; ++t) room = Put(destination, size, &used, *t);
            if (!room) break;
            continue;
        }
        if (!Put(destination, size, &used, '%') || !Put(destination, size, &used, next)) break;
    }
    destination[used] = '\0';
}
