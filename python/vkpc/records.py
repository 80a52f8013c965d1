"""The remote API's records and constants, laid out as the C header lays them out."""
import ctypes
from ctypes import (CFUNCTYPE, POINTER, Structure, Union, c_bool, c_char, c_int, c_int32, c_size_t, c_ssize_t,
                    c_uint16, c_uint32, c_uint64, c_void_p, c_char_p)

VK_INTPTR = c_ssize_t
VK_RESULT = c_int32
VK_DWORD = c_uint32
VK_BOOL = c_bool

MAX_COMPORTNAME = 1025
MAX_HOSTNAME = 1025
MAX_SERVICENAME = 32
MAX_SERIALNUMBER = 16

NOPARITY, ODDPARITY, EVENPARITY = 0, 1, 2

CONNECTIONMETHOD_SERIAL = 0
CONNECTIONMETHOD_TCP = 1
CONNECTIONMETHOD_XPORT = 2
CONNECTIONMETHOD_OMBRA1 = 3
CONNECTIONMETHOD_OMBRA2 = 4
CONNECTIONMETHOD_DRAVAP = 5
CONNECTIONMETHOD_DRAVAL = 6
CONNECTIONMETHOD_SELVA = 7
CONNECTIONMETHOD_TORRAX = 8
CONNECTIONMETHOD_USB = 9

REQUEST_NOOPERATION = 0
REQUEST_CONNECT = 1
REQUEST_DISCONNECT = 2
REQUEST_KEY = 3
REQUEST_MEASURE = 4
REQUEST_GETBLOCK = 5
REQUEST_SETBLOCK = 6
REQUEST_GETDATETIME = 7
REQUEST_SETDATETIME = 8
REQUEST_GETDWORD = 9
REQUEST_SETDWORD = 10

CONNECTIONSTATE_NOCONNECT = 0
CONNECTIONSTATE_CONNECTED = 1

ITEMCODE_SYSTEMSTATE = 0x0201
ITEMCODE_SETUPBLOCK = 0x2000
ITEMCODE_TABLEBLOCK = 0x6000
ITEMCODE_PROGRAMBLOCK = 0x7000
ITEMCODE_MONDATAHEAD = 0x8100
ITEMCODE_MONDATABODY = 0x8101

SYSTEMSTATE_RUN = 0x00000100

KEYCODE_ENTER = 0x14
KEYCODE_MENU = 0x17
KEYCODE_RUN = 0x21
KEYCODE_STOP = 0x22
KEYCODE_ESC = 0x24


class SystemTime(Structure):
    """VK_SYSTEMTIME (and the simple API's VK_SYSTIME, which has the same layout)."""
    _fields_ = [("wYear", c_uint16), ("wMonth", c_uint16), ("wDayOfWeek", c_uint16), ("wDay", c_uint16),
                ("wHour", c_uint16), ("wMinute", c_uint16), ("wSecond", c_uint16), ("wMilliseconds", c_uint16)]


class PortOption(Structure):
    """VKREMOTE_PORTOPTION. The class methods fill one for each way of reaching an analyzer."""
    _fields_ = [("cbSize", c_size_t), ("ConnectionMethod", c_int), ("ComPortName", c_char * MAX_COMPORTNAME),
                ("HostName", c_char * MAX_HOSTNAME), ("SerialService", c_char * MAX_SERVICENAME),
                ("ConfigService", c_char * MAX_SERVICENAME), ("USBModel", VK_DWORD),
                ("SerialNumber", c_char * MAX_SERIALNUMBER), ("Port", c_int), ("Baudrate", c_int),
                ("Parity", c_int), ("XControl", VK_BOOL)]

    @classmethod
    def _new(cls, method):
        p = cls()
        p.cbSize = ctypes.sizeof(cls)
        p.ConnectionMethod = method
        p.USBModel = 0xFFFFFFFF
        p.Baudrate = 115200
        p.Parity = NOPARITY
        return p

    @classmethod
    def tcp(cls, host, port=10101):
        p = cls._new(CONNECTIONMETHOD_TCP)
        p.HostName = host.encode()
        p.SerialService = str(port).encode()
        return p

    @classmethod
    def serial(cls, device, baudrate=115200, parity=NOPARITY, xonxoff=False):
        p = cls._new(CONNECTIONMETHOD_SERIAL)
        p.ComPortName = device.encode()
        p.Baudrate = baudrate
        p.Parity = parity
        p.XControl = xonxoff
        return p

    @classmethod
    def usb(cls, serial_number=""):
        if len(serial_number) >= MAX_SERIALNUMBER:
            raise ValueError("a USB serial number has at most 15 characters")
        p = cls._new(CONNECTIONMETHOD_USB)
        p.SerialNumber = serial_number.encode()
        return p

    @classmethod
    def xport(cls, host, baudrate=115200, parity=NOPARITY):
        p = cls._new(CONNECTIONMETHOD_XPORT)
        p.HostName = host.encode()
        p.Baudrate = baudrate
        p.Parity = parity
        return p

    @classmethod
    def ombra(cls, host, port=None, channel=0, baudrate=115200, parity=NOPARITY):
        p = cls._new(CONNECTIONMETHOD_OMBRA1)
        p.HostName = host.encode()
        p.SerialService = b"" if port is None else str(port).encode()
        p.Port = channel
        p.Baudrate = baudrate
        p.Parity = parity
        return p


