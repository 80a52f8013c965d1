// Delivery of monitor data and progress values to the application's callbacks, called by the
// wrapper object's callback thread and by its progress routing.
#ifndef VK_SIMPLE_VKPC_MONITOR_H
#define VK_SIMPLE_VKPC_MONITOR_H

#include <cstdint>

#include "VK_new_common_header.h"

// Converts one monitor data block and hands it to the application's data callback.
void CallBack(BYTE* pSrc, int iSrcSize);
// Hands one counter, timer or register value to the application's progress callback.
void CallBackProgress(uint32_t progressitem, uint32_t value);

#endif
