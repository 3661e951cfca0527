// The help manager: a help instance is a window of the window system (kind
// KRLD_KIND_HELP) holding the panels of its library, read when it is made.
// KRLD_HM_DISPLAY_HELP posted to it is handled on its thread's loop: the
// panel is recorded and, with a screen, shown. A library is a TOML file of
// [panels."<id>"] with title and text; a resource file is read the same way.
#include <fcntl.h>
#include <unistd.h>

#include <toml++/toml.h>

#include <cerrno>
#include <sstream>

#include "core/host/errors.h"
#include "core/host/file_handle.h"
#include "platform/winsys/state.h"

namespace winsys {

namespace {

constexpr uint32_t HELP_TABLE_LIMIT = 4096;  // entries read of a help table that never ends

// The panels of a library: 0, or the host's error (the file's, or invalid
// data for a file that is not a library).
host::Status ReadPanels(const char* file, std::map<uint32_t, HelpPanel>* panels) {
    if (file == nullptr || *file == '\0') return host::ERROR_FILE_NOT_FOUND;
    host::FileHandle handle(host::File{::open(file, O_RDONLY | O_CLOEXEC)});
    if (!handle.IsOpen()) return host::StatusFromErrno(errno);
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(handle.get().descriptor, buffer, sizeof buffer);
        // A signal can interrupt the read before any byte arrives; that is no failure, so the read
        // is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return host::StatusFromErrno(errno);
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    toml::table document;
    try {
        // The file name given here only labels the source for the parser; the text parsed is what
        // was read above.
        document = toml::parse(bytes, std::string_view(file));
    } catch (const toml::parse_error&) {
        return host::ERROR_INVALID_DATA;
    }
    const toml::node* node = document.get("panels");
    // Valid TOML without a panels entry counts as an empty library, not an error. A panels entry
    // that is not a table is invalid data.
    if (node == nullptr) return host::NO_ERROR;
    const toml::table* table = node->as_table();
    if (table == nullptr) return host::ERROR_INVALID_DATA;
    for (const auto& [key, value] : *table) {
        const toml::table* entry = value.as_table();
        uint32_t id = 0;
        const std::string name(key.str());
        // Five digits give 99999 at most, so the sum below cannot overflow 32 bits.
        if (entry == nullptr || name.empty() || name.size() > 5) return host::ERROR_INVALID_DATA;
        for (char c : name) {
            if (c < '0' || c > '9') return host::ERROR_INVALID_DATA;
            // "120" builds up as 1, 12, 120. Leading zeros are accepted, so "007" and "7" both
            // name panel 7 and the one read later replaces the other.
            id = id * 10 + static_cast<uint32_t>(c - '0');
        }
        HelpPanel panel;
        // A title or text that is absent or not a string becomes empty; the panel still exists.
        panel.title = (*entry)["title"].value_or(std::string());
        panel.text = (*entry)["text"].value_or(std::string());
        (*panels)[id] = std::move(panel);
    }
    return host::NO_ERROR;
}

std::string BaseName(const std::string& path) {
    // "/books/guide.toml" gives "guide.toml"; a path without a slash is returned whole.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Fills the record and copies the screen under the lock, then writes the line and calls the screen
// without it. The mutex is not recursive, so a screen that called back into a function taking it
// would otherwise hang.
void DisplayPanel(KrldWindow instance, uint32_t panel) {
    State& state = Global();
    KrldHelpDisplayRecord record{};
    KrldScreen screen{};
    bool hasScreen = false;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        Window* window = FindWindowLocked(state, instance);
        // The window exists before CreateHelpInstance attaches its panels, so a help window can be
        // met without them.
        if (window == nullptr || window->helpInstance == nullptr) return;
        const HelpInstance& help = *window->helpInstance;
        record.instance = instance;
        record.panel = panel;
        (void)CopyText(help.library, record.library, sizeof record.library);
        (void)CopyText(help.windowTitle, record.windowTitle, sizeof record.windowTitle);
        auto found = help.panels.find(panel);
        // A panel the library lacks is still recorded and shown, with title and text left empty by
        // the zeroed record.
        if (found != help.panels.end()) {
            (void)CopyText(found->second.title, record.title, sizeof record.title);
            (void)CopyText(found->second.text, record.text, sizeof record.text);
        }
        state.helpDisplays.push_back(record);
        hasScreen = state.hasScreen && state.screen.ShowHelp != nullptr;
        screen = state.screen;
    }
    AppendRecordLine("help\t" + std::to_string(panel) + "\t" + EscapeRecordText(record.library) + "\t" +
                     EscapeRecordText(record.title));
    if (hasScreen) screen.ShowHelp(screen.context, &record);
}

bool IsHelpLocked(State& state, KrldHelp instance) {
    Window* window = FindWindowLocked(state, instance);
    return window != nullptr && window->kind == KRLD_KIND_HELP;
}

}  // namespace

KrldHelp CreateHelpInstance(KrldAnchor anchor, KrldHelpInit* init, const char* helpFile) {
    if (init == nullptr || init->size < sizeof(KrldHelpInit)) {
        // The error code is written only when the caller's size claims at least 8 bytes; with a
        // size of 4 the structure stays untouched and only the 0 returned tells of the failure.
        if (init != nullptr && init->size >= 8) init->errorCode = host::ERROR_INVALID_PARAMETER;
        return 0;
    }
    State& state = Global();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // The desktop's anchor stands for the calling thread's.
        ThreadState* thread =
            anchor == KRLD_DESKTOP_ANCHOR ? CurrentThreadLocked(state, false) : ThreadOfAnchorLocked(state, anchor);
        // Only the thread that owns the anchor may make an instance on it, and it needs a queue,
        // because display requests reach the instance as posted messages.
        if (thread == nullptr || thread != CurrentThreadLocked(state, false) || thread->anchor == 0 ||
            thread->queue == 0) {
            init->errorCode = host::ERROR_INVALID_PARAMETER;
            return 0;
        }
    }
    auto help = std::make_unique<HelpInstance>();
    // Read with the lock released, so a slow disk does not hold up other threads, and before the
    // window is made, so a bad library leaves no window to undo.
    const host::Status status = ReadPanels(helpFile, &help->panels);
    if (status != host::NO_ERROR) {
        init->errorCode = status;
        return 0;
    }
    // ReadPanels has refused a null or empty name, so helpFile can be used as a string from here
    // on.
    help->file = helpFile;
    help->library = init->helpLibrary != nullptr ? init->helpLibrary : BaseName(helpFile);
    help->windowTitle = init->windowTitle != nullptr ? init->windowTitle : "";
    if (init->helpTable != nullptr) {
        // The caller's table ends at an entry with window id 0, which is not copied.
        for (uint32_t i = 0; i < HELP_TABLE_LIMIT && init->helpTable[i].windowId != 0; ++i) {
            KrldHelpTableEntry entry = init->helpTable[i];
            // The stored copy keeps no subtable pointer into the caller's memory; RequestHelp
            // needs only the window id and the extended panel.
            entry.subtable = nullptr;
            help->table.push_back(entry);
        }
    }
    WindowRequest request;
    request.className = CLASS_HELP;
    request.text = help->windowTitle;
    const KrldWindow made = CreateWindowFrom(request);
    if (made == 0) {
        // Whatever kept the window from being made, the caller sees this one error.
        init->errorCode = host::ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (Window* window = FindWindowLocked(state, made)) window->helpInstance = std::move(help);
    }
    init->errorCode = 0;
    return made;
}

