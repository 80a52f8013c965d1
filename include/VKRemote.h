/*
 * libVKPC2 remote API: the records, constants and callback table exchanged with the
 * application, and the exported VKRemote_* functions. Usable from C and C++.
 *
 * Threads, locks and callbacks
 *
 * Every remote object has one lock of its own, a recursive one: a thread that holds it may take
 * it again. The functions that read or change the object's state take it for a moment, and
 * every callback of the object runs while the thread that makes the call holds it. No lock of
 * the port or the link below is held while a callback runs. So a callback may call this API
 * again on its own thread (the comment of each function says where that is not allowed), but it
 * must not wait for another thread that needs the same remote object, and while it runs, the
 * other threads' calls into that object wait for it.
 *
 * A callback runs on one of three threads:
 * - the port thread, which VKRemote_Open starts: whatever follows from a frame the analyzer
 *   sent or a frame that went out, and from the loss of the connection;
 * - the tick thread, a 5 ms clock that VKRemote_Open starts as well: time-outs of requests
 *   and connection steps, and the link's supervision;
 * - the thread calling VKRemote_Request or VKRemote_Close, for what the call changes itself.
 * The comment of each callback below names its threads. Callbacks of one remote object never
 * run at the same time, since each holds the object's lock.
 */
#ifndef VK_REMOTE_H
#define VK_REMOTE_H

#include <stddef.h>
#include <stdint.h>

#include "VK_new_common_header.h"

/* Opaque handle of one remote object (one analyzer). */
typedef struct VKREMOTE VKREMOTE;

#define VKREMOTE_APIVERSION_1_00_00 0x00010000u
#define VKREMOTE_APIVERSION_1_01_00 0x00010100u
#define VKREMOTE_APIVERSION_1_02_00 0x00010200u
#define VKREMOTE_APIVERSION VKREMOTE_APIVERSION_1_02_00

#define VKREMOTE_MAX_COMPORTNAME 1025
#define VKREMOTE_MAX_HOSTNAME 1025
#define VKREMOTE_MAX_SERVICENAME 32
#define VKREMOTE_MAX_SERIALNUMBER 16

#define VKREMOTE_NOPARITY 0
#define VKREMOTE_ODDPARITY 1
#define VKREMOTE_EVENPARITY 2

/* Connection methods (ConnectionMethod of VKREMOTE_PORTOPTION). */
#define VKREMOTE_CONNECTIONMETHOD_SERIAL 0
#define VKREMOTE_CONNECTIONMETHOD_TCP 1
#define VKREMOTE_CONNECTIONMETHOD_XPORT 2
#define VKREMOTE_CONNECTIONMETHOD_KESSA 2
#define VKREMOTE_CONNECTIONMETHOD_OMBRA1 3
#define VKREMOTE_CONNECTIONMETHOD_OMBRA2 4
#define VKREMOTE_CONNECTIONMETHOD_DRAVAP 5
#define VKREMOTE_CONNECTIONMETHOD_DRAVAL 6
#define VKREMOTE_CONNECTIONMETHOD_SELVA 7
#define VKREMOTE_CONNECTIONMETHOD_TORRAX 8
#define VKREMOTE_CONNECTIONMETHOD_USB 9

/* How an analyzer is reached. Text fields are NUL-terminated within their arrays. */
typedef struct VKREMOTE_PORTOPTION {
    size_t cbSize; /* size of the record as known to the caller */
    int ConnectionMethod;
    char ComPortName[VKREMOTE_MAX_COMPORTNAME];
    char HostName[VKREMOTE_MAX_HOSTNAME];
    char SerialService[VKREMOTE_MAX_SERVICENAME];
    char ConfigService[VKREMOTE_MAX_SERVICENAME];
    VK_DWORD USBModel;
    char SerialNumber[VKREMOTE_MAX_SERIALNUMBER];
    int Port;
    int Baudrate;
    int Parity;
    VK_BOOL XControl;
} VKREMOTE_PORTOPTION;

/* How the remote object talks to the analyzer. */
typedef struct VKREMOTE_REMOTEOPTION {
    VK_DWORD dwValid; /* VKREMOTE_REMOTEOPTION_VALID_* bits: which fields are meant */
    VK_DWORD dwFlags;
    int iSenseInterval; /* 0 to 255 */
    int iVramInterval;  /* -1 off, 0 on change reports only, 10 to 10000 timer units */
} VKREMOTE_REMOTEOPTION;

#define VKREMOTE_REMOTEOPTION_VALID_FLAGS 0x01u
#define VKREMOTE_REMOTEOPTION_VALID_SENSEINTERVAL 0x02u
#define VKREMOTE_REMOTEOPTION_VALID_VRAMINTERVAL 0x04u

#define VKREMOTE_REMOTEOPTION_FLAG_NOSETINTSWITCH 0x01u
#define VKREMOTE_REMOTEOPTION_FLAG_FORFIRMWRITE 0x02u
#define VKREMOTE_REMOTEOPTION_FLAG_NOREMOTEMONITOR 0x04u
#define VKREMOTE_REMOTEOPTION_FLAG_SYSTEMSTATEONLY 0x08u
#define VKREMOTE_REMOTEOPTION_FLAG_AUTOCONFIG 0x10u

/* What was identified at connection. */
typedef struct VKREMOTE_MODELINFO {
    size_t cbSize; /* always the full record size */
    VK_DWORD dwModel;
    VK_DWORD dwExboard;
    VK_DWORD dwVersion; /* major in bits 20..31, two-digit minor in bits 12..19 */
    VK_DWORD dwFacility[16];
    char szModel[256];
    char szExboard[256];
    char szVersion[256];
} VKREMOTE_MODELINFO;

/* Request codes (nCode of VKREMOTE_REQUEST). */
#define VKREMOTE_REQUEST_NOOPERATION 0
#define VKREMOTE_REQUEST_CONNECT 1
#define VKREMOTE_REQUEST_DISCONNECT 2
#define VKREMOTE_REQUEST_KEY 3
#define VKREMOTE_REQUEST_MEASURE 4
#define VKREMOTE_REQUEST_GETBLOCK 5
#define VKREMOTE_REQUEST_SETBLOCK 6
#define VKREMOTE_REQUEST_GETDATETIME 7
#define VKREMOTE_REQUEST_SETDATETIME 8
#define VKREMOTE_REQUEST_GETDWORD 9
#define VKREMOTE_REQUEST_SETDWORD 10
#define VKREMOTE_REQUEST_SETINTERFACE 11
#define VKREMOTE_REQUEST_KEYEX 12
#define VKREMOTE_REQUEST_DEBUGDATA 13
#define VKREMOTE_REQUEST_DEBUGSTRING 14
#define VKREMOTE_REQUEST_GETDATA 15
#define VKREMOTE_REQUEST_SETDATA 16
#define VKREMOTE_REQUEST_REBOOT 17
#define VKREMOTE_REQUEST_GETLASTRESULT 18
#define VKREMOTE_REQUEST_TOUCH 19
#define VKREMOTE_REQUEST_FULLKEY 20
#define VKREMOTE_REQUEST_GETGMT 21
#define VKREMOTE_REQUEST_SETGMT 22