class RemoteOption(Structure):
    _fields_ = [("dwValid", VK_DWORD), ("dwFlags", VK_DWORD), ("iSenseInterval", c_int), ("iVramInterval", c_int)]


class ModelInfo(Structure):
    _fields_ = [("cbSize", c_size_t), ("dwModel", VK_DWORD), ("dwExboard", VK_DWORD), ("dwVersion", VK_DWORD),
                ("dwFacility", VK_DWORD * 16), ("szModel", c_char * 256), ("szExboard", c_char * 256),
                ("szVersion", c_char * 256)]

    @property
    def model(self):
        return self.szModel.decode("latin-1")

    @property
    def exboard(self):
        return self.szExboard.decode("latin-1")

    @property
    def version(self):
        return self.szVersion.decode("latin-1")


class _Key(Structure):
    _fields_ = [("dwCode", VK_DWORD)]


class _Measure(Structure):
    _fields_ = [("fRun", VK_BOOL), ("iRunState", c_int)]


class _GetBlock(Structure):
    _fields_ = [("dwItem", VK_DWORD), ("pDestination", c_void_p), ("cbSize", c_size_t), ("cbCount", c_size_t)]


class _SetBlock(Structure):
    _fields_ = [("dwItem", VK_DWORD), ("pSource", c_void_p), ("cbSize", c_size_t), ("cbCount", c_size_t)]


class _DateTime(Structure):
    _fields_ = [("stTime", SystemTime)]


class _DWordValue(Structure):
    _fields_ = [("dwItem", VK_DWORD), ("fValid", VK_BOOL), ("dwGet", VK_DWORD), ("dwSet", VK_DWORD)]


class _InterfaceValue(Structure):
    _fields_ = [("cbSize", c_size_t), ("Values", c_char * 16)]


class _KeyEx(Structure):
    _fields_ = [("dwCode", VK_DWORD), ("fKeyOn", VK_BOOL)]


class _DebugData(Structure):
    _fields_ = [("dwType", VK_DWORD), ("cbSize", c_size_t), ("pData", c_void_p)]


class _DebugString(Structure):
    _fields_ = [("pText", c_char_p)]


class _SetGetData(Structure):
    _fields_ = [("dwItem", VK_DWORD), ("fValid", VK_BOOL), ("cbBufferSize", c_size_t), ("cbDataSize", c_size_t),
                ("pBuffer", c_void_p)]


class _Reboot(Structure):
    _fields_ = [("pArg", c_char_p)]


class _GetLastResult(Structure):
    _fields_ = [("fValid", VK_BOOL), ("iResult", c_int32), ("dwOption", VK_DWORD)]


class _Touch(Structure):
    _fields_ = [("iNotify", c_int), ("iId", c_int), ("iPosX", c_int), ("iPosY", c_int)]


class _FullKey(Structure):
    _fields_ = [("dwCode", VK_DWORD)]


class _Gmt(Structure):
    _fields_ = [("qwSeconds", c_uint64), ("iNanoseconds", c_int32)]


class _GetLastError(Structure):
    _fields_ = [("fValid", VK_BOOL), ("dwError", VK_DWORD), ("pOption", c_void_p), ("cbSize", c_size_t),
                ("cbCount", c_size_t)]


class _RequestUnion(Union):
    _fields_ = [("Key", _Key), ("Measure", _Measure), ("GetBlock", _GetBlock), ("SetBlock", _SetBlock),
                ("DateTime", _DateTime), ("DWordValue", _DWordValue), ("InterfaceValue", _InterfaceValue),
                ("KeyEx", _KeyEx), ("DebugData", _DebugData), ("DebugString", _DebugString),
                ("SetGetData", _SetGetData), ("Reboot", _Reboot), ("GetLastResult", _GetLastResult),
                ("Touch", _Touch), ("FullKey", _FullKey), ("Gmt", _Gmt), ("GetLastError", _GetLastError)]


