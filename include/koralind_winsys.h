/*
 * koralind_winsys.h - the window system of the simulated host: windows,
 * messages, dialogs, controls, message boxes, the help manager and the user
 * profile. It runs without a screen; a front end (the terminal notebook) or
 * a test gives its input through one input path and reads what the windows
 * show.
 *
 * The window system is the code module "KWINSYS". Its one export,
 * KrldWindowSystem, hands out the table below. The library reaches it only
 * through its host layer; programs (the notebook, tests) get the same table
 * from the library's tool export QueryWindowSystem, so that one process has
 * one window system. Valid C and C++.
 *
 * Objects are process-local. A handle is a 32-bit number: bits 20-31 name
 * the process (its tag, nonzero), bits 0-19 the object. A handle of another
 * process is never taken for a local object: every call on it fails, and a
 * post to it is not delivered.
 *
 * Coordinates are pels; the origin of a window is its lower left corner and
 * y grows upward. A child's position is relative to its parent.
 */
#ifndef KORALIND_WINSYS_H
#define KORALIND_WINSYS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KRLD_WINSYS_MODULE "KWINSYS"
#define KRLD_WINSYS_ENTRY "KrldWindowSystem"
#define KRLD_WINSYS_VERSION 1u

typedef uint32_t KrldWindow; /* 0: none */
typedef uint32_t KrldAnchor; /* a thread's access to the window system; 0: none */
typedef uint32_t KrldQueue;  /* a thread's message queue; 0: none */
typedef uint32_t KrldHelp;   /* a help instance; 0: none */
/* Message parameters and results are as wide as an address, so a parameter
 * can carry a pointer (creation data, a text sent to a control). */
typedef uintptr_t KrldParam;
typedef uintptr_t KrldResult;
typedef KrldResult (*KrldWindowProc)(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);

/* The desktop: the parent of top-level windows. Never destroyed. */
#define KRLD_DESKTOP ((KrldWindow)1u)
/* The desktop's anchor (tag 0, no process's): kept machine-wide, it is
 * valid in every thread of every process, for loading strings and for a
 * help instance (which belongs to the calling thread). */
#define KRLD_DESKTOP_ANCHOR ((KrldAnchor)1u)
/* For z-order arguments. */
#define KRLD_TOP ((KrldWindow)2u)
#define KRLD_BOTTOM ((KrldWindow)3u)

/* ---- Message numbers, by role ----
 * first/second below name the two parameters. Low 16 bits and high 16 bits
 * are taken of the parameter's low 32 bits. */
#define KRLD_MSG_CREATE 0x0001u   /* first: creation data; second: 0. Nonzero result refuses the window */
#define KRLD_MSG_DESTROY 0x0002u  /* the window is being destroyed; its children still exist */
#define KRLD_MSG_SIZE 0x0003u     /* first: old width | old height << 16; second: new width | new height << 16 */
#define KRLD_MSG_COMMAND 0x0004u  /* first: command id (low 16); second: source (KRLD_CMDSRC_*) */
#define KRLD_MSG_CONTROL 0x0005u  /* first: control id (low 16) | notification code << 16; second: the control */
#define KRLD_MSG_ACTIVATE 0x0006u /* first: 1 gained activation, 0 lost it; second: the other window or 0 */
#define KRLD_MSG_CHAR 0x0007u     /* first: key flags (low 16); second: character (low 16) | virtual key << 16 */
#define KRLD_MSG_CLOSE 0x0008u    /* close request (title bar, system menu) */
#define KRLD_MSG_HELP 0x0009u     /* help request (F1, a help button); first: window id of the source (low 16) */
#define KRLD_MSG_INIT_DIALOG                                                                        \
    0x000Au                     /* first: the control given the first focus; second: creation data. \
                                 * A nonzero result means the procedure set the focus itself */
#define KRLD_MSG_QUIT 0x000Bu   /* ends a message loop; GetMessage returns 0 for it */
#define KRLD_MSG_FOCUS 0x000Cu  /* first: 1 gained the focus, 0 lost it; second: the other window */
#define KRLD_MSG_SHOW 0x000Du   /* first: 1 shown, 0 hidden (after the change) */
#define KRLD_MSG_ENABLE 0x000Eu /* first: 1 enabled, 0 disabled (after the change) */
#define KRLD_MSG_TEXT_CHANGED 0x000Fu
/* The library's private messages and any other number from here up are
 * passed through untouched. */