// Window 0 takes the instance off every window it was associated with.
int AssociateHelpInstance(KrldHelp instance, KrldWindow window) {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!IsHelpLocked(state, instance)) return 0;
    if (window == 0) {
        for (auto& [handle, entry] : state.windows) {
            // Windows associated with another instance keep theirs.
            if (entry->help == instance) entry->help = 0;
        }
        return 1;
    }
    Window* target = FindWindowLocked(state, window);
    if (target == nullptr) return 0;
    // A window has one instance at a time, so this replaces an earlier one; one instance may serve
    // many windows.
    target->help = instance;
    return 1;
}

int DestroyHelpInstance(KrldHelp instance) {
    {
        State& state = Global();
        std::lock_guard<std::mutex> guard(state.lock);
        // Without this test any window's handle given here would be destroyed.
        if (!IsHelpLocked(state, instance)) return 0;
    }
    return DestroyWindow(instance);
}

int PostHelpMessage(KrldHelp instance, uint32_t message, KrldParam first, KrldParam second) {
    {
        State& state = Global();
        std::lock_guard<std::mutex> guard(state.lock);
        if (!IsHelpLocked(state, instance)) return 0;
    }
    return PostMessage(instance, message, first, second);
}

KrldResult HelpProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second) {
    if (message == KRLD_HM_DISPLAY_HELP) {
        // Only the low 16 bits name the panel: 0x0001000C shows panel 12.
        DisplayPanel(window, static_cast<uint32_t>(first) & 0xFFFFu);
        return 1;
    }
    return DefaultWindowProc(window, message, first, second);
}

