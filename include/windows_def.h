/*
 * Windows-style names used throughout libVKPC2. Plain aliases with fixed values; nothing here
 * depends on any Windows component.
 */
#ifndef VK_WINDOWS_DEF_H
#define VK_WINDOWS_DEF_H

#include <stdint.h>

typedef uint8_t BYTE;
typedef uint8_t BOOL8;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef int32_t BOOL;
typedef int32_t HRESULT;
typedef int32_t IRESULT;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#ifndef SUCCEEDED
#define SUCCEEDED(x) ((int32_t)(x) >= 0)
#endif
#ifndef FAILED
#define FAILED(x) ((int32_t)(x) < 0)
#endif

/* Results of the setup-file readers. */
#define IRESULT_NOERROR ((IRESULT)0)
#define IRESULT_INVALIDDATA ((IRESULT)-104)

typedef struct _VK_SYSTEMTIME SYSTEMTIME;

#endif /* VK_WINDOWS_DEF_H */
