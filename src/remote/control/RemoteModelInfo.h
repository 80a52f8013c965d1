// Identification of the connected analyzer from its V1 model text line or its V2 item list.
// Pure functions over caller memory; the controller decides acceptance and storage.
#ifndef REMOTE_MODEL_INFO_H
#define REMOTE_MODEL_INFO_H

#include <cstddef>

#include "VKRemote.h"

// The fifteen items asked for in the V2 model request, in the order they are sent.
extern const VK_WORD RemoteModelInfo_RequestItems[15];

// Integer value of an item: 0 to 4 bytes, low byte first; extra bytes are ignored.
VK_DWORD GetItemValue(const VK_BYTE* pValue, size_t cbValue);

// Fills *pInfo (cleared, cbSize set) from a V1 model text line of cbText characters
// (not NUL-terminated).
void ParseV1ModelInfo(VKREMOTE_MODELINFO* pInfo, const char* pText, size_t cbText);

// Fills *pInfo (cleared, cbSize set) from the item records of an accepted V2 model answer
// (the payload after frame id and operation). *pRemoteSpeed receives the reported link speed
// and *pfHasRemoteSpeed says whether the answer carried it. Returns the number of item
// records read; never reads outside pData[0..cbData).
size_t ParseV2ModelInfo(VKREMOTE_MODELINFO* pInfo, const VK_BYTE* pData, size_t cbData, int* pRemoteSpeed,
                        bool* pfHasRemoteSpeed);

#endif