#define KRLD_MSG_USER 0x1000u

/* Sources of a command. */
#define KRLD_CMDSRC_PUSHBUTTON 1u
#define KRLD_CMDSRC_MENU 2u
#define KRLD_CMDSRC_OTHER 3u

/* Command ids of a dialog's own: Esc in a dialog gives the cancel command
 * (source KRLD_CMDSRC_OTHER), which ends a dialog that passes it on to
 * default processing with KRLD_DID_CANCEL. */
#define KRLD_DID_OK 1u
#define KRLD_DID_CANCEL 2u

/* Notification codes (high 16 bits of a control message's first parameter). */
#define KRLD_NOTIFY_SELECT 1u       /* list box selection; button click */
#define KRLD_NOTIFY_DOUBLE_CLICK 2u /* button double click */
#define KRLD_NOTIFY_ENTER 3u        /* list box: Enter on an item; entry field: text changed */

/* Key flags (low 16 bits of a character message's first parameter). */
#define KRLD_KEY_CHAR 0x0001u    /* the character field is valid */
#define KRLD_KEY_VIRTUAL 0x0002u /* the virtual-key field is valid */
#define KRLD_KEY_SHIFT 0x0004u
#define KRLD_KEY_CTRL 0x0008u
#define KRLD_KEY_ALT 0x0010u
#define KRLD_KEY_UP 0x0020u /* the key was released */

/* Virtual keys (high 16 bits of a character message's second parameter). */
#define KRLD_VK_BACKSPACE 1u
#define KRLD_VK_TAB 2u
#define KRLD_VK_BACKTAB 3u /* Shift+Tab */
#define KRLD_VK_ENTER 4u
#define KRLD_VK_ESC 5u
#define KRLD_VK_SPACE 6u
#define KRLD_VK_LEFT 7u
#define KRLD_VK_UP 8u
#define KRLD_VK_RIGHT 9u
#define KRLD_VK_DOWN 10u
#define KRLD_VK_HOME 11u
#define KRLD_VK_END 12u
#define KRLD_VK_PAGE_UP 13u
#define KRLD_VK_PAGE_DOWN 14u
#define KRLD_VK_DELETE 15u
#define KRLD_VK_F1 16u

/* ---- Messages a control answers (sent to the control) ---- */
/* Every window. */
#define KRLD_WM_SET_TEXT 0x0100u   /* first: const char* text. Result 1 done, 0 not */
#define KRLD_WM_QUERY_TEXT 0x0101u /* first: char* buffer; second: size. Result: length copied */
/* List box. Positions count from 0 in insertion order. */
#define KRLD_LM_APPEND 0x0110u /* first: const char* text. Result: its position, or KRLD_LIST_ERROR */
#define KRLD_LM_DELETE_ALL 0x0111u
#define KRLD_LM_SELECT                                                                                          \
    0x0112u                             /* first: position; second: 1 select, 0 deselect. Result 1 done, 0 not. \
                                         * KRLD_LIST_NONE with 1 clears the selection */
#define KRLD_LM_QUERY_SELECTION 0x0113u /* result: first selected position, or KRLD_LIST_NONE */
#define KRLD_LM_QUERY_ITEM_TEXT                                                  \
    0x0114u /* first: position | buffer size << 16 (low 32 bits); second: char*. \
             * Result: length copied */
#define KRLD_LM_SEARCH                                                         \
    0x0115u /* first: 0; second: const char* text. Whole text, case-sensitive, \
             * from the first item. Result: position, KRLD_LIST_NONE or KRLD_LIST_ERROR */