/* One operation and its result; the union member is chosen by nCode. */
typedef struct VKREMOTE_REQUEST {
    int nCode;
    VK_RESULT vkResult;
    VK_INTPTR UserParam; /* free for the caller */
    union {
        struct {
            VK_DWORD dwCode;
        } Key;
        struct {
            VK_BOOL fRun;
            int iRunState;
        } Measure;
        struct {
            VK_DWORD dwItem;
            void* pDestination;
            size_t cbSize;
            size_t cbCount;
        } GetBlock;
        struct {
            VK_DWORD dwItem;
            void* pSource;
            size_t cbSize;
            size_t cbCount;
        } SetBlock;
        struct {
            VK_SYSTEMTIME stTime;
        } DateTime;
        struct {
            VK_DWORD dwItem;
            VK_BOOL fValid;
            VK_DWORD dwGet;
            VK_DWORD dwSet;
        } DWordValue;
        struct {
            size_t cbSize;
            char Values[16];
        } InterfaceValue;
        struct {
            VK_DWORD dwCode;
            VK_BOOL fKeyOn;
        } KeyEx;
        struct {
            VK_DWORD dwType;
            size_t cbSize;
            const void* pData;
        } DebugData;
        struct {
            const char* pText;
        } DebugString;
        struct {
            VK_DWORD dwItem;
            VK_BOOL fValid;
            size_t cbBufferSize;
            size_t cbDataSize;
            void* pBuffer;
        } SetGetData;
        struct {
            const char* pArg;
        } Reboot;
        struct {
            VK_BOOL fValid;
            VK_INT32 iResult;
            VK_DWORD dwOption;
        } GetLastResult;
        struct {
            int iNotify;
            int iId;
            int iPosX;
            int iPosY;
        } Touch;
        struct {
            VK_DWORD dwCode;
        } FullKey;
        struct {
            uint64_t qwSeconds; /* UTC seconds since 1970 */
            VK_INT32 iNanoseconds;
        } Gmt;
        struct {
            VK_BOOL fValid;
            VK_DWORD dwError;
            void* pOption;
            size_t cbSize;
            size_t cbCount;
        } GetLastError;
    };
} VKREMOTE_REQUEST;

/* The 17 application callbacks; each receives the parameter given to VKRemote_AttachCallback
 * first. A null slot keeps the remote object's default. Every callback runs with the remote
 * object's lock held (see the top of this file); the thread is named per slot. */
typedef struct VKREMOTE_CALLBACK_FUNCTIONS {
    /* The single end of an accepted request. Port thread (answer, transfer or loss of the
     * connection), tick thread (time-out), or the calling thread: VKRemote_Close ends every
     * running request with VK_RESULT_ABORTED. The record stays valid during the call even when
     * the application has already released it; the request may be submitted again from here. */
    void (*OnRequestComplete)(VK_INTPTR param, VKREMOTE_REQUEST* pRequest);
    /* Progress of a block transfer. Port thread. */
    void (*OnProgressChanged)(VK_INTPTR param, VKREMOTE_REQUEST* pRequest, VK_DWORD dwCurrent, VK_DWORD dwTotal);
    /* Port thread (steps of the connection, its loss), tick thread (a step that timed out),
     * or the calling thread: CONNECTING from VKRemote_Request with CONNECT, DISCONNECTING with
     * DISCONNECT, NOCONNECT from VKRemote_Close. */
    void (*OnConnectionStateChanged)(VK_INTPTR param, int iState);
    /* A connection ended that no pending CONNECT or DISCONNECT asked to end (lost, or the
     * analyzer fell silent). Port or tick thread. */
    void (*OnConnectionAborted)(VK_INTPTR param, VK_RESULT vkReason);
    /* Identification answered during CONNECT. Port thread. */
    VK_BOOL (*OnCheckModel)(VK_INTPTR param, const VKREMOTE_MODELINFO* pInfo);
    void (*OnModelChanged)(VK_INTPTR param, const VKREMOTE_MODELINFO* pInfo);
    /* Port thread (a notification of the analyzer), or whichever thread changes the
     * connection state, with 0 when the connection is gone. */
    void (*OnAnalyzerStateChanged)(VK_INTPTR param, VK_DWORD dwSystemState);
    /* Notifications of the analyzer. Port thread. */
    void (*OnKeyin)(VK_INTPTR param, VK_DWORD dwKeyData);
    void (*OnScreenUpdated)(VK_INTPTR param);
    void (*OnMonHeaderReceived)(VK_INTPTR param, size_t position, const void* pData, size_t cbData);
    void (*OnMonDataReceived)(VK_INTPTR param, VK_WORD wNumber, const void* pData, size_t cbData);
    void (*OnMonTimeReceived)(VK_INTPTR param, const void* pData, size_t cbData);
    /* Data of a block transfer without a buffer of the request's own. Port thread. */
    VK_RESULT(*OnGetBlock)
    (VK_INTPTR param, VKREMOTE_REQUEST* pRequest, size_t position, const void* pData, size_t* pcbData);
    VK_RESULT(*OnSetBlock)
    (VK_INTPTR param, VKREMOTE_REQUEST* pRequest, size_t position, void* pBuffer, size_t* pcbBuffer);
    /* Frames no request took; VK_TRUE when the application handled it. Port thread. */
    VK_BOOL (*OnIntFrameReceived)(VK_INTPTR param, VK_DWORD dwItem, const void* pData, size_t cbData);
    VK_BOOL (*OnDebugFrameReceived)(VK_INTPTR param, const void* pData, size_t cbData);
    VK_BOOL (*OnDiagFrameReceived)(VK_INTPTR param, const void* pData, size_t cbData);
} VKREMOTE_CALLBACK_FUNCTIONS;

/* Connection states. */
#define VKREMOTE_CONNECTIONSTATE_NOCONNECT 0
#define VKREMOTE_CONNECTIONSTATE_CONNECTED 1
#define VKREMOTE_CONNECTIONSTATE_CONNECTING 2
#define VKREMOTE_CONNECTIONSTATE_DISCONNECTING 3
#define VKREMOTE_CONNECTIONSTATE_RESOLVENAME 4
#define VKREMOTE_CONNECTIONSTATE_CONFIGURATION 5
#define VKREMOTE_CONNECTIONSTATE_CONNECTHOST 6
#define VKREMOTE_CONNECTIONSTATE_SHUTDOWN 7

