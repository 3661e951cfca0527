// One page of the capabilities window: the capability's value as a check
// box (on/off) or a list of its choices (number, text), Undo, Default and
// Help. Every change goes to the driver at once with escape 40012.
#include <cstring>

#include "core/host/decimal_text.h"
#include "core/host/host.h"
#include "core/host/host_winsys.h"
#include "pages/screen/capabilities.h"

namespace {

// Bounds the text read back from a list item. ValueText's callers add room for a number's digits
// on top of it.
constexpr uint16_t ITEM_TEXT_SIZE = 512;

// Type may carry further bits, so comparisons with CAP_NUMBER or CAP_ONOFF go through this mask.
uint32_t TypeOf(const CapabilityPage* page) { return page->record->Type & CAP_TYPE_MASK; }

KrldWindow Control(KrldWindow dialog, uint16_t id) { return host::winsys::ControlById(dialog, id); }

// Copies the bytes instead of casting the pointer, since a value in a byte buffer need not be
// aligned. The buffer must hold at least four bytes, in the machine's own byte order.
uint32_t WordAt(const uint8_t* value) {
    uint32_t word = 0;
    std::memcpy(&word, value, sizeof word);
    return word;
}

void PutWord(uint8_t* value, uint32_t word) { std::memcpy(value, &word, sizeof word); }

// A number's decimal text, or a text value cut at its value size.
void ValueText(const CapabilityPage* page, const uint8_t* value, char* text, uint32_t size) {
    if (TypeOf(page) == CAP_NUMBER) {
        text[FormatDecimal(WordAt(value), text)] = '\0';
        return;
    }
    // A text value that fills its whole size has no terminator, so the search stops at ValueSize.
    // The text is then cut once more to leave room for the terminator in the caller's buffer; size
    // must not be 0.
    const uint32_t length =
        static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(value), page->record->ValueSize));
    const uint32_t kept = length < size - 1 ? length : size - 1;
    std::memcpy(text, value, kept);
    text[kept] = '\0';
}

// Whether a text choice is the current value: the current value's bytes up
// to and including its terminator, at most the value size.
bool SameText(const CapabilityPage* page, const uint8_t* choice) {
    const uint32_t size = page->record->ValueSize;
    const uint8_t* current = page->buffers->current;
    const uint32_t length = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(current), size));
    // With a value size of 8 and "abc" current, four bytes are compared, so "abcd" does not match.
    // With all 8 bytes used there is no terminator and exactly 8 are compared.
    return std::memcmp(current, choice, length < size ? length + 1 : size) == 0;
}

// Hands over the record, not a value, so callers write buffers->current first. The result is
// dropped: if the escape fails, the page still shows the new value.
void Apply(const CapabilityPage* page) { (void)SendCapabilityEscape(ESC_APPLY_CAPABILITY, page->record); }

// busy holds back only this notice. A control message that arrives while it is set still stores
// and sends its value.
void ShowNoticeUnlessBusy(KrldWindow dialog, const CapabilityPage* page) {
    if (page->busy == 0 && page->record->ShowsNotice != 0) {
        (void)host::winsys::ShowWindow(Control(dialog, ID_CAPABILITY_NOTICE), true);
    }
}

void ShowValue(KrldWindow dialog, const CapabilityPage* page) {
    if (TypeOf(page) == CAP_ONOFF) {
        (void)host::winsys::SetCheck(Control(dialog, ID_CAPABILITY_ONOFF), WordAt(page->buffers->current));
        return;
    }
    char text[MAX_DECIMAL_DIGITS + ITEM_TEXT_SIZE];
    ValueText(page, page->buffers->current, text, sizeof text);
    const KrldWindow list = Control(dialog, ID_CAPABILITY_CHOICES);
    // The list is searched by the same text ValueText gave the items when they were appended. If
    // nothing is found, the selection stays as it was.
    const int32_t position = host::winsys::ListSearch(list, text);
    if (position >= 0) (void)host::winsys::ListSelect(list, position, true);
}

