// The window-system roles of the host: thread access, strings with an
// anchor, dialogs, windows, the controls' messages, message boxes, the help
// manager and the user profile. The window system is our code module
// KWINSYS (include/koralind_winsys.h); the library reaches it only through
// these operations.
//
// Each operation asks the fault injector first, with its role
// (Role::WindowSystem; Role::HelpManager; Role::UserProfile), and a faulted
// call gives the operation's failure value without reaching the module: 0
// for a handle, a length or a message result, false for a done-or-not,
// KRLD_DIALOG_ERROR for a dialog's result, KRLD_ANSWER_ERROR for a message
// box, and what each list-box operation names below.
//
// The module is bound on the first operation of the process (or the first
// WindowSystemTable call), once, from any thread: KWINSYS is loaded along
// the module path, its export "KrldWindowSystem" is asked for the table of
// KRLD_WINSYS_VERSION, and the table is given the process's tag (the
// registry slot + 1 when attached, else 257 + pid % 3839). The binding and
// the tag hold for the life of the process. When the module cannot be
// loaded or refuses the version, every operation gives its failure value.
#pragma once

#include <cstdint>

#include "core/host/host.h"
#include "koralind_winsys.h"

namespace host {

// The table the operations forward to; nullptr when KWINSYS cannot be
// bound. Not a host call (no fault check): the library's tool export
// QueryWindowSystem hands the same pointer to programs.
const KrldWindowSystemApi* WindowSystemTable();

// The tag the binding gives the window system for this process: the
// registry slot + 1 (1..256) when attached, else one derived from the pid
// (257..4095), which no attached process of the machine uses.
uint32_t WindowSystemTagFor(int32_t registrySlot, int32_t pid);

namespace winsys {

// ---- Thread access ----
KrldAnchor Initialize();  // 0 on failure
bool Terminate(KrldAnchor anchor);
KrldQueue CreateQueue(KrldAnchor anchor);  // 0 on failure
bool DestroyQueue(KrldQueue queue);
bool KeepOutOfShutdown(KrldQueue queue, bool keepOut);
// The anchor of the window's thread; KRLD_DESKTOP: KRLD_DESKTOP_ANCHOR.
KrldAnchor QueryAnchor(KrldWindow window);
// The calling thread's own anchor; 0 when it has none or no window system
// is bound. A look-up, not subject to faults (so a routine never takes a
// failure for "the thread has none" and ends the thread's own anchor).
KrldAnchor QueryThreadAnchor();

// ---- Strings with an anchor ----
// String id of a resource module: the anchor is checked with the window
// system (KRLD_DESKTOP_ANCHOR is valid in every thread and process), then
// the string is loaded as LoadString does (the Strings role).
// The length; 0 when not loaded (the buffer then holds an empty string).
uint32_t LoadString(KrldAnchor anchor, ModuleHandle module, uint32_t id, char* buffer, uint32_t size);

// ---- Dialogs ----
// A dialog template of a loaded resource module (ModuleResourceFile names
// its file). 0 on failure.
KrldWindow LoadDialog(KrldWindow parent, KrldWindow owner, KrldWindowProc procedure, ModuleHandle module,
                      uint16_t dialogId, void* creationData);
uint32_t ProcessDialog(KrldWindow dialog);  // KRLD_DIALOG_ERROR on failure
// Load, run modally and destroy; KRLD_DIALOG_ERROR on failure.
uint32_t DialogBox(KrldWindow parent, KrldWindow owner, KrldWindowProc procedure, ModuleHandle module,
                   uint16_t dialogId, void* creationData);
bool DismissDialog(KrldWindow dialog, uint32_t result);
KrldResult DefaultDialogProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
KrldResult DefaultWindowProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);

// ---- Windows ----
KrldWindow ControlById(KrldWindow parent, uint16_t id);  // 0 when none or on failure
bool ShowWindow(KrldWindow window, bool show);
bool EnableWindow(KrldWindow window, bool enable);
bool SetWindowText(KrldWindow window, const char* text);
uint32_t QueryWindowText(KrldWindow window, char* buffer, uint32_t size);  // the length
bool SetFocus(KrldWindow window);
bool PostMessage(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
KrldResult SendMessage(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
bool QueryWindowPos(KrldWindow window, KrldWindowPos* position);
bool SetWindowPos(KrldWindow window, KrldWindow behind, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags);
bool SetMultipleWindowPos(const KrldWindowPos* positions, uint32_t count);
// Window coordinates to the desktop's.
bool MapPointsToDesktop(KrldWindow from, KrldPoint* points, uint32_t count);
// The frame rectangle that holds a client rectangle.
bool FrameRectFromClient(KrldWindow frame, KrldRect* rect);
int32_t ScreenWidth();   // 0 on failure
int32_t ScreenHeight();  // 0 on failure
bool SetWindowPointer(KrldWindow window, void* pointer);
// A window related to window (KRLD_QW_*: parent, owner, a frame's client,
// first child, next sibling); 0 when none or on failure.
KrldWindow QueryWindow(KrldWindow window, uint32_t relation);
void* QueryWindowPointer(KrldWindow window);  // nullptr on failure
bool RegisterClass(KrldAnchor anchor, const char* name, KrldWindowProc procedure, uint32_t classStyle,
                   uint32_t windowBytes);
// *client (may be null) is 0 on failure.
KrldWindow CreateFrame(KrldWindow parent, uint32_t style, uint32_t frameFlags, const char* clientClass,
                       const char* title, uint32_t clientStyle, KrldWindow* client);
KrldWindow CreateWindow(KrldWindow parent, const char* className, const char* text, uint32_t style, int32_t x,
                        int32_t y, int32_t width, int32_t height, KrldWindow owner, KrldWindow behind, uint16_t id,
                        void* creationData);
bool DestroyWindow(KrldWindow window);
// The message loop: false for the quit message, and on failure (so a loop
// ends).
bool GetMessage(KrldAnchor anchor, KrldMessage* message);
KrldResult DispatchMessage(KrldAnchor anchor, const KrldMessage* message);

// ---- List box (sends of KRLD_LM_*) ----
int32_t ListAppend(KrldWindow list, const char* text);  // the position; -3 (error) on failure
bool ListDeleteAll(KrldWindow list);
bool ListSelect(KrldWindow list, int32_t position, bool select);
int32_t ListQuerySelection(KrldWindow list);  // the first selected position; -1 none, also on failure
// The item's text into buffer; the length, 0 on failure.
uint32_t ListQueryItemText(KrldWindow list, int32_t position, char* buffer, uint16_t size);
// The first item whose whole text equals text: its position, -1 none, -3
// error (also on failure).
int32_t ListSearch(KrldWindow list, const char* text);

// ---- Check box, entry field ----
bool SetCheck(KrldWindow button, uint32_t state);  // KRLD_CHECK_*
uint32_t QueryCheck(KrldWindow button);            // KRLD_CHECK_*; 0 on failure
bool SetTextLimit(KrldWindow entry, uint32_t limit);

// ---- Notebook ----
// A page with a status line, sized to the page; its id, 0 on failure.
uint32_t NotebookAppendPage(KrldWindow notebook);
bool NotebookSetPageWindow(KrldWindow notebook, uint32_t pageId, KrldWindow window);
bool NotebookSetStatusText(KrldWindow notebook, uint32_t pageId, const char* text);
// The notebook rectangle that holds a page rectangle, in place.
bool NotebookRectFromPage(KrldWindow notebook, KrldRect* rect);

// ---- Message box ----
uint32_t MessageBox(KrldWindow parent, KrldWindow owner, const char* text, const char* title, uint16_t id,
                    uint32_t style);  // the answer; KRLD_ANSWER_ERROR on failure

// ---- Help manager (Role::HelpManager) ----
// init->helpLibrary is found along the module directories the loader
// searches and handed to the window system as a full path. 0 on failure,
// with the host's error in init->errorCode: 2 when the library is not
// there (the window system is not called), 87 for no name or a name with a
// path in it, 8 when memory ran out, the fault's error when faulted.
KrldHelp CreateHelpInstance(KrldAnchor anchor, KrldHelpInit* init);
bool AssociateHelpInstance(KrldHelp instance, KrldWindow window);  // window 0: none
bool DisplayHelpPanel(KrldHelp instance, uint16_t panel);          // posts KRLD_HM_DISPLAY_HELP
bool DestroyHelpInstance(KrldHelp instance);

// ---- User profile (Role::UserProfile) ----
bool WriteProfileData(const char* application, const char* key, const void* data, uint32_t size);

}  // namespace winsys

}  // namespace host
