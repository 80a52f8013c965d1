"""The remote API as Python objects: a remote object per analyzer, requests that block until
their completion callback has run, and context managers that close what they opened."""
import contextlib
import ctypes
import datetime
import threading
import time
from ctypes import POINTER, byref, c_int, c_size_t, c_void_p

from . import records as R
from ._library import library
from .results import ALREADYINITIALIZED, FAILED, INVALIDDATA, TIMEOUT, VKError, check, failed

_prototypes_set = False


def _api():
    global _prototypes_set
    lib = library()
    if not _prototypes_set:
        P = POINTER
        for name, res, args in [
            ("VKRemote_GetAPIVersion", R.VK_DWORD, []),
            ("VKRemote_Initialize", R.VK_RESULT, []),
            ("VKRemote_Create", R.VK_RESULT, [P(c_void_p)]),
            ("VKRemote_Release", None, [c_void_p]),
            ("VKRemote_SetPortOption", R.VK_RESULT, [c_void_p, P(R.PortOption)]),
            ("VKRemote_GetPortOption", R.VK_RESULT, [c_void_p, P(R.PortOption)]),
            ("VKRemote_SetRemoteOption", R.VK_RESULT, [c_void_p, P(R.RemoteOption)]),
            ("VKRemote_AttachCallback", R.VK_RESULT, [c_void_p, P(R.CallbackFunctions), c_size_t, R.VK_INTPTR]),
            ("VKRemote_Open", R.VK_RESULT, [c_void_p]),
            ("VKRemote_Close", R.VK_RESULT, [c_void_p]),
            ("VKRemote_CreateRequest", R.VK_RESULT, [c_void_p, P(R.P_REQUEST)]),
            ("VKRemote_ReleaseRequest", None, [R.P_REQUEST]),
            ("VKRemote_Request", R.VK_RESULT, [c_void_p, R.P_REQUEST]),
            ("VKRemote_Cancel", R.VK_RESULT, [c_void_p, R.P_REQUEST]),
            ("VKRemote_GetVram", R.VK_RESULT, [c_void_p, c_void_p, c_size_t]),
            ("VKRemote_GetRemoteSpeed", R.VK_RESULT, [c_void_p, P(c_int)]),
            ("VKRemote_SetVramInterval", R.VK_RESULT, [c_void_p, c_int]),
            ("VKRemote_EnumUSBDevices", R.VK_RESULT, [R.VK_DWORD, R.ENUM_USB_CALLBACK, R.VK_INTPTR]),
        ]:
            f = getattr(lib, name)
            f.restype = res
            f.argtypes = args
        _prototypes_set = True
        # Loading the library starts its simple API, which initialises the remote API already.
        r = lib.VKRemote_Initialize()
        if r != ALREADYINITIALIZED:
            check(r, "VKRemote_Initialize")
    return lib


def api_version():
    return _api().VKRemote_GetAPIVersion()


def enum_usb_devices(model=0xFFFFFFFF):
    """The analyzers attached by USB: a list of (serial number, model id, path, description)."""
    found = []

    def collect(info, _param):
        i = info.contents
        text = lambda b: b.decode("latin-1") if b else ""
        found.append((text(i.pszSerialNumber), i.dwModel, text(i.pszPath), text(i.pszDescription)))
        return True

    check(_api().VKRemote_EnumUSBDevices(model, R.ENUM_USB_CALLBACK(collect), 0), "VKRemote_EnumUSBDevices")
    return found