/* Front-panel key codes (dwCode of VKREMOTE_REQUEST_KEY). */
#define VKREMOTE_KEYCODE_0 0x00u
#define VKREMOTE_KEYCODE_1 0x01u
#define VKREMOTE_KEYCODE_2 0x02u
#define VKREMOTE_KEYCODE_3 0x03u
#define VKREMOTE_KEYCODE_4 0x04u
#define VKREMOTE_KEYCODE_5 0x05u
#define VKREMOTE_KEYCODE_6 0x06u
#define VKREMOTE_KEYCODE_7 0x07u
#define VKREMOTE_KEYCODE_8 0x08u
#define VKREMOTE_KEYCODE_9 0x09u
#define VKREMOTE_KEYCODE_A 0x0Au
#define VKREMOTE_KEYCODE_B 0x0Bu
#define VKREMOTE_KEYCODE_C 0x0Cu
#define VKREMOTE_KEYCODE_D 0x0Du
#define VKREMOTE_KEYCODE_E 0x0Eu
#define VKREMOTE_KEYCODE_F 0x0Fu
#define VKREMOTE_KEYCODE_LEFT 0x10u
#define VKREMOTE_KEYCODE_RIGHT 0x11u
#define VKREMOTE_KEYCODE_UP 0x12u
#define VKREMOTE_KEYCODE_DOWN 0x13u
#define VKREMOTE_KEYCODE_ENTER 0x14u
#define VKREMOTE_KEYCODE_PAGEUP 0x15u
#define VKREMOTE_KEYCODE_PAGEDOWN 0x16u
#define VKREMOTE_KEYCODE_MENU 0x17u
#define VKREMOTE_KEYCODE_DISPLAY 0x18u
#define VKREMOTE_KEYCODE_DATA 0x18u
#define VKREMOTE_KEYCODE_TIMECOUNT 0x19u
#define VKREMOTE_KEYCODE_HEXCODE 0x1Au
#define VKREMOTE_KEYCODE_HEXCHAR 0x1Au
#define VKREMOTE_KEYCODE_DATACODE 0x1Bu
#define VKREMOTE_KEYCODE_ZOOMCODE 0x1Bu
#define VKREMOTE_KEYCODE_ZOOM 0x1Bu
#define VKREMOTE_KEYCODE_TOPDEL 0x1Cu
#define VKREMOTE_KEYCODE_BOTTOMX 0x1Du
#define VKREMOTE_KEYCODE_ENDX 0x1Du
#define VKREMOTE_KEYCODE_LOADSAVE 0x1Eu
#define VKREMOTE_KEYCODE_FILE 0x1Eu
#define VKREMOTE_KEYCODE_FIND 0x1Fu
#define VKREMOTE_KEYCODE_PRINT 0x20u
#define VKREMOTE_KEYCODE_RUN 0x21u
#define VKREMOTE_KEYCODE_STOP 0x22u
#define VKREMOTE_KEYCODE_SHIFT 0x23u
#define VKREMOTE_KEYCODE_ESC 0x24u
#define VKREMOTE_KEYCODE_POWER 0x30u
#define VKREMOTE_KEYCODE_F1 0x31u
#define VKREMOTE_KEYCODE_F2 0x32u
#define VKREMOTE_KEYCODE_F3 0x33u
#define VKREMOTE_KEYCODE_F4 0x34u
#define VKREMOTE_KEYCODE_F5 0x35u

/* Older names of the same key codes. */
#define VKREMOTE_KEY_0 VKREMOTE_KEYCODE_0
#define VKREMOTE_KEY_1 VKREMOTE_KEYCODE_1
#define VKREMOTE_KEY_2 VKREMOTE_KEYCODE_2
#define VKREMOTE_KEY_3 VKREMOTE_KEYCODE_3
#define VKREMOTE_KEY_4 VKREMOTE_KEYCODE_4
#define VKREMOTE_KEY_5 VKREMOTE_KEYCODE_5
#define VKREMOTE_KEY_6 VKREMOTE_KEYCODE_6
#define VKREMOTE_KEY_7 VKREMOTE_KEYCODE_7
#define VKREMOTE_KEY_8 VKREMOTE_KEYCODE_8
#define VKREMOTE_KEY_9 VKREMOTE_KEYCODE_9
#define VKREMOTE_KEY_A VKREMOTE_KEYCODE_A
#define VKREMOTE_KEY_B VKREMOTE_KEYCODE_B
#define VKREMOTE_KEY_C VKREMOTE_KEYCODE_C
#define VKREMOTE_KEY_D VKREMOTE_KEYCODE_D
#define VKREMOTE_KEY_E VKREMOTE_KEYCODE_E
#define VKREMOTE_KEY_F VKREMOTE_KEYCODE_F
#define VKREMOTE_KEY_LEFT VKREMOTE_KEYCODE_LEFT
#define VKREMOTE_KEY_RIGHT VKREMOTE_KEYCODE_RIGHT
#define VKREMOTE_KEY_UP VKREMOTE_KEYCODE_UP
#define VKREMOTE_KEY_DOWN VKREMOTE_KEYCODE_DOWN
#define VKREMOTE_KEY_ENTER VKREMOTE_KEYCODE_ENTER
#define VKREMOTE_KEY_PAGEUP VKREMOTE_KEYCODE_PAGEUP
#define VKREMOTE_KEY_PAGEDOWN VKREMOTE_KEYCODE_PAGEDOWN
#define VKREMOTE_KEY_MENU VKREMOTE_KEYCODE_MENU
#define VKREMOTE_KEY_DISPLAY VKREMOTE_KEYCODE_DISPLAY
#define VKREMOTE_KEY_DATA VKREMOTE_KEYCODE_DATA
#define VKREMOTE_KEY_TIMECOUNT VKREMOTE_KEYCODE_TIMECOUNT
#define VKREMOTE_KEY_HEXCODE VKREMOTE_KEYCODE_HEXCODE
#define VKREMOTE_KEY_HEXCHAR VKREMOTE_KEYCODE_HEXCHAR
#define VKREMOTE_KEY_DATACODE VKREMOTE_KEYCODE_DATACODE
#define VKREMOTE_KEY_ZOOMCODE VKREMOTE_KEYCODE_ZOOMCODE
#define VKREMOTE_KEY_ZOOM VKREMOTE_KEYCODE_ZOOM
#define VKREMOTE_KEY_TOPDEL VKREMOTE_KEYCODE_TOPDEL
#define VKREMOTE_KEY_DELETE VKREMOTE_KEYCODE_TOPDEL
#define VKREMOTE_KEY_TOP VKREMOTE_KEYCODE_TOPDEL
#define VKREMOTE_KEY_BOTTOMX VKREMOTE_KEYCODE_BOTTOMX
#define VKREMOTE_KEY_ENDX VKREMOTE_KEYCODE_ENDX
#define VKREMOTE_KEY_DONTCARE VKREMOTE_KEYCODE_BOTTOMX
#define VKREMOTE_KEY_BOTTOM VKREMOTE_KEYCODE_BOTTOMX
#define VKREMOTE_KEY_LOADSAVE VKREMOTE_KEYCODE_LOADSAVE
#define VKREMOTE_KEY_FILE VKREMOTE_KEYCODE_FILE
#define VKREMOTE_KEY_FIND VKREMOTE_KEYCODE_FIND
#define VKREMOTE_KEY_PRINT VKREMOTE_KEYCODE_PRINT
#define VKREMOTE_KEY_RUN VKREMOTE_KEYCODE_RUN
#define VKREMOTE_KEY_STOP VKREMOTE_KEYCODE_STOP
#define VKREMOTE_KEY_SHIFT VKREMOTE_KEYCODE_SHIFT
#define VKREMOTE_KEY_ESC VKREMOTE_KEYCODE_ESC
#define VKREMOTE_KEY_POWER VKREMOTE_KEYCODE_POWER
#define VKREMOTE_KEY_F1 VKREMOTE_KEYCODE_F1
#define VKREMOTE_KEY_F2 VKREMOTE_KEYCODE_F2
#define VKREMOTE_KEY_F3 VKREMOTE_KEYCODE_F3
#define VKREMOTE_KEY_F4 VKREMOTE_KEYCODE_F4
#define VKREMOTE_KEY_F5 VKREMOTE_KEYCODE_F5