#define KRLD_LM_QUERY_COUNT 0x0116u
/* Buttons: push button, check box, choice button. */
#define KRLD_BM_CLICK 0x0120u     /* press it as a click would */
#define KRLD_BM_SET_CHECK 0x0121u /* first: KRLD_CHECK_*. Result: the previous state */
#define KRLD_BM_QUERY_CHECK 0x0122u
/* Entry field. */
#define KRLD_EM_SET_LIMIT 0x0130u /* first: the most characters it holds. Result 1 */
/* Notebook. */
#define KRLD_NB_APPEND_PAGE 0x0140u     /* first: KRLD_PAGE_* flags. Result: the page id, 0 on failure */
#define KRLD_NB_SET_PAGE_WINDOW 0x0141u /* first: page id; second: window. Result 1 done, 0 not */
#define KRLD_NB_SET_STATUS 0x0142u      /* first: page id; second: const char* text. Result 1 done, 0 not */
#define KRLD_NB_CALC_RECT                                                                             \
    0x0143u                             /* first: KrldRect* (in and out); second: 1 page to notebook, \
                                         * 0 notebook to page. Result 1 done, 0 not */
#define KRLD_NB_TURN_TO_PAGE 0x0144u    /* first: page id */
#define KRLD_NB_QUERY_PAGE 0x0145u      /* first: index of the page (0 = first). Result: page id or 0 */
#define KRLD_NB_QUERY_PAGE_INFO 0x0146u /* first: page id; second: KrldNotebookPage*. Result 1 done, 0 not */
/* The help manager's request, posted to a help instance. */
#define KRLD_HM_DISPLAY_HELP 0x0150u /* first: panel id (low 16); second: KRLD_HELP_PANEL_ID */
#define KRLD_HELP_PANEL_ID 1u

#define KRLD_LIST_NONE ((KrldResult)(intptr_t)-1)
#define KRLD_LIST_ERROR ((KrldResult)(intptr_t)-3)

#define KRLD_CHECK_OFF 0u
#define KRLD_CHECK_ON 1u
#define KRLD_CHECK_INDETERMINATE 2u

#define KRLD_PAGE_STATUS 0x0001u   /* the page has a status line */
#define KRLD_PAGE_AUTOSIZE 0x0002u /* its window is sized to the page */
#define KRLD_PAGE_MAJOR_TAB 0x0004u

/* ---- Window styles ---- */
#define KRLD_WS_VISIBLE 0x80000000u
#define KRLD_WS_DISABLED 0x40000000u
#define KRLD_WS_GROUP 0x00010000u   /* starts a group (arrow keys move within it) */
#define KRLD_WS_TABSTOP 0x00020000u /* Tab stops here */
/* Button styles (low 16 bits). */
#define KRLD_BS_PUSHBUTTON 0x0000u
#define KRLD_BS_CHECKBOX 0x0001u /* toggles between 0 and 1 when clicked */
#define KRLD_BS_3STATE 0x0002u   /* check box that cycles 0, 1, indeterminate */
#define KRLD_BS_CHOICE 0x0003u   /* choice button: checking one unchecks its group's others */
#define KRLD_BS_DEFAULT 0x0400u  /* the default push button: Enter presses it */
#define KRLD_BS_HELP                                                        \
    0x0200u /* a push button whose press (click, Space) sends KRLD_MSG_HELP \
             * (first: its id) to its owner instead of a command */
/* Notebook styles (low 16 bits). */
#define KRLD_NBS_TABBED 0x0001u /* tabbed-dialog form: major tabs on top, room for buttons */
#define KRLD_NBS_TABS_RIGHT 0x0002u
#define KRLD_NBS_BACKPAGES_BOTTOM_RIGHT 0x0004u
#define KRLD_NBS_BACKPAGES_TOP_RIGHT 0x0008u
#define KRLD_NBS_STATUS_CENTRED 0x0010u
#define KRLD_NBS_TAB_TEXT_CENTRED 0x0020u
/* Frame creation flags. */
#define KRLD_FRAME_TITLE_BAR 0x0001u
#define KRLD_FRAME_SYSTEM_MENU 0x0002u
#define KRLD_FRAME_SIZING_BORDER 0x0004u
#define KRLD_FRAME_MIN_MAX 0x0008u
#define KRLD_FRAME_SHELL_POSITION 0x0010u
/* Class styles. */
#define KRLD_CLASS_SIZE_REDRAW 0x0001u
#define KRLD_CLASS_MOVE_NOTIFY 0x0002u
#define KRLD_CLASS_SYNC_PAINT 0x0004u