class Remote:
    """One remote object. `with Remote(port) as r:` opens it and closes and releases it at the
    end; `with r.connection():` connects and disconnects. Each request method blocks until the
    request completes and raises VKError when it fails. The hooks on_state, on_key and
    on_mon_data, when set, are called on the library's threads and must return quickly."""

    #: A request with no answer and no progress for this long ends with VK_RESULT_TIMEOUT.
    idle_timeout = 15.0

    def __init__(self, port):
        self._lib = _api()
        self._handle = c_void_p()
        self._request = R.P_REQUEST()
        self._open = False
        self._cond = threading.Condition()
        self._done = False
        self._activity = 0.0
        self._progress = (0, 0)
        self._sink = None
        self.model = None
        self.system_state = None
        self.on_state = self.on_key = self.on_mon_data = None
        check(self._lib.VKRemote_Create(byref(self._handle)), "VKRemote_Create")
        try:
            check(self._lib.VKRemote_SetPortOption(self._handle, byref(port)), "VKRemote_SetPortOption")
            self._attach()
            check(self._lib.VKRemote_CreateRequest(self._handle, byref(self._request)), "VKRemote_CreateRequest")
            check(self._lib.VKRemote_Open(self._handle), "VKRemote_Open")
            self._open = True
        except BaseException:
            self.close()
            raise

    def _attach(self):
        # The ctypes callback objects must live as long as the remote object may call them.
        self._callbacks = R.CallbackFunctions()
        cb = self._callbacks
        cb.OnRequestComplete = R.ON_REQUEST_COMPLETE(self._on_complete)
        cb.OnProgressChanged = R.ON_PROGRESS_CHANGED(self._on_progress)
        cb.OnModelChanged = R.ON_MODEL_CHANGED(self._on_model)
        cb.OnAnalyzerStateChanged = R.ON_ANALYZER_STATE_CHANGED(self._on_state)
        cb.OnKeyin = R.ON_KEYIN(self._on_key)
        cb.OnMonDataReceived = R.ON_MON_DATA_RECEIVED(self._on_mon_data)
        cb.OnGetBlock = R.ON_GET_BLOCK(self._on_get_block)
        check(self._lib.VKRemote_AttachCallback(self._handle, byref(cb), ctypes.sizeof(cb), 0),
              "VKRemote_AttachCallback")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Closes the remote object (without a disconnection) and releases it."""
        if self._open:
            self._lib.VKRemote_Close(self._handle)
            self._open = False
        if self._request:
            self._lib.VKRemote_ReleaseRequest(self._request)
            self._request = R.P_REQUEST()
        if self._handle:
            self._lib.VKRemote_Release(self._handle)
            self._handle = c_void_p()

    # Callbacks: remote stack threads, with the remote object's lock held.
    def _on_complete(self, _param, request):
        with self._cond:
            self._done = True
            self._cond.notify_all()

    def _on_progress(self, _param, request, current, total):
        with self._cond:
            if ctypes.addressof(request.contents) == ctypes.addressof(self._request.contents):
                self._progress = (current, total or self._progress[1])
                self._activity = time.monotonic()

    def _on_model(self, _param, info):
        m = R.ModelInfo()
        ctypes.memmove(byref(m), info, ctypes.sizeof(m))
        self.model = m

    def _on_state(self, _param, state):
        self.system_state = state
        if self.on_state:
            self.on_state(state)

    def _on_key(self, _param, key):
        if self.on_key:
            self.on_key(key)

    def _on_mon_data(self, _param, number, data, size):
        if self.on_mon_data:
            self.on_mon_data(number, ctypes.string_at(data, size))

    def _on_get_block(self, _param, request, position, data, size):
        with self._cond:
            if self._sink is None:
                return FAILED
            self._sink += ctypes.string_at(data, size[0])
            self._activity = time.monotonic()
        return 0

    def request(self, code, progress=None):
        """Submits the remote object's request record with nCode = code (fill its union member
        first) and waits for its completion. progress(current, total) is called on this thread."""
        with self._cond:
            self._done = False
            self._progress = (0, 0)
            self._activity = time.monotonic()
        self._request.contents.nCode = code
        check(self._lib.VKRemote_Request(self._handle, self._request), "VKRemote_Request")
        with self._cond:
            while not self._done:
                self._cond.wait(0.1)
                if progress and not self._done:
                    progress(*self._progress)
                if not self._done and time.monotonic() - self._activity > self.idle_timeout:
                    self._cond.release()
                    try:
                        self._lib.VKRemote_Cancel(self._handle, self._request)
                    finally:
                        self._cond.acquire()
                    self._cond.wait_for(lambda: self._done, 2.0)
                    if not self._done:
                        raise VKError(TIMEOUT, "request %d" % code)
        result = self._request.contents.vkResult
        if progress and not failed(result):
            progress(*self._progress)
        return check(result, "request %d" % code)

    @property
    def record(self):
        """The request record the methods below fill and submit."""
        return self._request.contents

    @contextlib.contextmanager
    def connection(self):
        """Connects (the model is identified then) and disconnects at the end."""
        self.connect()
        try:
            yield self
        finally:
            self.disconnect()

    def connect(self):
        self.request(R.REQUEST_CONNECT)

    def disconnect(self):
        self.request(R.REQUEST_DISCONNECT)

    def key(self, code):
        self.record.Key.dwCode = code
        self.request(R.REQUEST_KEY)

    def measure(self, run):
        """Starts (True) or stops the measurement; returns the run state the analyzer reports."""
        self.record.Measure.fRun = bool(run)
        self.request(R.REQUEST_MEASURE)
        return self.record.Measure.iRunState

    def get_dword(self, item):
        ctypes.memset(byref(self.record.DWordValue), 0, ctypes.sizeof(self.record.DWordValue))
        self.record.DWordValue.dwItem = item
        self.request(R.REQUEST_GETDWORD)
        if not self.record.DWordValue.fValid:
            raise VKError(INVALIDDATA, "item 0x%04X" % item)
        return self.record.DWordValue.dwGet

    def get_state(self):
        """The analyzer's system state word, asked for."""
        return self.get_dword(R.ITEMCODE_SYSTEMSTATE)

    def get_datetime(self):
        self.request(R.REQUEST_GETDATETIME)
        t = self.record.DateTime.stTime
        return datetime.datetime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                                 t.wMilliseconds * 1000)

    def set_datetime(self, when):
        t = self.record.DateTime.stTime
        t.wYear, t.wMonth, t.wDay = when.year, when.month, when.day
        t.wDayOfWeek = (when.weekday() + 1) % 7  # Sunday is 0
        t.wHour, t.wMinute, t.wSecond = when.hour, when.minute, when.second
        t.wMilliseconds = when.microsecond // 1000
        self.request(R.REQUEST_SETDATETIME)

    def get_block(self, item, limit=256 << 20, progress=None):
        """The block of an item as bytes (through OnGetBlock, so no size need be known)."""
        ctypes.memset(byref(self.record.GetBlock), 0, ctypes.sizeof(self.record.GetBlock))
        self.record.GetBlock.dwItem = item
        self.record.GetBlock.cbSize = limit
        with self._cond:
            self._sink = bytearray()
        try:
            self.request(R.REQUEST_GETBLOCK, progress)
            with self._cond:
                return bytes(self._sink)
        finally:
            with self._cond:
                self._sink = None

    def set_block(self, item, data, progress=None):
        buf = ctypes.create_string_buffer(bytes(data), len(data))
        ctypes.memset(byref(self.record.SetBlock), 0, ctypes.sizeof(self.record.SetBlock))
        self.record.SetBlock.dwItem = item
        self.record.SetBlock.pSource = ctypes.cast(buf, c_void_p)
        self.record.SetBlock.cbSize = len(data)
        self.request(R.REQUEST_SETBLOCK, progress)

    def remote_speed(self):
        speed = c_int()
        check(self._lib.VKRemote_GetRemoteSpeed(self._handle, byref(speed)), "VKRemote_GetRemoteSpeed")
        return speed.value

    def screen(self, timeout=5.0):
        """The analyzer's screen as BMP file bytes, from the remote object's screen copy."""
        copy = ctypes.create_string_buffer(1152056)
        check(self._lib.VKRemote_SetVramInterval(self._handle, 200), "VKRemote_SetVramInterval")
        try:
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                check(self._lib.VKRemote_GetVram(self._handle, copy, len(copy)), "VKRemote_GetVram")
                raw = copy.raw
                if raw[2:4] == b"BM":
                    size = int.from_bytes(raw[4:8], "little")
                    if 54 <= size <= len(raw) - 2:
                        return raw[2:2 + size]
                time.sleep(0.05)
            raise VKError(TIMEOUT, "no screen image arrived")
        finally:
            self._lib.VKRemote_SetVramInterval(self._handle, -1)


@contextlib.contextmanager
def connect(port):
    """`with vkpc.connect(PortOption.tcp(host, port)) as r:` an open, connected remote object."""
    with Remote(port) as r:
        with r.connection():
            yield r