#define VKREMOTE_KEYCODE_MASK 0x00FFu
#define VKREMOTE_KEYSTAT_SHIFT 0x0080u
#define VKREMOTE_KEYSTAT_REPEAT 0x0100u
#define VKREMOTE_KEYSTAT_NOCLICK 0x8000u

/* Full-keyboard codes (dwCode of VKREMOTE_REQUEST_FULLKEY). */
#define VKREMOTE_FKEYS_BASE 0x00FFu
#define VKREMOTE_FKEYS_SHIFT 0x0100u
#define VKREMOTE_FKEYS_CODE 0x01FFu
#define VKREMOTE_FKEYS_REPEAT 0x0200u

#define VKREMOTE_FKEYC_BS 0x08u
#define VKREMOTE_FKEYC_ENTER 0x0Du
#define VKREMOTE_FKEYC_DELETE 0x7Fu
#define VKREMOTE_FKEYC_0 0xD0u
#define VKREMOTE_FKEYC_1 0xD1u
#define VKREMOTE_FKEYC_2 0xD2u
#define VKREMOTE_FKEYC_3 0xD3u
#define VKREMOTE_FKEYC_4 0xD4u
#define VKREMOTE_FKEYC_5 0xD5u
#define VKREMOTE_FKEYC_6 0xD6u
#define VKREMOTE_FKEYC_7 0xD7u
#define VKREMOTE_FKEYC_8 0xD8u
#define VKREMOTE_FKEYC_9 0xD9u
#define VKREMOTE_FKEYC_A 0xDAu
#define VKREMOTE_FKEYC_B 0xDBu
#define VKREMOTE_FKEYC_C 0xDCu
#define VKREMOTE_FKEYC_D 0xDDu
#define VKREMOTE_FKEYC_E 0xDEu
#define VKREMOTE_FKEYC_F 0xDFu
#define VKREMOTE_FKEYC_TOPDEL 0xE2u
#define VKREMOTE_FKEYC_ENDX 0xE3u
#define VKREMOTE_FKEYC_ENTKEY 0xE4u
#define VKREMOTE_FKEYC_W0 0xE5u
#define VKREMOTE_FKEYC_W1 0xE6u
#define VKREMOTE_FKEYC_W2 0xE7u
#define VKREMOTE_FKEYC_FLAG 0xE8u
#define VKREMOTE_FKEYC_DONTCARE 0xE9u
#define VKREMOTE_FKEYC_RISE 0xEAu
#define VKREMOTE_FKEYC_FALL 0xEBu
#define VKREMOTE_FKEYC_BOTHEDGE 0xECu
#define VKREMOTE_FKEYC_PLUSMINUS 0xEDu
#define VKREMOTE_FKEYC_TOP 0xEEu
#define VKREMOTE_FKEYC_END 0xEFu
#define VKREMOTE_FKEYC_LEFT 0xF0u
#define VKREMOTE_FKEYC_RIGHT 0xF1u
#define VKREMOTE_FKEYC_UP 0xF2u
#define VKREMOTE_FKEYC_DOWN 0xF3u
#define VKREMOTE_FKEYC_PAGEUP 0xF4u
#define VKREMOTE_FKEYC_PAGEDOWN 0xF5u
#define VKREMOTE_FKEYC_INC 0xF6u
#define VKREMOTE_FKEYC_DEC 0xF7u
#define VKREMOTE_FKEYC_RUN 0xF8u
#define VKREMOTE_FKEYC_STOP 0xF9u
#define VKREMOTE_FKEYC_MENU 0xFAu
#define VKREMOTE_FKEYC_ESC 0xFBu
#define VKREMOTE_FKEYC_SHIFT 0xFCu
#define VKREMOTE_FKEYC_POWER 0xFEu
#define VKREMOTE_FKEYC_OUTSIDE 0xFFu

/* Touch notifications (iNotify of VKREMOTE_REQUEST_TOUCH). */
#define VKREMOTE_TOUCHNOTIFY_OFF 0
#define VKREMOTE_TOUCHNOTIFY_ON 1
#define VKREMOTE_TOUCHNOTIFY_POS 2
#define VKREMOTE_TOUCHNOTIFY_MOVE 3
#define VKREMOTE_TOUCHNOTIFY_FLICK 4

/* System-state bits (argument of OnAnalyzerStateChanged). */
#define VKREMOTE_SYSTEMSTATE_BATTERYWARN 0x00000001u
#define VKREMOTE_SYSTEMSTATE_SUPERCAPAWARN 0x00000002u
#define VKREMOTE_SYSTEMSTATE_PCCARD 0x00000030u
#define VKREMOTE_SYSTEMSTATE_PCCARD_NONE 0x00000000u
#define VKREMOTE_SYSTEMSTATE_PCCARD_AVAIL 0x00000010u
#define VKREMOTE_SYSTEMSTATE_PCCARD_UNAVAIL 0x00000020u
#define VKREMOTE_SYSTEMSTATE_PCCARD_UNKNOWN 0x00000030u
#define VKREMOTE_SYSTEMSTATE_PCCARD_PROTECT 0x00000040u
#define VKREMOTE_SYSTEMSTATE_RUN 0x00000100u
#define VKREMOTE_SYSTEMSTATE_WAIT 0x00000200u
#define VKREMOTE_SYSTEMSTATE_AUTOCONFIG 0x00000400u
#define VKREMOTE_SYSTEMSTATE_BERT 0x00000800u
#define VKREMOTE_SYSTEMSTATE_BERTSYNC 0x00001000u
#define VKREMOTE_SYSTEMSTATE_USBSTR 0x00030000u
#define VKREMOTE_SYSTEMSTATE_USBSTR_NONE 0x00000000u
#define VKREMOTE_SYSTEMSTATE_USBSTR_AVAIL 0x00010000u
#define VKREMOTE_SYSTEMSTATE_USBSTR_UNAVAIL 0x00020000u
#define VKREMOTE_SYSTEMSTATE_USBSTR_UNKNOWN 0x00030000u
#define VKREMOTE_SYSTEMSTATE_USBSTR_PROTECT 0x00040000u
#define VKREMOTE_SYSTEMSTATE_FIRMWAREWRITE 0x80000000u