class Request(Structure):
    """VKREMOTE_REQUEST; the union's members are reached directly (request.GetBlock.dwItem)."""
    _anonymous_ = ("u",)
    _fields_ = [("nCode", c_int), ("vkResult", VK_RESULT), ("UserParam", VK_INTPTR), ("u", _RequestUnion)]


class EnumUsbDeviceInfo(Structure):
    _fields_ = [("cbSize", c_size_t), ("dwModel", VK_DWORD), ("pszSerialNumber", c_char_p), ("pszPath", c_char_p),
                ("pszDescription", c_char_p)]


P_REQUEST = POINTER(Request)
ON_REQUEST_COMPLETE = CFUNCTYPE(None, VK_INTPTR, P_REQUEST)
ON_PROGRESS_CHANGED = CFUNCTYPE(None, VK_INTPTR, P_REQUEST, VK_DWORD, VK_DWORD)
ON_CONNECTION_STATE_CHANGED = CFUNCTYPE(None, VK_INTPTR, c_int)
ON_CONNECTION_ABORTED = CFUNCTYPE(None, VK_INTPTR, VK_RESULT)
ON_CHECK_MODEL = CFUNCTYPE(VK_BOOL, VK_INTPTR, POINTER(ModelInfo))
ON_MODEL_CHANGED = CFUNCTYPE(None, VK_INTPTR, POINTER(ModelInfo))
ON_ANALYZER_STATE_CHANGED = CFUNCTYPE(None, VK_INTPTR, VK_DWORD)
ON_KEYIN = CFUNCTYPE(None, VK_INTPTR, VK_DWORD)
ON_SCREEN_UPDATED = CFUNCTYPE(None, VK_INTPTR)
ON_MON_HEADER_RECEIVED = CFUNCTYPE(None, VK_INTPTR, c_size_t, c_void_p, c_size_t)
ON_MON_DATA_RECEIVED = CFUNCTYPE(None, VK_INTPTR, c_uint16, c_void_p, c_size_t)
ON_MON_TIME_RECEIVED = CFUNCTYPE(None, VK_INTPTR, c_void_p, c_size_t)
ON_GET_BLOCK = CFUNCTYPE(VK_RESULT, VK_INTPTR, P_REQUEST, c_size_t, c_void_p, POINTER(c_size_t))
ON_SET_BLOCK = CFUNCTYPE(VK_RESULT, VK_INTPTR, P_REQUEST, c_size_t, c_void_p, POINTER(c_size_t))
ON_FRAME_RECEIVED = CFUNCTYPE(VK_BOOL, VK_INTPTR, c_void_p, c_size_t)
ON_INT_FRAME_RECEIVED = CFUNCTYPE(VK_BOOL, VK_INTPTR, VK_DWORD, c_void_p, c_size_t)
ENUM_USB_CALLBACK = CFUNCTYPE(VK_BOOL, POINTER(EnumUsbDeviceInfo), VK_INTPTR)


class CallbackFunctions(Structure):
    """VKREMOTE_CALLBACK_FUNCTIONS: the 17 slots in their order; a null slot keeps the default."""
    _fields_ = [("OnRequestComplete", ON_REQUEST_COMPLETE), ("OnProgressChanged", ON_PROGRESS_CHANGED),
                ("OnConnectionStateChanged", ON_CONNECTION_STATE_CHANGED),
                ("OnConnectionAborted", ON_CONNECTION_ABORTED), ("OnCheckModel", ON_CHECK_MODEL),
                ("OnModelChanged", ON_MODEL_CHANGED), ("OnAnalyzerStateChanged", ON_ANALYZER_STATE_CHANGED),
                ("OnKeyin", ON_KEYIN), ("OnScreenUpdated", ON_SCREEN_UPDATED),
                ("OnMonHeaderReceived", ON_MON_HEADER_RECEIVED), ("OnMonDataReceived", ON_MON_DATA_RECEIVED),
                ("OnMonTimeReceived", ON_MON_TIME_RECEIVED), ("OnGetBlock", ON_GET_BLOCK),
                ("OnSetBlock", ON_SET_BLOCK), ("OnIntFrameReceived", ON_INT_FRAME_RECEIVED),
                ("OnDebugFrameReceived", ON_FRAME_RECEIVED), ("OnDiagFrameReceived", ON_FRAME_RECEIVED)]
