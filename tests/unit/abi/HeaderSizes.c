/* Compiles the public headers as C and prints the record sizes and offsets that applications
 * and the library must agree on, checking each against the layout of this pointer width. Built
 * once with -m32 and once with -m64 in either tree. */
#include <stddef.h>
#include <stdio.h>

#include "VKPC.h"
#include "VKRemote.h"

/* Compares record layouts as the compiler sees them with fixed numbers, so that a changed size or
   a moved member shows up when the program runs. Each table row holds a label, the value computed
   by sizeof or offsetof, and one expected value per pointer width. The main function picks the
   column for its own build, prints each row and returns nonzero if a row differs. */
typedef struct Check {
    const char* what;
    size_t actual;
    size_t expected32;
    size_t expected64;
} Check;

/* The # operator turns the argument into text as written, so SIZE(VK_INTPTR, 4, 8) becomes the
   label "sizeof(VK_INTPTR)", the measured size, 4 and 8. The values are positional and must keep
   the field order of Check. */
#define SIZE(T, e32, e64)                                                                                              \
    {                                                                                                                  \
        "sizeof(" #T ")", sizeof(T), e32, e64                                                                          \
    }
/* The member may be a nested path, and its offset counts from the start of the outer record:
   GetBlock.pDestination at 16 with GetBlock at 12 lies 4 bytes into the block. */
#define OFFSET(T, m, e32, e64)                                                                                         \
    {                                                                                                                  \
        "offsetof(" #T ", " #m ")", offsetof(T, m), e32, e64                                                           \
    }

/* Offsets are pinned beside sizes because two members of equal size could swap places without
   changing the total. Padding counts too: in 64 bits XControl starts at 2160 and the record still
   ends at 2168. */
static const Check kChecks[] = {
    SIZE(VK_INTPTR, 4, 8),
    SIZE(VKREMOTE_PORTOPTION, 2160, 2168),
    OFFSET(VKREMOTE_PORTOPTION, ConnectionMethod, 4, 8),
    OFFSET(VKREMOTE_PORTOPTION, ComPortName, 8, 12),
    OFFSET(VKREMOTE_PORTOPTION, HostName, 1033, 1037),
    OFFSET(VKREMOTE_PORTOPTION, SerialService, 2058, 2062),
    OFFSET(VKREMOTE_PORTOPTION, ConfigService, 2090, 2094),
    OFFSET(VKREMOTE_PORTOPTION, USBModel, 2124, 2128),
    OFFSET(VKREMOTE_PORTOPTION, SerialNumber, 2128, 2132),
    OFFSET(VKREMOTE_PORTOPTION, Port, 2144, 2148),
    OFFSET(VKREMOTE_PORTOPTION, Baudrate, 2148, 2152),
    OFFSET(VKREMOTE_PORTOPTION, Parity, 2152, 2156),
    OFFSET(VKREMOTE_PORTOPTION, XControl, 2156, 2160),
    SIZE(VKREMOTE_REMOTEOPTION, 16, 16),
    OFFSET(VKREMOTE_REMOTEOPTION, iVramInterval, 12, 12),
    SIZE(VKREMOTE_MODELINFO, 848, 856),
    OFFSET(VKREMOTE_MODELINFO, dwModel, 4, 8),
    OFFSET(VKREMOTE_MODELINFO, dwFacility, 16, 20),
    OFFSET(VKREMOTE_MODELINFO, szModel, 80, 84),
    OFFSET(VKREMOTE_MODELINFO, szExboard, 336, 340),
    OFFSET(VKREMOTE_MODELINFO, szVersion, 592, 596),
    SIZE(VKREMOTE_REQUEST, 32, 48),
    OFFSET(VKREMOTE_REQUEST, vkResult, 4, 4),
    OFFSET(VKREMOTE_REQUEST, UserParam, 8, 8),
    OFFSET(VKREMOTE_REQUEST, GetBlock, 12, 16),
    OFFSET(VKREMOTE_REQUEST, GetBlock.pDestination, 16, 24),
    OFFSET(VKREMOTE_REQUEST, GetBlock.cbSize, 20, 32),
    OFFSET(VKREMOTE_REQUEST, GetBlock.cbCount, 24, 40),
    OFFSET(VKREMOTE_REQUEST, SetGetData.cbBufferSize, 20, 24),
    OFFSET(VKREMOTE_REQUEST, SetGetData.pBuffer, 28, 40),
    OFFSET(VKREMOTE_REQUEST, DWordValue.dwSet, 24, 28),
    OFFSET(VKREMOTE_REQUEST, InterfaceValue.Values, 16, 24),
    OFFSET(VKREMOTE_REQUEST, Gmt.iNanoseconds, 20, 24),
    OFFSET(VKREMOTE_REQUEST, GetLastError.cbCount, 28, 40),
    SIZE(VKREMOTE_CALLBACK_FUNCTIONS, 68, 136),
    OFFSET(VKREMOTE_CALLBACK_FUNCTIONS, OnDiagFrameReceived, 64, 128),
    SIZE(VKREMOTE_ENUMUSBDEVICES_DEVICEINFO, 20, 40),
    OFFSET(VKREMOTE_ENUMUSBDEVICES_DEVICEINFO, dwModel, 4, 8),
    OFFSET(VKREMOTE_ENUMUSBDEVICES_DEVICEINFO, pszSerialNumber, 8, 16),
    OFFSET(VKREMOTE_ENUMUSBDEVICES_DEVICEINFO, pszDescription, 16, 32),
    SIZE(VK_SYSTEMTIME, 16, 16),
    SIZE(VK_DATETIME, 8, 8),
    SIZE(VK_MODELSELECTION, 8, 8),
    SIZE(VK_TRIGGERFACTOR, 48, 48),
    SIZE(VK_TRIGGERACTION, 24, 24),
    SIZE(VK_TABLE, 34048, 34048),
    SIZE(VK_PROGRAMALL, 32784, 32784),
    SIZE(VK_SETUP_PROTOCOL, 36, 40),
    OFFSET(VK_SETUP_PROTOCOL, async, 4, 8),
    OFFSET(VK_SETUP_PROTOCOL, modbus.eTransMode, 8, 16),
    SIZE(VK_MONDATAFORMAT1, 4, 4),
    SIZE(VK_MONDATAFORMAT2, 4, 4),
    SIZE(VK_MONDATABERT, 76, 88),
    OFFSET(VK_MONDATABERT, dEFS, 68, 80),
    SIZE(VK_DATABERT, 68, 80),
    OFFSET(VK_DATABERT, EFS, 60, 72),
};

int main(void)
{
    /* A pointer size other than 8 selects the 32-bit column. */
    const int wide = sizeof(void*) == 8;
    int failed = 0;
    size_t i;
    printf("%d-bit build\n", wide ? 64 : 32);
    /* The bound comes from the array itself, so a new row needs no other edit. */
    for (i = 0; i < sizeof kChecks / sizeof kChecks[0]; ++i) {
        const Check* c = &kChecks[i];
        const size_t expected = wide ? c->expected64 : c->expected32;
        printf("%-60s %6zu%s\n", c->what, c->actual, c->actual == expected ? "" : "  <- differs");
        /* A mismatch doesn't stop the loop, so one run reports every differing row, each with its
           expected number. */
        if (c->actual != expected) {
            printf("    expected %zu\n", expected);
            failed = 1;
        }
    }
    /* Becomes the exit status: 0 when all rows match, otherwise 1. */
    return failed;
}