/* Facility bits, word 0 of dwFacility. */
#define VKREMOTE_FACILITY0_ASYNC 0x00000001u
#define VKREMOTE_FACILITY0_SYNC 0x00000002u
#define VKREMOTE_FACILITY0_HDLC 0x00000004u
#define VKREMOTE_FACILITY0_NRZI 0x00000008u
#define VKREMOTE_FACILITY0_PPP 0x00000010u
#define VKREMOTE_FACILITY0_IRDA 0x00000020u
#define VKREMOTE_FACILITY0_I2C 0x00000040u
#define VKREMOTE_FACILITY0_BURST 0x00000080u
#define VKREMOTE_FACILITY0_ONLINE 0x00000100u
#define VKREMOTE_FACILITY0_DELAY 0x00000200u
#define VKREMOTE_FACILITY0_TREND 0x00000400u
#define VKREMOTE_FACILITY0_BERTEX 0x00004000u
#define VKREMOTE_FACILITY0_BERT 0x00008000u
#define VKREMOTE_FACILITY0_MANUAL 0x00010000u
#define VKREMOTE_FACILITY0_MATCH 0x00020000u
#define VKREMOTE_FACILITY0_BUFFER 0x00040000u
#define VKREMOTE_FACILITY0_FLOW 0x00080000u
#define VKREMOTE_FACILITY0_ECHO 0x00100000u
#define VKREMOTE_FACILITY0_POLLING 0x00200000u
#define VKREMOTE_FACILITY0_PROGRAM 0x00400000u
#define VKREMOTE_FACILITY0_HSSPI 0x00800000u
#define VKREMOTE_FACILITY0_SPI 0x01000000u
#define VKREMOTE_FACILITY0_LIN 0x02000000u
#define VKREMOTE_FACILITY0_HSHDLC 0x04000000u
#define VKREMOTE_FACILITY0_CAN 0x08000000u
#define VKREMOTE_FACILITY0_WAVEMON 0x10000000u
#define VKREMOTE_FACILITY0_DWAVEMON 0x20000000u
#define VKREMOTE_FACILITY0_AWAVEMON 0x40000000u

/* Facility bits, word 1. */
#define VKREMOTE_FACILITY1_XARUN 0x00000001u
#define VKREMOTE_FACILITY1_XASAVE 0x00000002u
#define VKREMOTE_FACILITY1_XKEY 0x00000004u
#define VKREMOTE_FACILITY1_DEVICENAME 0x00000008u
#define VKREMOTE_FACILITY1_NOAUXSET 0x00000010u
#define VKREMOTE_FACILITY1_TMCTDATA 0x00000020u
#define VKREMOTE_FACILITY1_XKEY2 0x00000040u
#define VKREMOTE_FACILITY1_WIFI 0x00000080u
#define VKREMOTE_FACILITY1_TOUCH 0x00000100u
#define VKREMOTE_FACILITY1_VOLATILE 0x00010000u
#define VKREMOTE_FACILITY1_NOKEYEMU 0x00020000u
#define VKREMOTE_FACILITY1_TABLE2 0x01000000u

/* Facility bits, word 2. */
#define VKREMOTE_FACILITY2_USB 0x00000001u
#define VKREMOTE_FACILITY2_FREXRAY 0x00000002u
#define VKREMOTE_FACILITY2_LAN 0x00000004u
#define VKREMOTE_FACILITY2_MODBUS 0x00000008u
#define VKREMOTE_FACILITY2_GBLAN 0x00000010u
#define VKREMOTE_FACILITY2_PROFIBUS 0x00000020u
#define VKREMOTE_FACILITY2_HSPROFIBUS 0x00000040u
#define VKREMOTE_FACILITY2_HSASYNC 0x00000080u

/* Facility bits, word 3. */
#define VKREMOTE_FACILITY3_USBVBUS 0x00000001u
#define VKREMOTE_FACILITY3_PULSGEN 0x00000002u

/* Error codes the analyzer reports in its last-error and last-result items. */
#define VKREMOTE_AERROR_NOERROR 0x00000000u
#define VKREMOTE_AERROR_UNKNOWN 0x00000001u
#define VKREMOTE_AERROR_UNSUPPORT 0x00000002u
#define VKREMOTE_AERROR_BUSY 0x00000003u
#define VKREMOTE_AERROR_BATWARN 0x00000004u
#define VKREMOTE_AERROR_PROTECTED 0x00000005u
#define VKREMOTE_AERROR_INTERFACE 0x00000006u
#define VKREMOTE_AERROR_BUFSET 0x00000007u
#define VKREMOTE_AERROR_PROTOCOL 0x00000008u
#define VKREMOTE_AERROR_BUFSRC 0x00000009u
#define VKREMOTE_AERROR_NOADAPTOR 0x0000000Au
#define VKREMOTE_AERROR_ADAPTOR 0x0000000Bu
#define VKREMOTE_AERROR_ILLEGALST 0x0000E800u
#define VKREMOTE_AERROR_NOLABEL 0x0000F000u
#define VKREMOTE_AERROR_DUPLABEL 0x0000F800u
#define VKREMOTE_AERROR_AUTOSAVE_S 0x00010000u
#define VKREMOTE_AERROR_AUTOSAVE VKREMOTE_AERROR_AUTOSAVE_S
#define VKREMOTE_AERROR_NOCARD 0x00010001u
#define VKREMOTE_AERROR_BADCARD 0x00010002u
#define VKREMOTE_AERROR_IOERROR 0x00010003u
#define VKREMOTE_AERROR_NOMBR 0x00010004u
#define VKREMOTE_AERROR_NOFORMAT 0x00010005u
#define VKREMOTE_AERROR_BADMEDIA 0x00010006u
#define VKREMOTE_AERROR_NOFILE 0x00010007u
#define VKREMOTE_AERROR_NODIRENT 0x00010008u
#define VKREMOTE_AERROR_DISKFULL 0x00010009u
#define VKREMOTE_AERROR_NOHANDLE 0x0001000Au
#define VKREMOTE_AERROR_ACCESS 0x0001000Bu
#define VKREMOTE_AERROR_FEXIST 0x0001000Cu
#define VKREMOTE_AERROR_NODIR 0x0001000Du
#define VKREMOTE_AERROR_NOTEMPTY 0x0001000Eu
#define VKREMOTE_AERROR_BADNAME 0x0001000Fu
#define VKREMOTE_AERROR_AUTOSAVE_E 0x0001003Fu
#define VKREMOTE_AERROR_BADFIRM 0x00020001u
#define VKREMOTE_AERROR_ILLVER 0x00020002u
#define VKREMOTE_AERROR_ILLROM 0x00020003u
#define VKREMOTE_AERROR_ERFAILED 0x00020004u
#define VKREMOTE_AERROR_ECFAILED 0x00020005u
#define VKREMOTE_AERROR_PGFAILED 0x00020006u
#define VKREMOTE_AERROR_VFFAILED 0x00020007u

/* Second payload byte of a debug frame. */
#define VKREMOTE_DEBUGFRAMETYPE_DATA 0x00u
#define VKREMOTE_DEBUGFRAMETYPE_STRING 0x20u

/* Published for firmware-writing applications; the library does not use them. */
#define VKFIRMWAREWRITER_STATE_NONE 0
#define VKFIRMWAREWRITER_STATE_CONNECT 1
#define VKFIRMWAREWRITER_STATE_TRANSFER 2
#define VKFIRMWAREWRITER_STATE_ERASE 3
#define VKFIRMWAREWRITER_STATE_ERASECHECK 4
#define VKFIRMWAREWRITER_STATE_PROGRAM 5
#define VKFIRMWAREWRITER_STATE_VERIFY 6
#define VKFIRMWAREWRITER_STATE_DISCONNECT 7
#define VKFIRMWAREWRITER_RESULT_START 0
#define VKFIRMWAREWRITER_RESULT_OK 1
#define VKFIRMWAREWRITER_RESULT_ERROR 2