// The nearest window, up through parents and owners, with an instance
// associated; its help table names the panel for that window's id.
void RequestHelp(KrldWindow window) {
    State& state = Global();
    KrldHelp instance = 0;
    uint32_t panel = 0;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        Window* at = FindWindowLocked(state, window);
        // A parent is preferred to an owner at each step. The limit of 64 steps ends the walk even
        // if the links form a ring.
        for (int depth = 0; at != nullptr && at->help == 0 && depth < 64; ++depth) {
            Window* next = FindWindowLocked(state, at->parent);
            at = next != nullptr ? next : FindWindowLocked(state, at->owner);
        }
        // The handle kept in a window is checked again, since its instance may have been destroyed
        // after the association.
        if (at == nullptr || !IsHelpLocked(state, at->help)) return;
        instance = at->help;
        // The first matching entry wins. If a button with id 5 asks and its dialog, id 200, has
        // the instance, the table is searched for 200, not 5.
        for (const KrldHelpTableEntry& entry : FindWindowLocked(state, instance)->helpInstance->table) {
            if (entry.windowId == at->id) {
                panel = entry.extendedHelpPanel;
                break;
            }
        }
    }
    // Posted after the lock is released, so the panel appears when the instance's thread gets to
    // it. Panel 0, also the value when no entry matched, asks for nothing.
    if (panel != 0) (void)PostMessage(instance, KRLD_HM_DISPLAY_HELP, panel, KRLD_HELP_PANEL_ID);
}

uint32_t QueryHelpDisplayCount() {
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    return static_cast<uint32_t>(state.helpDisplays.size());
}

// Indexes start at 0 in the order of display. The record is copied under the lock, so a display
// added by another thread cannot disturb it.
int QueryHelpDisplayRecord(uint32_t index, KrldHelpDisplayRecord* record) {
    if (record == nullptr) return 0;
    State& state = Global();
    std::lock_guard<std::mutex> guard(state.lock);
    if (index >= state.helpDisplays.size()) return 0;
    *record = state.helpDisplays[index];
    return 1;
}

// Needs no instance or window: the file is read anew at each call. An unreadable library and an
// unknown panel both give 0, with the buffers untouched.
int LoadHelpPanel(const char* file, uint32_t panel, char* title, uint32_t titleSize, char* text, uint32_t textSize) {
    std::map<uint32_t, HelpPanel> panels;
    if (ReadPanels(file, &panels) != host::NO_ERROR) return 0;
    auto found = panels.find(panel);
    if (found == panels.end()) return 0;
    (void)CopyText(found->second.title, title, titleSize);
    (void)CopyText(found->second.text, text, textSize);
    return 1;
}

}  // namespace winsys
