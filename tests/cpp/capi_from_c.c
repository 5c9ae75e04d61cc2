/* The entry-point header compiled as C: imports the table and takes one difference. */
#include "api/vorlith_capi.h"

int capi_difference_from_c(float p1x, float p1y, float p2x, float p2y, float out[2]) {
    vorlith_capi capi;
    vorlith_vec2 a, b, d;
    if (vorlith_import_capi(&capi) < 0) return -1;
    a.x = p1x;
    a.y = p1y;
    b.x = p2x;
    b.y = p2y;
    d = capi.cWrapSubtract(a, b);
    out[0] = d.x;
    out[1] = d.y;
    return 0;
}