/* The built-in classes, by name. */
#define KRLD_CLASS_FRAME "krld.frame"
#define KRLD_CLASS_DIALOG "krld.dialog"
#define KRLD_CLASS_TEXT "krld.text"
#define KRLD_CLASS_BUTTON "krld.button"
#define KRLD_CLASS_LISTBOX "krld.listbox"
#define KRLD_CLASS_ENTRY "krld.entry"
#define KRLD_CLASS_GROUP "krld.group"
#define KRLD_CLASS_NOTEBOOK "krld.notebook"

/* Kinds of window, as QueryWindowState reports them. */
#define KRLD_KIND_OTHER 0u /* a window of a registered class */
#define KRLD_KIND_FRAME 1u
#define KRLD_KIND_DIALOG 2u
#define KRLD_KIND_TEXT 3u
#define KRLD_KIND_PUSHBUTTON 4u
#define KRLD_KIND_CHECKBOX 5u
#define KRLD_KIND_CHOICE 6u
#define KRLD_KIND_LISTBOX 7u
#define KRLD_KIND_ENTRY 8u
#define KRLD_KIND_GROUP 9u
#define KRLD_KIND_NOTEBOOK 10u
#define KRLD_KIND_HELP 11u

/* SetWindowPos flags. */
#define KRLD_POS_MOVE 0x0001u
#define KRLD_POS_SIZE 0x0002u
#define KRLD_POS_ZORDER 0x0004u
#define KRLD_POS_SHOW 0x0008u
#define KRLD_POS_HIDE 0x0010u
#define KRLD_POS_ACTIVATE 0x0020u

/* System values. */
#define KRLD_SV_SCREEN_WIDTH 1u
#define KRLD_SV_SCREEN_HEIGHT 2u

/* Message box styles and answers. */
#define KRLD_MB_OK 0x0000u
#define KRLD_MB_YES_NO 0x0001u
#define KRLD_MB_INFORMATION 0x0010u
#define KRLD_MB_ERROR 0x0020u
#define KRLD_MB_DEFAULT_BUTTON1 0x0000u
#define KRLD_MB_SYSTEM_MODAL 0x0100u
#define KRLD_MB_MOVABLE 0x0200u
#define KRLD_ANSWER_OK 1u
#define KRLD_ANSWER_YES 6u
#define KRLD_ANSWER_NO 7u
#define KRLD_ANSWER_ERROR 0xFFFFu

/* ---- Records ---- */
typedef struct KrldPoint {
    int32_t x;
    int32_t y;
} KrldPoint;

/* left and bottom inclusive, right and top exclusive. */
typedef struct KrldRect {
    int32_t left;
    int32_t bottom;
    int32_t right;
    int32_t top;
} KrldRect;

typedef struct KrldWindowPos {
    KrldWindow window;
    uint32_t flags; /* KRLD_POS_* */
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    KrldWindow behind; /* KRLD_TOP, KRLD_BOTTOM or a sibling, with KRLD_POS_ZORDER */
} KrldWindowPos;

typedef struct KrldMessage {
    KrldWindow window;
    uint32_t message;
    KrldParam first;
    KrldParam second;
} KrldMessage;

/* The help manager: a help table names, per window id, the panel its
 * extended help shows. A table ends at an entry whose windowId is 0. */
typedef struct KrldHelpSubtable {
    uint16_t entrySize; /* words per entry; no entries follow in an empty subtable */
    uint16_t entries[1];
} KrldHelpSubtable;

typedef struct KrldHelpTableEntry {
    uint16_t windowId;
    uint16_t extendedHelpPanel;
    const KrldHelpSubtable* subtable;
} KrldHelpTableEntry;