KrldResult OnInitDialog(KrldWindow dialog, CapabilityPage* page) {
    (void)host::winsys::SetWindowPointer(dialog, page);
    const DriverCapability* record = page->record;
    const uint32_t size = record->ValueSize;
    if (TypeOf(page) == CAP_ONOFF) {
        (void)host::winsys::ShowWindow(Control(dialog, ID_CAPABILITY_CHOICES), false);
        const KrldWindow box = Control(dialog, ID_CAPABILITY_ONOFF);
        (void)host::winsys::SetWindowText(box, record->Name);
        // Only the value 1 checks the box here; any other value leaves it as the dialog created
        // it.
        if (WordAt(page->buffers->current) == 1) (void)host::winsys::SetCheck(box, KRLD_CHECK_ON);
    } else {
        (void)host::winsys::ShowWindow(Control(dialog, ID_CAPABILITY_ONOFF), false);
        (void)host::winsys::SetWindowText(Control(dialog, ID_CAPABILITY_NAME), record->Name);
        const KrldWindow list = Control(dialog, ID_CAPABILITY_CHOICES);
        for (uint32_t i = 0; i < record->ChoiceCount; ++i) {
            // Choices lie end to end, each ValueSize bytes: with size 4, choice 3 starts at byte
            // 12. The index is widened before the multiplication so that the product is not
            // limited to 32 bits where size_t is larger.
            const uint8_t* choice = page->buffers->choices + static_cast<size_t>(i) * size;
            char text[MAX_DECIMAL_DIGITS + ITEM_TEXT_SIZE];
            ValueText(page, choice, text, sizeof text);
            const int32_t position = host::winsys::ListAppend(list, text);
            const bool current =
                TypeOf(page) == CAP_NUMBER ? WordAt(choice) == WordAt(page->buffers->current) : SameText(page, choice);
            // Selects at the position the list returned, not at i, because the two differ if the
            // list sorts its items or an append fails. A negative position is skipped.
            if (current && position >= 0) (void)host::winsys::ListSelect(list, position, true);
        }
    }
    if (record->HasDefault == 0) {
        const KrldWindow defaultButton = Control(dialog, ID_CAPABILITY_DEFAULT);
        (void)host::winsys::ShowWindow(defaultButton, false);
        (void)host::winsys::EnableWindow(defaultButton, false);
        KrldWindowPos position{};
        // With the Default button hidden, the "sent at once" control moves into its place. Only
        // the move flag is passed, so the zero width and height are not applied.
        if (host::winsys::QueryWindowPos(defaultButton, &position)) {
            (void)host::winsys::SetWindowPos(Control(dialog, ID_CAPABILITY_SENT_AT_ONCE), 0, position.x, position.y, 0,
                                             0, KRLD_POS_MOVE);
        }
    }
    // Cleared last, so that a busy flag set before this message keeps the notice hidden while the
    // controls are being filled.
    page->busy = 0;
    return 0;
}

void OnHelp(const CapabilityPage* page) {
    if (page->helpInstance != 0) {
        (void)host::winsys::DisplayHelpPanel(page->helpInstance,
                                             static_cast<uint16_t>(page->record->HelpPanel & 0xFFFF));
    }
}

void OnUndoOrDefault(KrldWindow dialog, CapabilityPage* page, uint16_t command) {
    // Setting the control in ShowValue can send notices back to this procedure. While busy is 1
    // they do not bring up the notice that Undo has just hidden.
    page->busy = 1;
    const uint32_t size = page->record->ValueSize;
    const bool notice = page->record->ShowsNotice != 0;
    if (command == ID_CAPABILITY_UNDO) {
        if (notice) (void)host::winsys::ShowWindow(Control(dialog, ID_CAPABILITY_NOTICE), false);
        // Without a copy (no help panel) Undo only sends the value again.
        if (page->valueAtOpening != nullptr) std::memcpy(page->buffers->current, page->valueAtOpening, size);
    } else {
        // Shown directly, because ShowNoticeUnlessBusy would do nothing while busy is 1.
        if (notice) (void)host::winsys::ShowWindow(Control(dialog, ID_CAPABILITY_NOTICE), true);
        std::memcpy(page->buffers->current, page->buffers->defaultValue, size);
    }
    // The buffer already holds the restored value, so the control and the driver are both updated
    // from the same bytes.
    ShowValue(dialog, page);
    Apply(page);
    page->busy = 0;
}

