#!/bin/sh
# Checks the dynamic symbol table of the shared library: the remote-stack classes and the
# remote API are exported under plain C names, and nothing internal is exported.
# Usage: check_exports.sh path/to/libVKPC2.so
set -u
lib=$1
symbols=$(nm -D --defined-only "$lib" | awk '{print $NF}') || { echo "nm failed on $lib"; exit 1; }
status=0
required=""

for cls in RemoteFrame RemoteRequest RemoteCommand RemoteIo RemoteControl; do
    for op in ClassInitialize ClassFinalize Create Initialize AddRef Release Finalize; do
        required="$required ${cls}_$op"
    done
done
for cls in RemotePortSerial RemotePortUsb RemotePortTcp RemotePortXPort RemotePortDraval RemotePortOmbra1; do
    for op in ClassInitialize ClassFinalize Create Initialize CheckPortOption; do
        required="$required ${cls}_$op"
    done
done
required="$required RemoteFrame_GetObjectCount RemoteControl_GetIoObject RemoteIo_Close RemoteIo_CheckPortOption
    RemotePort_ClassInitialize RemotePort_ClassFinalize RemotePort_Create RemotePort_Initialize RemotePort_AddRef
    RemotePort_Release RemotePort_Finalize RemotePort_CheckPortOption RemotePort_PostRequest RemotePort_Interval
    RemotePort_Open RemotePort_Close RemotePort_Connect RemotePort_Disconnect RemotePort_SendFrame RemotePort_SendData
    VKRemote_GetAPIVersion VKRemote_Initialize VKRemote_Finalize VKRemote_Create VKRemote_AddRef VKRemote_Release
    VKRemote_GetRemoteOption VKRemote_SetRemoteOption VKRemote_GetPortOption VKRemote_SetPortOption
    VKRemote_AttachCallback VKRemote_Open VKRemote_Close VKRemote_CreateRequest VKRemote_AddRefRequest
    VKRemote_ReleaseRequest VKRemote_Request VKRemote_Cancel VKRemote_GetVram VKRemote_GetRemoteSpeed
    VKRemote_SetVramInterval RemoteControl_Open RemoteControl_Close RemoteControl_Request RemoteControl_Cancel
    RemoteControl_GenerateFrameId RemoteControl_RequestComplete RemoteControl_NotifyAllCommandEnd
    RemoteControl_OnReset RemoteControl_OnStateChanged RemoteControl_OnTimeout RemoteControl_OnNoSense
    RemoteControl_OnDeviceRemoved RemoteControl_OnConnected RemoteControl_OnDisconnected
    RemoteControl_OnFrameReceived RemoteControl_OnFrameSent"

for name in $required; do
    if ! printf '%s\n' "$symbols" | grep -qx "$name"; then
        echo "not exported under its plain name: $name"
        status=1
    fi
done

# Slot implementations and helpers end in an underscore; seams and the allocator are internal.
leaked=$(printf '%s\n' "$symbols" | grep -E '^(Remote|VKRemote).*_$|RemoteClassSeam|VKAlloc|VKFree')
if [ -n "$leaked" ]; then
    echo "internal symbols exported:"
    printf '%s\n' "$leaked"
    status=1
fi

# No remote-stack function may be exported with a C++ (mangled) name.
mangled=$(printf '%s\n' "$symbols" | grep '^_Z' | c++filt | grep -E '^(Remote[A-Za-z0-9]*_|VKRemote_|RemoteClassSeam|VKAlloc|VKFree)')
if [ -n "$mangled" ]; then
    echo "exported with mangled names:"
    printf '%s\n' "$mangled"
    status=1
fi

[ $status -eq 0 ] && echo "exports of $lib are as expected"
exit $status
