/* The service modules' interface is valid C as well: this file compiles as
 * C11 and checks the request block's layout and the contract's numbers the
 * way a C service would see them. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "koralind_services.h"

int main(void) {
    NevraluxRequestBlock block = {0};
    NevraluxRequestFn request = 0;
    ZyndoraQueryPaletteAwareFn query = 0;
    ZyndoraSetPaletteAwareFn set = 0;
    (void)request;
    (void)query;
    (void)set;
    if (sizeof block != 412 || (char*)&block.Adapter - (char*)&block != 4) {
        fprintf(stderr, "request block layout differs in C\n");
        return 1;
    }
    if (NEVRALUX_REQUEST_DESCRIBE != 21u || NEVRALUX_REQUEST_COUNT != 15u || NEVRALUX_REQUEST_MODES != 17u ||
        ZYNDORA_ORDINAL_QUERY_PALETTE_AWARE != 5276u || ZYNDORA_ORDINAL_SET_PALETTE_AWARE != 5358u ||
        strcmp(NEVRALUX_ENTRY_NAME, "NEVRALUX32Request") != 0) {
        fprintf(stderr, "service numbers differ\n");
        return 1;
    }
    return 0;
}
