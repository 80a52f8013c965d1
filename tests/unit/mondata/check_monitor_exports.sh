#!/bin/sh
# Checks the dynamic symbol table for the function-mode and monitor data functions: plain C
# names for most, C++ names for the four that are overloadable, and no converter internals.
# Usage: check_monitor_exports.sh path/to/libVKPC2.so
set -u
lib=$1
symbols=$(nm -D --defined-only "$lib" | awk '{print $NF}') || { echo "nm failed on $lib"; exit 1; }
status=0
for name in VKStartOnlineCallBack VKStartManualCallBack VKStartBufferCallBack VKStartProgramCallBack \
    VKStartProgramCallBack2 VKStartFlowSendCharCallBack VKStartFlowSendLineCallBack VKStartFlowRecvCharCallBack \
    VKStartFlowRecvLineCallBack VKStartEchoBufferCallBack VKStartEchoCharCallBack VKStartEchoLoopbackCallBack \
    VKStartBertContinue VKStartBertRbit VKStartBertRuntime VKStartBertRepeat VKReStartCallBack \
    VKGetBertDataCount VKGetBertData; do
    if ! printf '%s\n' "$symbols" | grep -qx "$name"; then
        echo "not exported under its plain name: $name"
        status=1
    fi
done
demangled=$(printf '%s\n' "$symbols" | grep '^_Z' | c++filt)
for want in 'VKStartDelayCallBack(void (*)(void*, int), int, _VK_LMWORD, _VK_LMWORD)' \
    'VKStartTrendCallBack(void (*)(void*, int), int, char, char)' \
    'VKRawDataConvert(void*, int, void*, int, int)' \
    'VKGetMon2(unsigned char*, unsigned int*, unsigned char**, unsigned int*)'; do
    if ! printf '%s\n' "$demangled" | grep -qxF "$want"; then
        echo "not exported under its C++ name: $want"
        status=1
    fi
done
leaked=$(printf '%s\n' "$demangled" | grep -E '^(VKMONDATA|VKCAPTURE)::|^(CallBack|CallBackProgress)\(')
if [ -n "$leaked" ]; then
    echo "internal symbols exported:"
    printf '%s\n' "$leaked"
    status=1
fi
[ $status -eq 0 ] && echo "monitor exports of $lib are as expected"
exit $status