typedef struct KrldHelpInit {
    uint32_t size;      /* sizeof(KrldHelpInit) */
    uint32_t errorCode; /* out: 0, or the host's error number */
    const KrldHelpTableEntry* helpTable;
    const char* tutorial;    /* null: none */
    uint32_t resourceModule; /* 0: none */
    uint16_t acceleratorId;  /* 0: none */
    uint16_t actionBarId;    /* 0: none */
    const char* windowTitle;
    uint32_t showPanelIds;   /* 0: panel ids not shown */
    const char* helpLibrary; /* file name, found along the module path */
} KrldHelpInit;

typedef struct KrldNotebookPage {
    uint32_t pageId;
    uint32_t flags; /* KRLD_PAGE_* */
    KrldWindow window;
    char status[256];
} KrldNotebookPage;

/* What a window shows, for a front end that draws it and a test that reads
 * it. Lists, check states and notebook pages are asked of the control with
 * its own messages. */
typedef struct KrldWindowState {
    KrldWindow window;
    KrldWindow parent;
    KrldWindow owner;
    uint32_t kind; /* KRLD_KIND_* */
    uint32_t style;
    uint16_t id;
    uint16_t reserved;
    int32_t visible; /* the window's own flag: its parents may be hidden */
    int32_t enabled;
    int32_t focused;
    int32_t active; /* the top-level window that has the activation */
    KrldRect rect;  /* in its parent's coordinates */
    char text[512];
    char className[64];
} KrldWindowState;

/* A message box as shown. */
typedef struct KrldMessageBoxRecord {
    char text[512];
    char title[128];
    uint32_t style;
    uint32_t answer;
} KrldMessageBoxRecord;

/* A help panel as displayed. */
typedef struct KrldHelpDisplayRecord {
    KrldHelp instance;
    uint32_t panel;
    char library[260];
    char title[128];       /* the panel's title */
    char windowTitle[128]; /* the help window's title from the instance */
    char text[2048];
} KrldHelpDisplayRecord;

/* A screen: who shows message boxes and help panels to a person. Without
 * one, the answer provider answers message boxes. */
typedef struct KrldScreen {
    void* context;
    /* Shows the box and returns the button the person pressed. Called on
     * the thread that asked for the box, inside its own loop if it runs one. */
    uint32_t (*ShowMessageBox)(void* context, const KrldMessageBoxRecord* box);
    void (*ShowHelp)(void* context, const KrldHelpDisplayRecord* panel);
} KrldScreen;

/* A write of the user profile as done (WriteProfileData that succeeded). */
typedef struct KrldProfileWriteRecord {
    char application[128];
    char key[128];   /* empty when the write removed the whole application */
    int32_t removed; /* 1: no data given, the key (or the application) was removed */
    uint32_t size;   /* the bytes written; only the first sizeof data are kept here */
    uint8_t data[4096];
} KrldProfileWriteRecord;

typedef uint32_t (*KrldAnswerProvider)(void* context, const KrldMessageBoxRecord* box);

