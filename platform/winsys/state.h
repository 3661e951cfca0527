// The window system's process-wide state and the routines its parts share:
// one state object guarded by one mutex (handles, threads, windows, classes,
// records), a queue per thread with its own condition variable, and the
// calls that take a window procedure outside the mutex. Each part (threads,
// windows, loops, templates, input, message boxes, help, profile) keeps its
// own functions in its own file; module.cpp builds the table from them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "koralind_winsys.h"

namespace winsys {

// Messages of the window system's own, below KRLD_MSG_USER and apart from
// every public number: what the input path asks a window's thread to do.
inline constexpr uint32_t MSG_INPUT_FOCUS = 0x0E00;         // give the window the focus
inline constexpr uint32_t MSG_INPUT_ACTIVATE = 0x0E01;      // give the top-level window the activation
inline constexpr uint32_t MSG_DESTROY_REQUEST = 0x0E02;     // destroy the window (sent from another thread)
inline constexpr uint32_t MSG_INPUT_DOUBLE_CLICK = 0x0E03;  // tell the button's owner of a double click

// Client id of a frame's client window.
inline constexpr uint16_t FRAME_CLIENT_ID = 0x8008;
// Class of a help instance's window.
inline constexpr const char* CLASS_HELP = "krld.help";

struct ThreadState;

// A send waiting for its window's thread. The sender waits on its own
// thread's condition variable until done is set.
struct SentMessage {
    KrldMessage message{};
    ThreadState* sender = nullptr;
    KrldResult result = 0;
    bool done = false;
};

struct ThreadState {
    std::thread::id id;
    KrldAnchor anchor = 0;
    KrldQueue queue = 0;
    bool keepOutOfShutdown = false;
    std::deque<KrldMessage> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    // Woken for a post, a send to this thread, the answer to a send of this
    // thread's and a dismissal of one of its dialogs.
    std::condition_variable wake;
};

struct HelpPanel {
    std::string title;
    std::string text;
};

struct HelpInstance {
    std::string library;  // the library's name, as recorded
    std::string file;     // the file it was read from
    std::string windowTitle;
    std::map<uint32_t, HelpPanel> panels;
    std::vector<KrldHelpTableEntry> table;  // windowId -> extended help panel (subtables not kept)
};

struct Window {
    KrldWindow handle = 0;
    KrldWindow parent = KRLD_DESKTOP;
    KrldWindow owner = 0;
    ThreadState* thread = nullptr;
    std::string className;
    KrldWindowProc procedure = nullptr;
    uint32_t kind = KRLD_KIND_OTHER;
    uint32_t style = 0;
    uint32_t frameFlags = 0;  // frames only
    uint16_t id = 0;
    bool visible = false;
    bool enabled = true;
    bool destroying = false;
    int32_t x = 0, y = 0, width = 0, height = 0;  // in the parent's coordinates
    std::string text;
    void* userPointer = nullptr;
    void* controlData = nullptr;
    std::vector<KrldWindow> children;  // creation order
    KrldWindow client = 0;             // a frame's client
    KrldHelp help = 0;                 // the help instance associated with it
    // Dialogs.
    bool dismissed = false;
    uint32_t result = 0;
    // Help instances (kind KRLD_KIND_HELP).
    std::unique_ptr<HelpInstance> helpInstance;
};

struct WindowClass {
    KrldWindowProc procedure = nullptr;
    uint32_t classStyle = 0;
    uint32_t windowBytes = 0;
};

enum class ObjectKind { Anchor, Queue, Window };

struct State {
    std::mutex lock;
    uint32_t tag = 0;                        // 0 until the first object or SetProcessTag
    uint32_t nextSerial = 1;                 // bits 0-19 of the next handle
    std::map<uint32_t, ObjectKind> objects;  // live serials
    std::map<std::thread::id, std::unique_ptr<ThreadState>> threads;
    std::map<KrldWindow, std::unique_ptr<Window>> windows;
    std::vector<KrldWindow> topLevel;  // creation order
    std::map<std::string, WindowClass> classes;
    KrldWindow focus = 0;
    KrldWindow active = 0;
    // The screen side.
    bool hasScreen = false;
    KrldScreen screen{};
    KrldAnswerProvider answerProvider = nullptr;
    void* answerContext = nullptr;
    uint32_t answersTaken = 0;  // of KORALIND_ANSWERS, since it last changed
    std::string answersSeen;
    std::vector<KrldMessageBoxRecord> messageBoxes;
    std::vector<KrldHelpDisplayRecord> helpDisplays;
    std::vector<KrldProfileWriteRecord> profileWrites;
    void (*idleHook)(void* context, KrldAnchor anchor) = nullptr;
    void* idleContext = nullptr;
};

State& Global();

// ---- handles.cpp (callers hold the lock) ----
uint32_t ProcessTagLocked(State& state);
// A new handle of this process's tag, or 0 when every serial is live.
uint32_t NewHandleLocked(State& state, ObjectKind kind);
void FreeHandleLocked(State& state, uint32_t handle);
// Whether the handle names a live object of this kind of this process.
bool IsLocalLocked(State& state, uint32_t handle, ObjectKind kind);
int SetProcessTag(uint32_t tag);

// ---- threads.cpp ----
// The calling thread's state; created on first need when create is set.
ThreadState* CurrentThreadLocked(State& state, bool create);
ThreadState* ThreadOfAnchorLocked(State& state, KrldAnchor anchor);
ThreadState* ThreadOfQueueLocked(State& state, KrldQueue queue);
KrldAnchor Initialize();
int Terminate(KrldAnchor anchor);
KrldQueue CreateQueue(KrldAnchor anchor);
int DestroyQueue(KrldQueue queue);
int KeepOutOfShutdown(KrldQueue queue, int keepOut);
KrldAnchor QueryAnchor(KrldWindow window);
KrldAnchor QueryThreadAnchor();
int IsValidAnchor(KrldAnchor anchor);
uint32_t QueryAnchoredThreadCount();
// Puts a message on a thread's queue and wakes it.
void PostToThreadLocked(ThreadState* thread, const KrldMessage& message);
int PostMessage(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
int PostQueueMessage(KrldQueue queue, uint32_t message, KrldParam first, KrldParam second);
KrldResult SendMessage(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
// Calls the window's procedure on the calling thread (the lock not held);
// 0 when the window is gone. The window system's own messages are carried
// out here.
KrldResult CallProcedure(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
// Handles the sends waiting for the thread, releasing the lock around each.
uint32_t HandleSentLocked(State& state, std::unique_lock<std::mutex>& lock, ThreadState* thread);
// Registers the end-of-thread clean-up for the calling thread.
void WatchThreadEnd(ThreadState* thread);

// ---- windows.cpp ----
Window* FindWindowLocked(State& state, KrldWindow window);
KrldWindow TopLevelOfLocked(State& state, KrldWindow window);
int RegisterClass(KrldAnchor anchor, const char* name, KrldWindowProc procedure, uint32_t classStyle,
                  uint32_t windowBytes);
// Creates a window of a class on the calling thread (which needs a queue).
// kind and procedure override the class's when given (dialogs, help).
struct WindowRequest {
    KrldWindow parent = KRLD_DESKTOP;
    KrldWindow owner = 0;
    std::string className;
    std::string text;
    uint32_t style = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint16_t id = 0;
    void* creationData = nullptr;
    KrldWindowProc procedure = nullptr;  // null: the class's
    bool hasKind = false;
    uint32_t kind = KRLD_KIND_OTHER;
    uint32_t frameFlags = 0;
    bool sendCreate = true;    // dialogs get their initialisation message instead
    bool frameClient = false;  // the parent frame's client
};
KrldWindow CreateWindowFrom(const WindowRequest& request);
KrldWindow CreateFrame(KrldWindow parent, uint32_t style, uint32_t frameFlags, const char* clientClass,
                       const char* title, uint32_t clientStyle, KrldWindow* client);
KrldWindow CreateWindow(KrldWindow parent, const char* className, const char* text, uint32_t style, int32_t x,
                        int32_t y, int32_t width, int32_t height, KrldWindow owner, KrldWindow behind, uint16_t id,
                        void* creationData);
int DestroyWindow(KrldWindow window);
KrldWindow WindowFromId(KrldWindow parent, uint16_t id);
int ShowWindow(KrldWindow window, int show);
int EnableWindow(KrldWindow window, int enable);
int SetWindowText(KrldWindow window, const char* text);
uint32_t QueryWindowText(KrldWindow window, char* buffer, uint32_t size);
// The stored text, as default processing keeps it.
void StoreWindowText(KrldWindow window, const char* text);
uint32_t CopyWindowText(KrldWindow window, char* buffer, uint32_t size);
int SetFocus(KrldWindow window);
KrldWindow QueryFocus();
int SetActiveWindow(KrldWindow topLevel);
int QueryWindowPos(KrldWindow window, KrldWindowPos* position);
int SetWindowPos(KrldWindow window, KrldWindow behind, int32_t x, int32_t y, int32_t width, int32_t height,
                 uint32_t flags);
int SetMultipleWindowPos(const KrldWindowPos* positions, uint32_t count);
int MapPoints(KrldWindow from, KrldWindow to, KrldPoint* points, uint32_t count);
int CalcFrameRect(KrldWindow frame, KrldRect* rect, int toFrame);
int32_t QuerySystemValue(uint32_t which);
int SetWindowPointer(KrldWindow window, void* pointer);
void* QueryWindowPointer(KrldWindow window);
KrldWindow QueryWindow(KrldWindow window, uint32_t relation);
int QueryWindowState(KrldWindow window, KrldWindowState* state);
KrldWindow QueryChild(KrldWindow parent, uint32_t index);
KrldWindow QueryActiveWindow();
// Copies text into a buffer of size bytes, cut and terminated; the length copied.
uint32_t CopyText(const std::string& text, char* buffer, uint32_t size);

// ---- loops.cpp ----
int GetMessage(KrldAnchor anchor, KrldMessage* message);
int PeekMessage(KrldAnchor anchor, KrldMessage* message, int remove);
KrldResult DispatchMessage(KrldAnchor anchor, const KrldMessage* message);
uint32_t PumpMessages(KrldAnchor anchor, uint32_t waitMs);
uint32_t ProcessDialog(KrldWindow dialog);
int DismissDialog(KrldWindow dialog, uint32_t result);
void SetIdleHook(void (*hook)(void* context, KrldAnchor anchor), void* context);

// ---- default_procs.cpp ----
KrldResult DefaultWindowProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
KrldResult DefaultDialogProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
KrldResult FrameProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);

// ---- templates.cpp ----
KrldWindow LoadDialog(KrldWindow parent, KrldWindow owner, KrldWindowProc procedure, const char* resourceFile,
                      uint16_t dialogId, void* creationData);
uint32_t DialogBox(KrldWindow parent, KrldWindow owner, KrldWindowProc procedure, const char* resourceFile,
                   uint16_t dialogId, void* creationData);

// ---- input.cpp ----
int InputKey(uint32_t flags, uint32_t character, uint32_t virtualKey);
int InputClick(KrldWindow control);
int InputSelectItem(KrldWindow list, int32_t position);
int InputActivate(KrldWindow topLevel);
int InputClose(KrldWindow topLevel);
int InputDoubleClick(KrldWindow control);

// ---- message_box.cpp ----
uint32_t MessageBox(KrldWindow parent, KrldWindow owner, const char* text, const char* title, uint16_t id,
                    uint32_t style);
void SetScreen(const KrldScreen* screen);
void SetAnswerProvider(KrldAnswerProvider provider, void* context);
uint32_t QueryMessageBoxCount();
int QueryMessageBoxRecord(uint32_t index, KrldMessageBoxRecord* record);
// Appends one line to the record file KORALIND_WINSYS_RECORD names, if any.
void AppendRecordLine(const std::string& line);
// A text for a record line: tabs, newlines and backslashes escaped.
std::string EscapeRecordText(const std::string& text);

// ---- help.cpp ----
KrldHelp CreateHelpInstance(KrldAnchor anchor, KrldHelpInit* init, const char* helpFile);
int AssociateHelpInstance(KrldHelp instance, KrldWindow window);
int DestroyHelpInstance(KrldHelp instance);
int PostHelpMessage(KrldHelp instance, uint32_t message, KrldParam first, KrldParam second);
uint32_t QueryHelpDisplayCount();
int QueryHelpDisplayRecord(uint32_t index, KrldHelpDisplayRecord* record);
int LoadHelpPanel(const char* file, uint32_t panel, char* title, uint32_t titleSize, char* text, uint32_t textSize);
KrldResult HelpProc(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
// F1's default: the panel the help table of the associated instance names
// for the window, displayed.
void RequestHelp(KrldWindow window);

// ---- profile.cpp ----
int WriteProfileData(const char* application, const char* key, const void* data, uint32_t size);
int QueryProfileData(const char* application, const char* key, void* data, uint32_t* size);
uint32_t QueryProfileWriteCount();
int QueryProfileWriteRecord(uint32_t index, KrldProfileWriteRecord* record);
int QueryProfileEntry(uint32_t index, char* application, uint32_t applicationSize, char* key, uint32_t keySize,
                      void* data, uint32_t* size);

}  // namespace winsys