/* Item codes: the analyzer's addressable values, blocks and notifications (16 bits). */
#define VKREMOTE_ITEMCODE_MODELID 0x0001u
#define VKREMOTE_ITEMCODE_MODELNAME 0x0002u
#define VKREMOTE_ITEMCODE_VERSION 0x0003u
#define VKREMOTE_ITEMCODE_VERSTRING 0x0004u
#define VKREMOTE_ITEMCODE_FACILITY0 0x0005u
#define VKREMOTE_ITEMCODE_FACILITY1 0x0006u
#define VKREMOTE_ITEMCODE_FACILITY2 0x0007u
#define VKREMOTE_ITEMCODE_FACILITY3 0x0008u
#define VKREMOTE_ITEMCODE_REMOTEVERSION 0x0010u
#define VKREMOTE_ITEMCODE_EXMODELID 0x0011u
#define VKREMOTE_ITEMCODE_EXMODELNAME 0x0012u
#define VKREMOTE_ITEMCODE_EXVERSION 0x0013u
#define VKREMOTE_ITEMCODE_EXVERSTRING 0x0014u
#define VKREMOTE_ITEMCODE_FIRMWAREINFO 0x0015u
#define VKREMOTE_ITEMCODE_SERIALNUMBER 0x001Fu
#define VKREMOTE_ITEMCODE_DISPSPEC 0x0021u
#define VKREMOTE_ITEMCODE_REMOTESPEED 0x0022u
#define VKREMOTE_ITEMCODE_DEVICENAME 0x00F1u
#define VKREMOTE_ITEMCODE_SETUPINFO 0x0100u
#define VKREMOTE_ITEMCODE_TABLEINFO 0x0101u
#define VKREMOTE_ITEMCODE_TABLE2INFO 0x0102u
#define VKREMOTE_ITEMCODE_PROGRAMINFO 0x0103u
#define VKREMOTE_ITEMCODE_MONDHEADINFO 0x0108u
#define VKREMOTE_ITEMCODE_WAVDHEADINFO 0x0109u
#define VKREMOTE_ITEMCODE_AWAVDHEADINFO 0x010Au
#define VKREMOTE_ITEMCODE_SYSTEMSTATE 0x0201u
#define VKREMOTE_ITEMCODE_LASTERROR 0x0202u
#define VKREMOTE_ITEMCODE_LASTRESULT 0x0203u
#define VKREMOTE_ITEMCODE_EXBOARDID 0x0280u
#define VKREMOTE_ITEMCODE_EXBOARDNAME 0x0281u
#define VKREMOTE_ITEMCODE_INTERFACEID 0x0282u
#define VKREMOTE_ITEMCODE_INTERFACENAME 0x0283u
#define VKREMOTE_ITEMCODE_ADAPTORID 0x0284u
#define VKREMOTE_ITEMCODE_SELFCHECKSTATE 0x02F0u
#define VKREMOTE_ITEMCODE_PTESTSTART 0x02F8u
#define VKREMOTE_ITEMCODE_PTESTRESULT 0x02F9u
#define VKREMOTE_ITEMCODE_FIRMWARE 0x0301u
#define VKREMOTE_ITEMCODE_FIRMWAREWRITE 0x0302u
#define VKREMOTE_ITEMCODE_FIRMWARESTATE 0x0303u
#define VKREMOTE_ITEMCODE_LOGDATA 0x0380u
#define VKREMOTE_ITEMCODE_PROGRAMSTATE 0x0B01u
#define VKREMOTE_ITEMCODE_KEY 0x0C20u
#define VKREMOTE_ITEMCODE_RUNSTOP 0x0C21u
#define VKREMOTE_ITEMCODE_BEEP 0x0C22u
#define VKREMOTE_ITEMCODE_INTERFACE 0x0C23u
#define VKREMOTE_ITEMCODE_MONTIME 0x0C24u
#define VKREMOTE_ITEMCODE_KEYUP 0x0C30u
#define VKREMOTE_ITEMCODE_KEYDOWN 0x0C31u
#define VKREMOTE_ITEMCODE_TOUCH 0x0C32u
#define VKREMOTE_ITEMCODE_FULLKEY 0x0C33u
#define VKREMOTE_ITEMCODE_REALTIMECLOCK 0x0F01u
#define VKREMOTE_ITEMCODE_GMT 0x0F02u
#define VKREMOTE_ITEMCODE_OPXB7MACADDR 0x1001u
#define VKREMOTE_ITEMCODE_OPXB7TEST 0x1002u
#define VKREMOTE_ITEMCODE_SETUPBLOCK 0x2000u
#define VKREMOTE_ITEMCODE_DWOUTDATABLOCK 0x2100u
#define VKREMOTE_ITEMCODE_TIMERSET0 0x5200u
#define VKREMOTE_ITEMCODE_COUNTERSET0 0x5300u
#define VKREMOTE_ITEMCODE_TABLEBLOCK 0x6000u
#define VKREMOTE_ITEMCODE_TABLEBLOCK2 0x6100u
#define VKREMOTE_ITEMCODE_PROGRAMBLOCK 0x7000u
#define VKREMOTE_ITEMCODE_PROGRAMBLOCKEX 0x7001u
#define VKREMOTE_ITEMCODE_MONDATA 0x8000u
#define VKREMOTE_ITEMCODE_MONDATARAW 0x80F0u
#define VKREMOTE_ITEMCODE_MONDATAIDLE 0x80FFu
#define VKREMOTE_ITEMCODE_MONDATAHEAD 0x8100u
#define VKREMOTE_ITEMCODE_MONDATABODY 0x8101u
#define VKREMOTE_ITEMCODE_WAVDATAHEAD 0x8102u
#define VKREMOTE_ITEMCODE_WAVDATABODY 0x8103u
#define VKREMOTE_ITEMCODE_AWAVDATAHEAD 0x8104u
#define VKREMOTE_ITEMCODE_AWAVDATABODY 0x8105u
#define VKREMOTE_ITEMCODE_AUTOCONFIG 0x8106u
#define VKREMOTE_ITEMCODE_TMCTDATA 0xE000u
#define VKREMOTE_ITEMCODE_SDCOUNTER 0xE100u
#define VKREMOTE_ITEMCODE_RDCOUNTER 0xE101u
#define VKREMOTE_ITEMCODE_TIMER0 0xE200u
#define VKREMOTE_ITEMCODE_COUNTER0 0xE300u
#define VKREMOTE_ITEMCODE_REGISTER0 0xE400u
#define VKREMOTE_ITEMCODE_DELAYDATA 0xE800u
#define VKREMOTE_ITEMCODE_TRENDDATA 0xE900u
#define VKREMOTE_ITEMCODE_BERTDATA 0xEA00u
#define VKREMOTE_ITEMCODE_FLOWDATA 0xEB00u
#define VKREMOTE_ITEMCODE_POLLDATA 0xEC00u
#define VKREMOTE_ITEMCODE_VRAM 0xF000u
#define VKREMOTE_ITEMCODE_VRAMMODIFY 0xF001u
#define VKREMOTE_ITEMCODE_VRAMCOMPDATA 0xF002u
#define VKREMOTE_ITEMCODE_FILEMODIFY 0xF100u
#define VKREMOTE_ITEMCODE_FILELIST 0xF101u
#define VKREMOTE_ITEMCODE_FILE 0xF102u