/* ---- The table ---- */
typedef struct KrldWindowSystemApi {
    uint32_t version;

    /* Thread access. */
    KrldAnchor (*Initialize)(void); /* the calling thread's anchor; the same one again if it has one */
    int (*Terminate)(KrldAnchor anchor);
    KrldQueue (*CreateQueue)(KrldAnchor anchor);
    int (*DestroyQueue)(KrldQueue queue);
    int (*KeepOutOfShutdown)(KrldQueue queue, int keepOut);
    KrldAnchor (*QueryAnchor)(KrldWindow window); /* anchor of the window's thread; KRLD_DESKTOP: KRLD_DESKTOP_ANCHOR */
    int (*IsValidAnchor)(KrldAnchor anchor);

    /* Classes and windows. */
    int (*RegisterClass)(KrldAnchor anchor, const char* name, KrldWindowProc procedure, uint32_t classStyle,
                         uint32_t windowBytes);
    KrldWindow (*CreateFrame)(KrldWindow parent, uint32_t style, uint32_t frameFlags, const char* clientClass,
                              const char* title, uint32_t clientStyle, KrldWindow* client);
    KrldWindow (*CreateWindow)(KrldWindow parent, const char* className, const char* text, uint32_t style, int32_t x,
                               int32_t y, int32_t width, int32_t height, KrldWindow owner, KrldWindow behind,
                               uint16_t id, void* creationData);
    int (*DestroyWindow)(KrldWindow window);
    KrldWindow (*WindowFromId)(KrldWindow parent, uint16_t id);
    int (*ShowWindow)(KrldWindow window, int show);
    int (*EnableWindow)(KrldWindow window, int enable);
    int (*SetWindowText)(KrldWindow window, const char* text);
    uint32_t (*QueryWindowText)(KrldWindow window, char* buffer, uint32_t size);
    int (*SetFocus)(KrldWindow window);
    KrldWindow (*QueryFocus)(void);
    int (*QueryWindowPos)(KrldWindow window, KrldWindowPos* position);
    int (*SetWindowPos)(KrldWindow window, KrldWindow behind, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t flags);
    int (*SetMultipleWindowPos)(const KrldWindowPos* positions, uint32_t count);
    int (*MapPoints)(KrldWindow from, KrldWindow to, KrldPoint* points, uint32_t count);
    /* toFrame 1: frame rectangle from a client rectangle; 0: the reverse. */
    int (*CalcFrameRect)(KrldWindow frame, KrldRect* rect, int toFrame);
    int32_t (*QuerySystemValue)(uint32_t which); /* KRLD_SV_*: the display device's size */
    int (*SetWindowPointer)(KrldWindow window, void* pointer);
    void* (*QueryWindowPointer)(KrldWindow window);
    KrldWindow (*QueryWindow)(KrldWindow window, uint32_t relation); /* KRLD_QW_* */

    /* Messages. */
    int (*PostMessage)(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
    KrldResult (*SendMessage)(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
    int (*PostQueueMessage)(KrldQueue queue, uint32_t message, KrldParam first, KrldParam second);
    int (*GetMessage)(KrldAnchor anchor, KrldMessage* message); /* 0 for the quit message */
    int (*PeekMessage)(KrldAnchor anchor, KrldMessage* message, int remove);
    KrldResult (*DispatchMessage)(KrldAnchor anchor, const KrldMessage* message);
    KrldResult (*DefaultWindowProc)(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);
    KrldResult (*DefaultDialogProc)(KrldWindow window, uint32_t message, KrldParam first, KrldParam second);

    /* Dialogs from templates in a resource file (a module's ".res"). */
    KrldWindow (*LoadDialog)(KrldWindow parent, KrldWindow owner, KrldWindowProc procedure, const char* resourceFile,
                             uint16_t dialogId, void* creationData);
    uint32_t (*ProcessDialog)(KrldWindow dialog); /* runs it modally; its result */
    uint32_t (*DialogBox)(KrldWindow parent, KrldWindow owner, KrldWindowProc procedure, const char* resourceFile,
                          uint16_t dialogId, void* creationData); /* load, run, destroy; KRLD_DIALOG_ERROR on failure */
    int (*DismissDialog)(KrldWindow dialog, uint32_t result);

    /* Message boxes. */
    uint32_t (*MessageBox)(KrldWindow parent, KrldWindow owner, const char* text, const char* title, uint16_t id,
                           uint32_t style);

    /* Help manager. helpFile is the library's full path (the host finds it
     * along the module path); null or a file that cannot be read refuses
     * the instance: 0, with the error in init->errorCode. */
    KrldHelp (*CreateHelpInstance)(KrldAnchor anchor, KrldHelpInit* init, const char* helpFile);
    int (*AssociateHelpInstance)(KrldHelp instance, KrldWindow window); /* window 0: none */
    int (*DestroyHelpInstance)(KrldHelp instance);
    int (*PostHelpMessage)(KrldHelp instance, uint32_t message, KrldParam first, KrldParam second);

    /* User profile: bytes under an application name and a key, kept in a
     * per-machine file beside the machine description. */
    int (*WriteProfileData)(const char* application, const char* key, const void* data, uint32_t size);
    /* *size in: the buffer's size; out: the entry's size. 0 when absent. */
    int (*QueryProfileData)(const char* application, const char* key, void* data, uint32_t* size);
    /* Entry index (from 0) in file order; 0 past the end. */
    int (*QueryProfileEntry)(uint32_t index, char* application, uint32_t applicationSize, char* key, uint32_t keySize,
                             void* data, uint32_t* size);

    /* ---- The screen side: front ends and tests ---- */
    int (*SetProcessTag)(uint32_t tag);          /* 1..4095; only before the first object exists */
    void (*SetScreen)(const KrldScreen* screen); /* null: none */
    void (*SetAnswerProvider)(KrldAnswerProvider provider, void* context);
    uint32_t (*QueryMessageBoxCount)(void);
    int (*QueryMessageBoxRecord)(uint32_t index, KrldMessageBoxRecord* record);
    uint32_t (*QueryHelpDisplayCount)(void);
    int (*QueryHelpDisplayRecord)(uint32_t index, KrldHelpDisplayRecord* record);
    /* A help panel of a help library or resource file, for the front end. */
    int (*LoadHelpPanel)(const char* file, uint32_t panel, char* title, uint32_t titleSize, char* text,
                         uint32_t textSize);

    /* The input path: what a person does, given to the focus window or the
     * control named, producing the messages a real control gives. Each
     * posts to the window's queue; the effects follow as the window's
     * thread handles its messages. */
    int (*InputKey)(uint32_t flags, uint32_t character, uint32_t virtualKey);
    int (*InputClick)(KrldWindow control);                     /* press a button, toggle a check box */
    int (*InputSelectItem)(KrldWindow list, int32_t position); /* click an item of a list */
    int (*InputActivate)(KrldWindow topLevel);                 /* give a top-level window the activation */
    int (*InputClose)(KrldWindow topLevel);                    /* the title bar's close */

    /* Reading what the windows show. */
    int (*QueryWindowState)(KrldWindow window, KrldWindowState* state);
    KrldWindow (*QueryChild)(KrldWindow parent, uint32_t index); /* in creation order; 0 past the end */
    KrldWindow (*QueryActiveWindow)(void);
    /* Handles every message waiting for the calling thread (sent and
     * posted, quit messages left in place), waiting up to waitMs for the
     * first. The number handled. */
    uint32_t (*PumpMessages)(KrldAnchor anchor, uint32_t waitMs);
    uint32_t (*QueryAnchoredThreadCount)(void); /* threads of this process that hold an anchor */

    /* A double click on a button: a click, then a second press of a push
     * button (a second command) or, for a check box or choice button,
     * KRLD_NOTIFY_DOUBLE_CLICK to its owner. 0 for any other control. */
    int (*InputDoubleClick)(KrldWindow control);

    /* The idle hook (null: none): called on a thread whose loop (GetMessage,
     * in any loop, and a dialog's modal loop, nested or not) finds its queue
     * empty and is about to wait, before it waits, once each time; it may
     * give input (post) and returns. So a test can drive a loop it does not
     * run itself. */
    void (*SetIdleHook)(void (*hook)(void* context, KrldAnchor anchor), void* context);

    /* The profile writes done in this process, in order (also written to
     * the record file as `profile` lines). */
    uint32_t (*QueryProfileWriteCount)(void);
    int (*QueryProfileWriteRecord)(uint32_t index, KrldProfileWriteRecord* record);

    /* The calling thread's own anchor, 0 when it has none (QueryAnchor of the
     * desktop gives the desktop's anchor, which every thread shares). So a
     * routine that needs an anchor and a queue for a while can tell those the
     * thread had, which it must leave, from those it sets up itself. */
    KrldAnchor (*QueryThreadAnchor)(void);
} KrldWindowSystemApi;

/* Relations for QueryWindow. */
#define KRLD_QW_PARENT 1u
#define KRLD_QW_OWNER 2u
#define KRLD_QW_FRAME_CLIENT 3u /* a frame's client */
#define KRLD_QW_FIRST_CHILD 4u
#define KRLD_QW_NEXT 5u

#define KRLD_DIALOG_ERROR 0xFFFFu

/* The module's one export. Null when version is not one this module has. */
typedef const KrldWindowSystemApi* (*KrldWindowSystemEntry)(uint32_t version);

#ifdef __cplusplus
}
#endif

#endif /* KORALIND_WINSYS_H */
