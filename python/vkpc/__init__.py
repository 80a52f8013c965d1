"""Python binding of libVKPC2 (pure ctypes): the remote API with blocking requests and context
managers (vkpc.Remote, vkpc.connect), result codes as VKError, and the simple API (vkpc.simple).

    import vkpc
    with vkpc.connect(vkpc.PortOption.tcp("127.0.0.1", 10001)) as analyzer:
        print(analyzer.model.model)

The library is taken from VKPC2_LIBRARY when set, else from the prefix the package is installed
in, else from the system's library path."""
from . import records, results, simple
from .records import ModelInfo, PortOption, Request
from .remote import Remote, api_version, connect, enum_usb_devices
from .results import VKError

__all__ = ["records", "results", "simple", "ModelInfo", "PortOption", "Request", "Remote", "api_version",
           "connect", "enum_usb_devices", "VKError"]