/* USB vendor id under which the analyzers and their USB adapters enumerate. The product ids
   of the models are listed with the USB port; only devices of this vendor are ever opened.
   The udev rules in contrib/udev name the same value. */
#define VK_USB_VENDORID 0x2A6Eu

/* One analyzer found on USB, handed to the enumeration callback. */
typedef struct VKREMOTE_ENUMUSBDEVICES_DEVICEINFO {
    size_t cbSize;
    VK_DWORD dwModel;
    const char* pszSerialNumber;
    const char* pszPath;
    const char* pszDescription;
} VKREMOTE_ENUMUSBDEVICES_DEVICEINFO;

/* Returns false to end the enumeration early. */
typedef VK_BOOL (*VKREMOTE_ENUMUSBDEVICES_CALLBACK)(const VKREMOTE_ENUMUSBDEVICES_DEVICEINFO* pInfo, VK_INTPTR param);

/* Layouts of the 64-bit libVKPC2 and of the 32-bit libVKPC, which applications and the library
 * must agree on: VK_LAYOUT_VALUE(32-bit, 64-bit). In the 32-bit one size_t, VK_INTPTR and
 * pointers are 4 bytes and 64-bit members are aligned to 4, so the request's union starts at
 * 12 and is 20 bytes long. */
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#define VK_LAYOUT_VALUE(v32, v64) (v64)
#elif UINTPTR_MAX == 0xFFFFFFFFu
#define VK_LAYOUT_VALUE(v32, v64) (v32)
#endif
#ifdef VK_LAYOUT_VALUE
VK_STATIC_ASSERT(sizeof(VK_INTPTR) == VK_LAYOUT_VALUE(4, 8), "VK_INTPTR is pointer-sized");
VK_STATIC_ASSERT(sizeof(VKREMOTE_PORTOPTION) == VK_LAYOUT_VALUE(2160, 2168), "VKREMOTE_PORTOPTION size");
VK_STATIC_ASSERT(offsetof(VKREMOTE_PORTOPTION, ConnectionMethod) == VK_LAYOUT_VALUE(4, 8), "ConnectionMethod offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_PORTOPTION, ComPortName) == VK_LAYOUT_VALUE(8, 12), "ComPortName offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_PORTOPTION, HostName) == VK_LAYOUT_VALUE(1033, 1037), "HostName offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_PORTOPTION, SerialService) == VK_LAYOUT_VALUE(2058, 2062), "SerialService offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_PORTOPTION, ConfigService) == VK_LAYOUT_VALUE(2090, 2094), "ConfigService offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_PORTOPTION, USBModel) == VK_LAYOUT_VALUE(2124, 2128), "USBModel offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_PORTOPTION, SerialNumber) == VK_LAYOUT_VALUE(2128, 2132), "SerialNumber offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_PORTOPTION, Port) == VK_LAYOUT_VALUE(2144, 2148), "Port offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_PORTOPTION, Baudrate) == VK_LAYOUT_VALUE(2148, 2152), "Baudrate offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_PORTOPTION, Parity) == VK_LAYOUT_VALUE(2152, 2156), "Parity offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_PORTOPTION, XControl) == VK_LAYOUT_VALUE(2156, 2160), "XControl offset");

VK_STATIC_ASSERT(sizeof(VKREMOTE_REMOTEOPTION) == VK_LAYOUT_VALUE(16, 16), "VKREMOTE_REMOTEOPTION size");
VK_STATIC_ASSERT(offsetof(VKREMOTE_REMOTEOPTION, iVramInterval) == VK_LAYOUT_VALUE(12, 12), "iVramInterval offset");

VK_STATIC_ASSERT(sizeof(VKREMOTE_MODELINFO) == VK_LAYOUT_VALUE(848, 856), "VKREMOTE_MODELINFO size");
VK_STATIC_ASSERT(offsetof(VKREMOTE_MODELINFO, dwModel) == VK_LAYOUT_VALUE(4, 8), "dwModel offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_MODELINFO, dwFacility) == VK_LAYOUT_VALUE(16, 20), "dwFacility offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_MODELINFO, szModel) == VK_LAYOUT_VALUE(80, 84), "szModel offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_MODELINFO, szExboard) == VK_LAYOUT_VALUE(336, 340), "szExboard offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_MODELINFO, szVersion) == VK_LAYOUT_VALUE(592, 596), "szVersion offset");

VK_STATIC_ASSERT(sizeof(VKREMOTE_REQUEST) == VK_LAYOUT_VALUE(32, 48), "VKREMOTE_REQUEST size");
VK_STATIC_ASSERT(offsetof(VKREMOTE_REQUEST, vkResult) == VK_LAYOUT_VALUE(4, 4), "vkResult offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_REQUEST, UserParam) == VK_LAYOUT_VALUE(8, 8), "UserParam offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_REQUEST, GetBlock) == VK_LAYOUT_VALUE(12, 16), "union offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_REQUEST, GetBlock.pDestination) == VK_LAYOUT_VALUE(16, 24),
                 "GetBlock.pDestination offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_REQUEST, GetBlock.cbCount) == VK_LAYOUT_VALUE(24, 40), "GetBlock.cbCount offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_REQUEST, SetGetData.pBuffer) == VK_LAYOUT_VALUE(28, 40),
                 "SetGetData.pBuffer offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_REQUEST, DWordValue.dwSet) == VK_LAYOUT_VALUE(24, 28), "DWordValue.dwSet offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_REQUEST, InterfaceValue.Values) == VK_LAYOUT_VALUE(16, 24),
                 "InterfaceValue.Values offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_REQUEST, Gmt.iNanoseconds) == VK_LAYOUT_VALUE(20, 24), "Gmt.iNanoseconds offset");
VK_STATIC_ASSERT(offsetof(VKREMOTE_REQUEST, GetLastError.cbCount) == VK_LAYOUT_VALUE(28, 40),
                 "GetLastError.cbCount offset");

VK_STATIC_ASSERT(sizeof(VKREMOTE_CALLBACK_FUNCTIONS) == VK_LAYOUT_VALUE(17 * 4, 17 * 8), "17 callback slots");
VK_STATIC_ASSERT(offsetof(VKREMOTE_CALLBACK_FUNCTIONS, OnDiagFrameReceived) == VK_LAYOUT_VALUE(16 * 4, 16 * 8),
                 "last callback slot");

VK_STATIC_ASSERT(sizeof(VKREMOTE_ENUMUSBDEVICES_DEVICEINFO) == VK_LAYOUT_VALUE(20, 40), "device info size");
VK_STATIC_ASSERT(offsetof(VKREMOTE_ENUMUSBDEVICES_DEVICEINFO, pszSerialNumber) == VK_LAYOUT_VALUE(8, 16),
                 "pszSerialNumber offset");