void OnChoiceSelected(KrldWindow dialog, const CapabilityPage* page) {
    ShowNoticeUnlessBusy(dialog, page);
    const KrldWindow list = Control(dialog, ID_CAPABILITY_CHOICES);
    const int32_t position = host::winsys::ListQuerySelection(list);
    // Without a selection there is no text to read, and the current value stays unsent.
    if (position < 0) return;
    char text[ITEM_TEXT_SIZE] = {};
    (void)host::winsys::ListQueryItemText(list, position, text, sizeof text);
    uint8_t* current = page->buffers->current;
    const uint32_t size = page->record->ValueSize;
    if (TypeOf(page) == CAP_NUMBER) {
        // The item's text is the only source of the new value: "75" is turned back into the number
        // 75.
        PutWord(current, ReadDecimalText(text));
    } else {
        const uint32_t length = static_cast<uint32_t>(strnlen(text, sizeof text));
        // The rest of the value is zeroed so that no bytes of a longer earlier text remain. With
        // size 8, "abc" becomes three characters and five zeros, while an eight-character text
        // fills the value without a terminator, which ValueText and SameText allow for.
        const uint32_t kept = length < size ? length : size;
        std::memcpy(current, text, kept);
        std::memset(current + kept, 0, size - kept);
    }
    Apply(page);
}

void OnCheckClicked(KrldWindow dialog, const CapabilityPage* page) {
    ShowNoticeUnlessBusy(dialog, page);
    const uint32_t state = host::winsys::QueryCheck(Control(dialog, ID_CAPABILITY_ONOFF));
    // Any state other than off or on is not a value of the capability, so nothing is stored or
    // sent.
    if (state != KRLD_CHECK_OFF && state != KRLD_CHECK_ON) return;
    PutWord(page->buffers->current, state);
    Apply(page);
}

void OnControl(KrldWindow dialog, CapabilityPage* page, KrldParam first) {
    const auto id = static_cast<uint16_t>(first & 0xFFFF);
    // The low word is the control's id and the high word the notice code: 0x00020005 is code 2
    // from control 5.
    const auto code = static_cast<uint16_t>((first >> 16) & 0xFFFF);
    if (id == ID_CAPABILITY_CHOICES && code == KRLD_NOTIFY_SELECT) OnChoiceSelected(dialog, page);
    if (id == ID_CAPABILITY_ONOFF && (code == KRLD_NOTIFY_SELECT || code == KRLD_NOTIFY_DOUBLE_CLICK)) {
        OnCheckClicked(dialog, page);
    }
}

}  // namespace

KrldResult CapabilityPageDlgProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    // Must come before the pointer is queried, because OnInitDialog is what stores it. Messages
    // that arrive earlier find no page and get the default handling.
    if (message == KRLD_MSG_INIT_DIALOG) return OnInitDialog(window, reinterpret_cast<CapabilityPage*>(second));
    auto* page = static_cast<CapabilityPage*>(host::winsys::QueryWindowPointer(window));
    if (page == nullptr) return host::winsys::DefaultDialogProc(window, message, first, second);
    switch (message) {
        case KRLD_MSG_HELP:
            OnHelp(page);
            return 0;
        case KRLD_MSG_COMMAND: {
            const auto command = static_cast<uint16_t>(first & 0xFFFF);
            // Help (104) is a help button: its press comes as the help
            // request above. Every other command is swallowed.
            if (command == ID_CAPABILITY_UNDO || command == ID_CAPABILITY_DEFAULT) {
                OnUndoOrDefault(window, page, command);
            }
            return 0;  // never dismissed
        }
        case KRLD_MSG_CONTROL:
            OnControl(window, page, first);
            return 0;
        default:
            return host::winsys::DefaultDialogProc(window, message, first, second);
    }
}
