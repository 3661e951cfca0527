/* The public header is valid C: this file compiles as C11 and checks a few
 * layouts at run time as well, the way a C caller would see them. */
#include <stdio.h>

#include "koralind.h"

int main(void) {
    MonitorData monitor = {0};
    DesktopModeRecord record = {0};
    SetCurrentDesktopModeFn setMode = 0;
    (void)setMode;
    if (sizeof monitor != 208 || sizeof record != 476 || (char*)&record.Mode - (char*)&record != 412) {
        fprintf(stderr, "layout differs in C\n");
        return 1;
    }
    if (ERR_NO_CONFIG != 65302u || ERR_NO_MONITOR_DATA != 65301u || ERR_NO_ADAPTER_MODES != 65296u ||
        ERR_INVALID_PARAMETER != 87u) {
        fprintf(stderr, "error numbers differ\n");
        return 1;
    }
    /* The tool exports are callable from C (unevaluated: nothing is linked). */
    {
        char text[8];
        uint16_t id = 0;
        uint32_t count = 0;
        AdapterInfo adapter = {0};
        if (sizeof CheckMachineDescription("h.toml", text, sizeof text) != 4 ||
            sizeof QueryMachineName(text, sizeof text) != 4 || sizeof QueryErrorName(2u, text, sizeof text) != 4 ||
            sizeof QuerySearchPath(text, sizeof text) != 4 || sizeof CheckMonitorName("m") != 4 ||
            sizeof ReadConfigFile("video.cfg", &adapter, &monitor, &record.Mode, 1u, &count, &id) != 4 ||
            sizeof QueryResourceFile(1u, text, sizeof text) != 4 ||
            sizeof QueryWindowSystem() != sizeof(const KrldWindowSystemApi*)) {
            fprintf(stderr, "tool exports differ\n");
            return 1;
        }
    }
    /* The Screen page's exports, with the window system's types. */
    {
        char text[14];
        uint32_t module = 0;
        uint16_t dialog = 0, help = 0;
        const uint32_t flag = 1;
        if (sizeof QueryScreenPageData(&module, &dialog, text, sizeof text, &help, text, &flag) != 4 ||
            sizeof ScreenDlgProc(KRLD_DESKTOP, KRLD_MSG_INIT_DIALOG, 0, 0) != sizeof(KrldResult)) {
            fprintf(stderr, "Screen page exports differ\n");
            return 1;
        }
    }
    return 0;
}
