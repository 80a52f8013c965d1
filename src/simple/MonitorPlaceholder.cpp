// Stand-ins for monitor data delivery to the application's callbacks, which is built
// separately: until then delivered blocks and progress values are dropped.
#include "simple/VKPCMonitor.h"

void CallBack(BYTE* pSrc, int iSrcSize)
{
    (void)pSrc;
    (void)iSrcSize;
}

void CallBackProgress(uint32_t progressitem, uint32_t value)
{
    (void)progressitem;
    (void)value;
}
