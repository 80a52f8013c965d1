/*
 * Reading and repair rules shared by the three LAN-board setup layouts (NEMORA, XB7G, XB7E).
 *
 * The layouts declare records of the same names and fields in their own namespaces and differ
 * in sizes, some fields and value ranges. The templates here take the namespace's record type
 * and the few values that differ, so every rule is written once; each namespace keeps thin
 * definitions of its named functions that call them. Container readers call the namespace's
 * record functions unqualified, so argument-dependent lookup picks the right layout.
 */
#ifndef VK_SETUP_LANBOARD_RULES_H
#define VK_SETUP_LANBOARD_RULES_H

#include <cstring>
#include <type_traits>
#include <utility>

#include "VKSetupSection.h"
#include "VKSetupmTalorenConfig.h"
#include "VKSetupmTalorenSections.h"

namespace LANBOARD {

using VKSETUP::Force;
using VKSETUP::ResetAbove;
using VKSETUP::ResetUnless;
using Children = VKSETUP::ChildReader;

inline signed char Signed(char c) { return static_cast<signed char>(c); }

/* Tests the size field of the record at p; on success *pStored is its stored size. */
inline IRESULT OpenRecord(const BYTE* p, DWORD avail, DWORD* pStored) { return VKSETUP::StoredSize(p, avail, pStored); }

/* Leaf read of the whole record. */
template <class R>
inline IRESULT ReadLeaf(R* pRecord, const BYTE* p, DWORD avail)
{
    return VKSETUP::ReadLeaf(pRecord, p, avail);
}

/*
 * Leaf read that copies at most maxCopy bytes after the size field, for records whose later
 * bytes are read by rules of their own. *pCopied receives the count copied.
 */
template <class R>
inline IRESULT ReadLeaf(R* pRecord, const BYTE* p, DWORD avail, DWORD maxCopy, DWORD* pCopied)
{
    DWORD stored = 0;
    IRESULT result = VKSETUP::StoredSize(p, avail, &stored);
    if (IRESULT_FAILED(result))
        return result;
    DWORD limit = static_cast<DWORD>(sizeof(R)) - 4;
    if (limit > maxCopy)
        limit = maxCopy;
    result = VKSETUP::ReadLeafBytes(pRecord, limit + 4, p, avail);
    if (IRESULT_FAILED(result))
        return result;
    *pCopied = stored - 4 < limit ? stored - 4 : limit;
    return IRESULT_NOERROR;
}

/* A leaf record: copy, then the record's check (its result is not needed by the reader). */
template <class R, class Check>
inline IRESULT ReadCheckedLeaf(R* pRecord, const BYTE* p, DWORD avail, Check check)
{
    const IRESULT result = ReadLeaf(pRecord, p, avail);
    if (IRESULT_FAILED(result))
        return result;
    check(pRecord);
    return IRESULT_NOERROR;
}

/* Records that hold nothing but their size: the size is tested, nothing is copied. */
template <class R>
inline IRESULT ReadSizeOnly(R* pRecord, const BYTE* p, DWORD avail)
{
    DWORD stored = 0;
    const IRESULT result = OpenRecord(p, avail, &stored);
    if (IRESULT_FAILED(result))
        return result;
    pRecord->dwSize = sizeof(R);
    return IRESULT_NOERROR;
}

template <class R>
inline void InitializeSizeOnly(R* pRecord)
{
    VKSETUP::InitializeRecord(pRecord);
}

/* Values that differ between the layouts in the shared address records. */
struct FilterRules {
    char tcpDestinationDefault;
    char tcpSourceDefault;
    char udpDestinationDefault;
    char udpSourceDefault;
    signed char udpPortMax;
    signed char l2TypeMax;
};

template <class R, class = void>
struct HasPortFilters : std::false_type {};
template <class R>
struct HasPortFilters<R, std::void_t<decltype(std::declval<R&>().Tcp)>> : std::true_type {};

template <class F>
inline bool CheckL2AddrFilter(F& f)
{
    return ResetAbove(f.fSw, 1, 0);
}

template <class F>
inline void InitializeIpv4AddrFilter(F& f)
{
    f.fSw = 0;
    f.eType = 0;
    std::memset(f.ipv4Address, 0, sizeof f.ipv4Address);
    const BYTE mask[4] = {255, 255, 255, 0};
    std::memcpy(f.ipv4SubnetMask, mask, sizeof mask);
}

template <class F>
inline bool CheckIpv4AddrFilter(F& f)
{
    bool changed = ResetAbove(f.fSw, 1, 0);
    changed |= ResetAbove(f.eType, 1, 0);
    return changed;
}

template <class F>
inline void InitializePortFilter(F& f, char destination, char source)
{
    f.dwReserved = 0;
    f.eDestinationPort = destination;
    f.eSourcePort = source;
    f.usCustomDestinationPort = 0;
    f.usCustomSourcePort = 0;
}

/* Ports are compared signed: CUSTOM (-2) up to the last named port are valid. */
template <class F>
inline bool CheckPortFilter(F& f, char destination, char source, signed char max)
{
    bool changed = Force(f.dwReserved, 0u);
    const signed char d = Signed(f.eDestinationPort);
    const signed char s = Signed(f.eSourcePort);
    changed |= ResetUnless(f.eDestinationPort, d >= -2 && d <= max, destination);
    changed |= ResetUnless(f.eSourcePort, s >= -2 && s <= max, source);
    return changed;
}

/* Layer-2 type, compared signed: the contiguous list, CUSTOM (126) and DONTCARE (127). */
inline bool CheckL2Type(char& f, signed char max)
{
    const signed char v = Signed(f);
    return ResetUnless(f, (v >= 0 && v <= max) || v == 126 || v == 127, 0);
}

inline bool CheckIpProtocol(char& f)
{
    const signed char v = Signed(f);
    return ResetUnless(f, v == -2 || v == -1 || v == 1 || v == 2 || v == 6 || v == 17, 6);
}

/* The frame pattern shared by capture filters, find data and pattern triggers. */
template <class R>
inline void InitializeAddressPattern(R& r, const FilterRules& rules)
{
    r.eL2Type = 0;
    r.eIpProtocol = 6;
    InitializeIpv4AddrFilter(r.Ipv4Destination);
    InitializeIpv4AddrFilter(r.Ipv4Source);
    if constexpr (HasPortFilters<R>::value) {
        InitializePortFilter(r.Tcp, rules.tcpDestinationDefault, rules.tcpSourceDefault);
        InitializePortFilter(r.Udp, rules.udpDestinationDefault, rules.udpSourceDefault);
    }
}

template <class R>
inline bool CheckAddressPattern(R& r, const FilterRules& rules)
{
    bool changed = CheckL2Type(r.eL2Type, rules.l2TypeMax);
    changed |= CheckL2AddrFilter(r.L2Destination);
    changed |= CheckL2AddrFilter(r.L2Source);
    changed |= CheckIpProtocol(r.eIpProtocol);
    changed |= CheckIpv4AddrFilter(r.Ipv4Destination);
    changed |= CheckIpv4AddrFilter(r.Ipv4Source);
    if constexpr (HasPortFilters<R>::value) {
        changed |= CheckPortFilter(r.Tcp, rules.tcpDestinationDefault, rules.tcpSourceDefault, 5);
        changed |= CheckPortFilter(r.Udp, rules.udpDestinationDefault, rules.udpSourceDefault, rules.udpPortMax);
    }
    return changed;
}

/* Capture filter type and find data type: only L2 (1) and IPV4 (2) survive. */
inline bool CheckFilterType(char& f) { return ResetUnless(f, f == 1 || f == 2, 1); }

template <class R>
inline void InitializeCaptureFilter(R* p, const FilterRules& rules)
{
    VKSETUP::InitializeRecord(p);
    p->fSw = 0;
    p->eFilterType = 1;
    InitializeAddressPattern(*p, rules);
}

template <class R>
inline bool CheckCaptureFilter(R* p, const FilterRules& rules)
{
    bool changed = Force(p->dwSize, sizeof(R));
    changed |= ResetAbove(p->fSw, 1, 0);
    changed |= CheckFilterType(p->eFilterType);
    changed |= CheckAddressPattern(*p, rules);
    return changed;
}

template <class R>
inline void InitializeFindData(R* p, const FilterRules& rules)
{
    VKSETUP::InitializeRecord(p);
    p->eType = 1;
    InitializeAddressPattern(*p, rules);
}

template <class R>
inline bool CheckFindData(R* p, const FilterRules& rules)
{
    bool changed = Force(p->dwSize, sizeof(R));
    changed |= CheckFilterType(p->eType);
    changed |= CheckAddressPattern(*p, rules);
    return changed;
}

/*
 * Find record: its own three enumerations are copied as stored and never checked; the find
 * data follows as a child and its result is the result of the read.
 */
template <class R>
inline IRESULT ReadFindSetup(R* p, const BYTE* pBuffer, DWORD dwSize)
{
    DWORD copied = 0;
    IRESULT result = ReadLeaf(p, pBuffer, dwSize, 4, &copied);
    if (IRESULT_FAILED(result) || copied < 4)
        return result;
    const DWORD stored = ReadPackedDWord(pBuffer);
    Children children(pBuffer + 8, stored - 8);
    children.Read([&](const BYTE* q, DWORD n) { return ReadFindData(&p->Data, q, n); });
    return children.Result();
}

template <class R>
inline void InitializeTrgActionSetup(R* p)
{
    VKSETUP::InitializeRecord(p);
    p->eAction = 0;
    p->bNumber = 0;
    p->eStopOffset = 0;
}

/* STOP and QUICK are the only action and offset the boards know. */
template <class R>
inline bool CheckTrgActionSetup(R* p)
{
    bool changed = Force(p->dwSize, sizeof(R));
    changed |= Force(p->eAction, 0);
    changed |= Force(p->eStopOffset, 0);
    return changed;
}

template <class R>
inline void InitializeTimerSetup(R* p)
{
    VKSETUP::InitializeRecord(p);
    p->ulValue = 1;
    p->eScale = 1;
}

template <class R>
inline bool CheckTimerSetup(R* p, ULONG max)
{
    bool changed = Force(p->dwSize, sizeof(R));
    if (p->ulValue == 0)
        changed |= Force(p->ulValue, 1u);
    else if (p->ulValue > max)
        changed |= Force(p->ulValue, max);
    changed |= ResetAbove(p->eScale, 2, 1);
    return changed;
}

template <class R>
inline void InitializeCounterSetup(R* p)
{
    VKSETUP::InitializeRecord(p);
    p->ulValue = 1;
}

template <class R>
inline bool CheckCounterSetup(R* p, ULONG max)
{
    bool changed = Force(p->dwSize, sizeof(R));
    if (p->ulValue == 0)
        changed |= Force(p->ulValue, 1u);
    else if (p->ulValue > max)
        changed |= Force(p->ulValue, max);
    return changed;
}

/*
 * Trigger record: byte 4 sets fSw (1 exactly when it is 1); from byte 8 the factor and the
 * action follow as children. readFactor(pFactor, p, n) reads the factor.
 */
template <class R, class ReadFactor>
inline IRESULT ReadTriggerSetup(R* p, const BYTE* pBuffer, DWORD dwSize, ReadFactor readFactor)
{
    DWORD stored = 0;
    const IRESULT result = OpenRecord(pBuffer, dwSize, &stored);
    if (IRESULT_FAILED(result) || stored == 4)
        return result;
    p->fSw = pBuffer[4] == 1 ? 1 : 0;
    if (stored < 8)
        return IRESULT_NOERROR;
    Children children(pBuffer + 8, stored - 8);
    if (children.Read([&](const BYTE* q, DWORD n) { return readFactor(&p->Factor, q, n); }))
        children.Read([&](const BYTE* q, DWORD n) { return ReadTrgActionSetup(&p->Action, q, n); });
    return children.Result();
}

/*
 * Trigger set: counts at bytes 5, 6 and 7; the first triggers, timers and counters the layout
 * holds are read, further stored triggers and timers are stepped over after a size test.
 * readTrigger(pTrigger, index, p, n) reads one trigger.
 */
template <class R, class ReadTrigger>
inline IRESULT ReadTriggerSet(R* p, const BYTE* pBuffer, DWORD dwSize, ReadTrigger readTrigger)
{
    DWORD stored = 0;
    const IRESULT result = OpenRecord(pBuffer, dwSize, &stored);
    if (IRESULT_FAILED(result))
        return result;
    if (stored < 8)
        return IRESULT_INVALIDDATA;
    const unsigned nTrigger = pBuffer[5];
    const unsigned nTimer = pBuffer[6];
    const unsigned nCounter = pBuffer[7];
    constexpr unsigned kTriggers = sizeof p->Trigger / sizeof p->Trigger[0];
    constexpr unsigned kTimers = sizeof p->Timer / sizeof p->Timer[0];
    constexpr unsigned kCounters = sizeof p->Counter / sizeof p->Counter[0];
    Children children(pBuffer + 8, stored - 8);
    for (unsigned i = 0; i < nTrigger; ++i) {
        const bool more =
            i < kTriggers ? children.Read([&](const BYTE* q, DWORD n) { return readTrigger(&p->Trigger[i], i, q, n); })
                          : children.Skip();
        if (!more)
            return children.Result();
    }
    for (unsigned i = 0; i < nTimer; ++i) {
        const bool more =
            i < kTimers ? children.Read([&](const BYTE* q, DWORD n) { return ReadTimerSetup(&p->Timer[i], q, n); })
                        : children.Skip();
        if (!more)
            return children.Result();
    }
    for (unsigned i = 0; i < nCounter && i < kCounters; ++i) {
        if (!children.Read([&](const BYTE* q, DWORD n) { return ReadCounterSetup(&p->Counter[i], q, n); }))
            return children.Result();
    }
    return IRESULT_NOERROR;
}

template <class R, class InitTrigger>
inline void InitializeTriggerSet(R* p, InitTrigger initTrigger)
{
    constexpr unsigned kTriggers = sizeof p->Trigger / sizeof p->Trigger[0];
    constexpr unsigned kTimers = sizeof p->Timer / sizeof p->Timer[0];
    constexpr unsigned kCounters = sizeof p->Counter / sizeof p->Counter[0];
    VKSETUP::InitializeRecord(p);
    p->nTrigger = kTriggers;
    p->nTimer = kTimers;
    p->nCounter = kCounters;
    for (unsigned i = 0; i < kTriggers; ++i)
        initTrigger(&p->Trigger[i], i);
    for (unsigned i = 0; i < kTimers; ++i)
        InitializeTimerSetup(&p->Timer[i]);
    for (unsigned i = 0; i < kCounters; ++i)
        InitializeCounterSetup(&p->Counter[i]);
}

/* PoE measurement; the later boards add the PoE standard (type) after the resolution. */
template <class R, class = void>
struct HasPoeSpec : std::false_type {};
template <class R>
struct HasPoeSpec<R, std::void_t<decltype(std::declval<R&>().ePoeSpec)>> : std::true_type {};

template <class R>
inline void InitializeFuncOptionPoe(R* p)
{
    VKSETUP::InitializeRecord(p);
    p->eResolution = 9;
    if constexpr (HasPoeSpec<R>::value)
        p->ePoeSpec = 0;
    p->ulRecordCount = 65536;
}

template <class R>
inline bool CheckFuncOptionPoe(R* p, ULONG maxRecords)
{
    bool changed = Force(p->dwSize, sizeof(R));
    changed |= ResetAbove(p->eResolution, 9, 9);
    if constexpr (HasPoeSpec<R>::value)
        changed |= ResetAbove(p->ePoeSpec, 1, 0);
    if (p->ulRecordCount == 0)
        changed |= Force(p->ulRecordCount, 1u);
    else if (p->ulRecordCount > maxRecords)
        changed |= Force(p->ulRecordCount, maxRecords);
    return changed;
}

/* Trend: set 0 watches target 0, set 1 target 1; maxTarget is the last valid target. */
template <class R>
inline void InitializeFuncOptionTrend(R* p)
{
    VKSETUP::InitializeRecord(p);
    p->sTimeResolution = 10;
    for (unsigned i = 0; i < 2; ++i) {
        p->EventSet[i].eTarget = static_cast<char>(i);
        p->EventSet[i].eRmon = 0;
    }
}

template <class R>
inline bool CheckFuncOptionTrend(R* p, unsigned maxTarget)
{
    bool changed = Force(p->dwSize, sizeof(R));
    if (p->sTimeResolution <= 0)
        changed |= Force(p->sTimeResolution, 1);
    else if (p->sTimeResolution > 240)
        changed |= Force(p->sTimeResolution, 240);
    for (unsigned i = 0; i < 2; ++i) {
        changed |= ResetAbove(p->EventSet[i].eTarget, maxTarget, i);
        changed |= ResetAbove(p->EventSet[i].eRmon, 15, 0);
    }
    return changed;
}

/* Ping: portDefault < 0 leaves the port alone (the first board names no ports). */
template <class R>
inline void InitializeFuncOptionPing(R* p, int portDefault)
{
    VKSETUP::InitializeRecord(p);
    p->nDestAddr = 1;
    p->ePort = static_cast<char>(portDefault < 0 ? 0 : portDefault);
    p->eTimeout = 4;
    p->eInterval = 4;
    p->usPayloadLength = 64;
}

template <class R>
inline bool CheckFuncOptionPing(R* p, int portDefault, USHORT payloadMax)
{
    bool changed = Force(p->dwSize, sizeof(R));
    changed |= Force(p->nDestAddr, 1);
    if (portDefault >= 0)
        changed |= Force(p->ePort, portDefault);
    changed |= ResetAbove(p->eTimeout, 6, 4);
    changed |= ResetAbove(p->eInterval, 4, 4);
    if (p->usPayloadLength > payloadMax)
        changed |= Force(p->usPayloadLength, payloadMax);
    return changed;
}

/*
 * Ping read: the eight bytes from nDestAddr to usPayloadLength, then as many stored
 * destinations as the record holds and the layout has room for (the stored count decides
 * whether there are any), then the check. The count itself is never taken over.
 */
template <class R, class Check>
inline IRESULT ReadFuncOptionPing(R* p, const BYTE* pBuffer, DWORD dwSize, Check check)
{
    DWORD copied = 0;
    const IRESULT result = ReadLeaf(p, pBuffer, dwSize, 8, &copied);
    if (IRESULT_FAILED(result))
        return result;
    const DWORD stored = ReadPackedDWord(pBuffer);
    if (stored > 12) {
        const unsigned k = p->nDestAddr;
        p->nDestAddr = 1;
        constexpr DWORD kRoom = sizeof p->DestAddr;
        const DWORD wanted = (k < 1 ? k : 1) * static_cast<DWORD>(sizeof p->DestAddr[0]);
        DWORD count = stored - 12;
        if (count > wanted)
            count = wanted;
        if (count > kRoom)
            count = kRoom;
        std::memcpy(p->DestAddr, pBuffer + 12, count);
    }
    check(p);
    return IRESULT_NOERROR;
}

template <class R>
inline void InitializeFuncOptionPGen(R* p)
{
    VKSETUP::InitializeRecord(p);
    p->fContinue = 0;
    p->dwRepeatCount = 1000000;
}

template <class R>
inline bool CheckFuncOptionPGen(R* p)
{
    bool changed = Force(p->dwSize, sizeof(R));
    changed |= ResetAbove(p->fContinue, 1, 0);
    if (p->dwRepeatCount == 0)
        changed |= Force(p->dwRepeatCount, 1u);
    return changed;
}

/* Capture buffer; fullStopForced: the first board always stops when the buffer is full. */
template <class R>
inline void InitializeCaptureBufSetup(R* p, bool fullStopForced)
{
    VKSETUP::InitializeRecord(p);
    p->eCaptureBuf = 0;
    std::memset(p->fProtect, 0, sizeof p->fProtect);
    p->fFullStop = fullStopForced ? 1 : 0;
    p->fAutoSaveAppend = 0;
    p->fAutoSaveSw = 0;
    p->eAutoSaveSize = 0;
    p->sAutoSaveFiles = 3;
    p->eAutoSaveMode = 0;
    p->eAutoBackup = 0;
    p->cAutoSaveMaxTime = 0;
}

template <class R>
inline bool CheckCaptureBufSetup(R* p, bool fullStopForced)
{
    bool changed = Force(p->dwSize, sizeof(R));
    changed |= ResetAbove(p->eCaptureBuf, 2, 0);
    for (auto& f : p->fProtect)
        changed |= ResetAbove(f, 1, 0);
    if (fullStopForced)
        changed |= Force(p->fFullStop, 1);
    else
        changed |= ResetAbove(p->fFullStop, 1, 0);
    changed |= ResetAbove(p->eAutoSaveSize, 7, 0);
    if (p->sAutoSaveFiles <= 0)
        changed |= Force(p->sAutoSaveFiles, 1);
    else if (p->sAutoSaveFiles > 2048)
        changed |= Force(p->sAutoSaveFiles, 2048);
    changed |= ResetAbove(p->eAutoSaveMode, 3, 0);
    const BYTE mode = static_cast<BYTE>(p->eAutoSaveMode);
    changed |= Force(p->fAutoSaveSw, mode != 0 ? 1 : 0);
    changed |= Force(p->fAutoSaveAppend, mode == 3 ? 1 : 0);
    changed |= ResetAbove(p->eAutoBackup, 2, 0);
    const signed char t = Signed(p->cAutoSaveMaxTime);
    changed |= ResetUnless(p->cAutoSaveMaxTime, t >= 0 && t <= 24, 0);
    return changed;
}

/* A record older than the save mode carries only the switch and append flags. */
template <class R, class Check>
inline IRESULT ReadCaptureBufSetup(R* p, const BYTE* pBuffer, DWORD dwSize, Check check)
{
    const IRESULT result = ReadLeaf(p, pBuffer, dwSize);
    if (IRESULT_FAILED(result))
        return result;
    if (p->eAutoSaveMode == 0 && p->fAutoSaveSw != 0)
        p->eAutoSaveMode = p->fAutoSaveAppend != 0 ? 3 : 1;
    check(p);
    return IRESULT_NOERROR;
}

template <class R>
inline bool CheckRecordControl(R* p, unsigned timeStampMax, bool usbHost)
{
    bool changed = Force(p->dwSize, sizeof(R));
    const BYTE ts = static_cast<BYTE>(p->eTimeStampRec);
    changed |= ResetUnless(p->eTimeStampRec, ts >= 1 && ts <= timeStampMax, 2);
    const BYTE drive = static_cast<BYTE>(p->eRunSaveDrive);
    changed |= ResetUnless(p->eRunSaveDrive, drive == 0 || (drive == 1 && usbHost), 0);
    return changed;
}

template <class R>
inline void InitializeTblEditCmdSetup(R* p)
{
    VKSETUP::InitializeRecord(p);
    p->eCommand = 2;
    p->eSrcTable = 0;
    p->cFillBegin[0] = 0x00;
    p->cFillEnd[0] = static_cast<char>(0xFF);
    p->usFillSize = 1;
}

template <class R>
inline bool CheckTblEditCmdSetup(R* p, USHORT fillMax)
{
    bool changed = Force(p->dwSize, sizeof(R));
    changed |= ResetUnless(p->eCommand, p->eCommand == 0 || p->eCommand == 2, 2);
    changed |= ResetAbove(p->eSrcTable, 16, 0);
    if (p->usFillSize == 0)
        changed |= Force(p->usFillSize, 1);
    else if (p->usFillSize > fillMax)
        changed |= Force(p->usFillSize, fillMax);
    return changed;
}

template <class R>
inline void InitializeFileSaveSetup(R* p)
{
    VKSETUP::InitializeRecord(p);
    std::memset(p->cFilename, ' ', sizeof p->cFilename);
    p->eFileType = 0;
    p->eSaveRange = 0;
    p->ulSavePage = 1;
}

template <class R, class = void>
struct HasFilterMode : std::false_type {};
template <class R>
struct HasFilterMode<R, std::void_t<decltype(std::declval<R&>().eMode)>> : std::true_type {};

/*
 * Filter set: stored sizes below 8 read nothing; the count at byte 4 selects how many stored
 * filters are read (at most the layout's number). Where the set has a filter mode (byte 5), it
 * is taken over only when the stored count is above 2: shorter sets come from boards without it.
 */
template <class R>
inline IRESULT ReadFilterSet(R* p, const BYTE* pBuffer, DWORD dwSize)
{
    DWORD stored = 0;
    const IRESULT result = OpenRecord(pBuffer, dwSize, &stored);
    if (IRESULT_FAILED(result) || stored < 8)
        return result;
    const unsigned count = pBuffer[4];
    if constexpr (HasFilterMode<R>::value)
        p->eMode = count > 2 ? static_cast<char>(pBuffer[5]) : 0;
    constexpr unsigned kFilters = sizeof p->Filter / sizeof p->Filter[0];
    Children children(pBuffer + 8, stored - 8);
    for (unsigned i = 0; i < count && i < kFilters; ++i) {
        if (!children.Read([&](const BYTE* q, DWORD n) { return ReadCaptureFilter(&p->Filter[i], q, n); }))
            return children.Result();
    }
    return IRESULT_NOERROR;
}

template <class R>
inline void InitializeFilterSet(R* p)
{
    constexpr unsigned kFilters = sizeof p->Filter / sizeof p->Filter[0];
    VKSETUP::InitializeRecord(p);
    p->nCount = kFilters;
    for (unsigned i = 0; i < kFilters; ++i)
        InitializeCaptureFilter(&p->Filter[i]);
}

/*
 * Counted container (dwSize, three filler bytes, a count byte): the members, given as readers
 * in declaration order, are read until the stored count is reached, the container ends or the
 * last member is read. A stored size of 4 is success only where size4Ok; 5 to 7 is invalid.
 */
template <class... Readers>
inline IRESULT ReadCountedMembers(const BYTE* pBuffer, DWORD dwSize, bool size4Ok, Readers&&... readers)
{
    DWORD stored = 0;
    IRESULT result = OpenRecord(pBuffer, dwSize, &stored);
    if (IRESULT_FAILED(result))
        return result;
    if (stored == 4)
        return size4Ok ? IRESULT_NOERROR : IRESULT_INVALIDDATA;
    Children children;
    result = VKSETUP::BeginCounted(pBuffer, dwSize, &children);
    if (IRESULT_FAILED(result))
        return result;
    (void)(children.Read(readers) && ...);
    return children.Result();
}

/*
 * Selected record: the selector decides which member the stored record holds; the union
 * itself is not initialized, so what the stored member lacks keeps the caller's values.
 */
template <class ReadMember>
inline IRESULT ReadSelected(const BYTE* pBuffer, DWORD dwSize, bool supported, ReadMember readMember)
{
    return VKSETUP::ReadSelected(pBuffer, dwSize, supported, readMember);
}

/* Mode setup: at most its four bytes after the size field, no check. */
inline IRESULT ReadModeSetup(VK_MODESETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    DWORD copied = 0;
    return ReadLeaf(p, pBuffer, dwSize, 4, &copied);
}

void InitializeMiscSetup(VK_MISCSETUP* p);
bool CheckMiscSetup(VK_MISCSETUP* p, bool usbHost);
IRESULT ReadMiscSetup(VK_MISCSETUP* p, const BYTE* pBuffer, DWORD dwSize, bool usbHost);

/* What a board accepts in the mode of its setup. */
struct BoardMode {
    DWORD functionMask; /* bit n set: function n accepted */
    char protocol;
};

inline bool FunctionAccepted(const BoardMode& mode, char function)
{
    const BYTE f = static_cast<BYTE>(function);
    return f < 32 && (mode.functionMask & (1u << f)) != 0;
}

template <class R, class = void>
struct HasTblEdit : std::false_type {};
template <class R>
struct HasTblEdit<R, std::void_t<decltype(std::declval<R&>().TblEditCmdSetup)>> : std::true_type {};

/*
 * Whole-setup read after the caller has initialized the setup: the mode is read first and must
 * name a function and the protocol of the board; the other children follow in declaration
 * order, the file-save record is stepped over, and no check runs over the whole setup.
 */
template <class S>
inline IRESULT ReadBoardSetup(S* s, const BYTE* pBuffer, DWORD dwSize, const BoardMode& mode, bool usbHost)
{
    DWORD stored = 0;
    const IRESULT result = OpenRecord(pBuffer, dwSize, &stored);
    if (IRESULT_FAILED(result))
        return result;
    Children c(pBuffer + 4, stored - 4);
    if (!c.Read([&](const BYTE* q, DWORD n) { return ReadModeSetup(&s->ModeSetup, q, n); }))
        return c.Result();
    if (!FunctionAccepted(mode, s->ModeSetup.eFunction) || s->ModeSetup.eProtocol != mode.protocol)
        return IRESULT_INVALIDDATA;
    const bool more = c.Read([&](const BYTE* q, DWORD n) { return ReadConfig(&s->Config, q, n); }) &&
                      c.Read([&](const BYTE* q, DWORD n) { return ReadFuncOption(&s->FuncOption, q, n); }) &&
                      c.Read([&](const BYTE* q, DWORD n) { return ReadTriggerSet(&s->TriggerSet, q, n); }) &&
                      c.Read([&](const BYTE* q, DWORD n) { return ReadInterfaceSetup(&s->InterfaceSetup, q, n); }) &&
                      c.Read([&](const BYTE* q, DWORD n) { return ReadIfOption(&s->InterfaceOption, q, n); }) &&
                      c.Read([&](const BYTE* q, DWORD n) { return ReadCaptureBufSetup(&s->CaptureSet, q, n); }) &&
                      c.Read([&](const BYTE* q, DWORD n) { return ReadRecordControl(&s->RecordControl, q, n); }) &&
                      c.Read([&](const BYTE* q, DWORD n) { return ReadDisplayControl(&s->DisplayControl, q, n); }) &&
                      c.Read([&](const BYTE* q, DWORD n) { return ReadFindSetup(&s->FindSetup, q, n); });
    if (!more)
        return c.Result();
    if constexpr (HasTblEdit<S>::value) {
        if (!c.Read([&](const BYTE* q, DWORD n) { return ReadTblEditCmdSetup(&s->TblEditCmdSetup, q, n); }))
            return c.Result();
    }
    if (!c.Skip())
        return c.Result();
    c.Read([&](const BYTE* q, DWORD n) { return ReadMiscSetup(&s->MiscSetup, q, n, usbHost); });
    return c.Result();
}

/*
 * Section read: "STUP" or "SUP2"; the buffer must hold the header's body size, which must cover
 * the size the body declares for itself. The body reader bounds itself by that declared size.
 */
template <class Section, class ReadBody>
inline IRESULT ReadBoardSection(Section* pSection, const BYTE* pBuffer, DWORD dwSize, ReadBody readBody)
{
    if (pSection == nullptr)
        return IRESULT_INVALIDDATA;
    DWORD bodyAvail = 0;
    const IRESULT result =
        VKSETUP::ReadSectionHeader(pBuffer, dwSize, {FILESECTIONID_SETUPV1, FILESECTIONID_SETUPV2}, &bodyAvail);
    if (IRESULT_FAILED(result))
        return result;
    return readBody(&pSection->Body, pBuffer + 8, bodyAvail);
}

template <class Section, class InitBody>
inline void InitializeBoardSection(Section* pSection, InitBody initBody)
{
    VKSETUP::InitializeSectionHeader(&pSection->Header, FILESECTIONID_SETUPV2, sizeof pSection->Body);
    initBody(&pSection->Body);
}

}  // namespace LANBOARD

#endif /* VK_SETUP_LANBOARD_RULES_H */