#endif

VK_EXTERN_C_BEGIN

/* 0x00010301. Any thread, also inside a callback; waits for nothing. */
VK_EXPORT VK_DWORD VKRemote_GetAPIVersion(void);

/* Once per process before any remote object is opened; VK_RESULT_ALREADYINITIALIZED when
 * already done. From an application thread, not inside a callback. Waits only for a
 * concurrent VKRemote_Initialize or VKRemote_Finalize. */
VK_EXPORT VK_RESULT VKRemote_Initialize(void);
/* Undoes VKRemote_Initialize and closes the communication log; nothing when not initialised.
 * From an application thread after every remote object was closed, never inside a callback:
 * it ends the classes the callback's own thread is still using. Waits, up to 5 seconds, for
 * the ports of objects that were closed from inside a callback to finish closing. */
VK_EXPORT void VKRemote_Finalize(void);

/* Creates a closed remote object holding one reference. Any thread, also inside a callback;
 * waits for nothing. */
VK_EXPORT VK_RESULT VKRemote_Create(VKREMOTE** ppRemote);
/* Both ignore a null handle. The last release destroys the object; close it first. Any
 * thread; inside a callback, only for other objects or for a reference that is not this
 * object's last. Wait only for the object's reference count. */
VK_EXPORT void VKRemote_AddRef(VKREMOTE* pRemote);
VK_EXPORT void VKRemote_Release(VKREMOTE* pRemote);

/* The options, read and written under the object's lock. Any thread, also inside a callback;
 * they wait for that lock, that is for a callback running on another thread to return. */
VK_EXPORT VK_RESULT VKRemote_GetRemoteOption(VKREMOTE* pRemote, VKREMOTE_REMOTEOPTION* pOption);
VK_EXPORT VK_RESULT VKRemote_SetRemoteOption(VKREMOTE* pRemote, const VKREMOTE_REMOTEOPTION* pOption);
/* Reads and writes only as much of the record as its cbSize covers. */
VK_EXPORT VK_RESULT VKRemote_GetPortOption(VKREMOTE* pRemote, VKREMOTE_PORTOPTION* pOption);
/* Checked against the rules of the connection method; used by the next VKRemote_Open. */
VK_EXPORT VK_RESULT VKRemote_SetPortOption(VKREMOTE* pRemote, const VKREMOTE_PORTOPTION* pOption);

/* Takes every non-null slot that lies wholly within cbFunctions; a null table restores the
 * defaults of all 17 slots. Any thread, also inside a callback (the next callback uses the new
 * table); waits for the object's lock. */
VK_EXPORT VK_RESULT VKRemote_AttachCallback(VKREMOTE* pRemote, const VKREMOTE_CALLBACK_FUNCTIONS* pFunctions,
                                            size_t cbFunctions, VK_INTPTR param);

/* Open creates and opens the port, which starts the port thread, and starts the tick thread; it
 * does not connect (that is the CONNECT request, which also looks up a host name). Call it from
 * an application thread; it waits for the object's lock and for the port to be opened. */
VK_EXPORT VK_RESULT VKRemote_Open(VKREMOTE* pRemote);
/* Close ends every running request with VK_RESULT_ABORTED (their OnRequestComplete runs on the
 * calling thread), reports NOCONNECT, and closes the port; it does not send a disconnection.
 * From an application thread it waits for a callback running on the tick or the port thread
 * to return and for the port thread to end; after it has returned, no callback of the object
 * runs. From inside a callback of this object, on any of its threads, it does not wait for
 * the port: that is closed by a thread of its own once the callback has returned, and
 * VKRemote_Finalize waits for it; it waits at most half a second for the tick thread. */
VK_EXPORT VK_RESULT VKRemote_Close(VKREMOTE* pRemote);

/* Request records are reference-counted; the application releases what it created. Any
 * thread, also inside a callback (a record handed to OnRequestComplete stays valid until the
 * callback returns); they wait only for the record's reference count. */
VK_EXPORT VK_RESULT VKRemote_CreateRequest(VKREMOTE* pRemote, VKREMOTE_REQUEST** ppRequest);
VK_EXPORT void VKRemote_AddRefRequest(VKREMOTE_REQUEST* pRequest);
VK_EXPORT void VKRemote_ReleaseRequest(VKREMOTE_REQUEST* pRequest);

/* An accepted request ends with exactly one OnRequestComplete; a refused one stores the
 * failure in vkResult and gets no callback. Any thread, also inside a callback, even the
 * OnRequestComplete of the same record. Waits for the object's lock, never for the analyzer:
 * the frames are queued for the port thread and the end comes later, on the port or tick
 * thread. A DISCONNECT first cancels the block transfers still running; they end with
 * VK_RESULT_CANCELLED before the disconnection is sent. */
VK_EXPORT VK_RESULT VKRemote_Request(VKREMOTE* pRemote, VKREMOTE_REQUEST* pRequest);
/* VK_RESULT_FALSE when the request is not running. Only block transfers react; they end later
 * with VK_RESULT_CANCELLED. Any thread, also inside a callback; waits for the object's lock. */
VK_EXPORT VK_RESULT VKRemote_Cancel(VKREMOTE* pRemote, VKREMOTE_REQUEST* pRequest);

/* Copies the screen image under the object's lock; the rest of the buffer, or all of it when
 * not connected, is zeroed. Any thread, also inside a callback (OnScreenUpdated is the moment
 * a new image is complete); waits for the object's lock. */
VK_EXPORT VK_RESULT VKRemote_GetVram(VKREMOTE* pRemote, void* pBuffer, size_t cbBuffer);
/* Link speed in kbit/s; stores 115 first. Any thread, also inside a callback; waits for the
 * object's lock. */
VK_EXPORT VK_RESULT VKRemote_GetRemoteSpeed(VKREMOTE* pRemote, int* piSpeed);
/* -1, 0 or 10 to 10000 timer units. Any thread, also inside a callback; waits for the object's
 * lock. */
VK_EXPORT VK_RESULT VKRemote_SetVramInterval(VKREMOTE* pRemote, int iInterval);

/* Calls pfnCallback for each attached analyzer whose model matches dwModel (a model id, a model
   group id, or 0xFFFFFFFF for any) until it returns false. pszPath is the device node; the
   texts are valid only during the call. pfnCallback runs on the calling thread. Any thread,
   also inside a callback; no remote object's lock is taken. */
VK_EXPORT VK_RESULT VKRemote_EnumUSBDevices(VK_DWORD dwModel, VKREMOTE_ENUMUSBDEVICES_CALLBACK pfnCallback,
                                            VK_INTPTR param);

/* The communication log, process-wide and off until opened: every remote object then writes its
 * steps and the bytes it sends and receives to the file, until VKRemote_Finalize closes it. A
 * file that cannot be created leaves the log off. Call before any remote object exists. */
VK_EXPORT void RemoteLog_Open(const char* pszPath);
/* One line of the application's own into the open log; nothing when it is off. */
VK_EXPORT void RemoteLog_PrintfRaw(const char* pszFormat, ...);

VK_EXTERN_C_END

#endif /* VK_REMOTE_H */
