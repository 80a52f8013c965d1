// The wrapper object of the simple API: turns the asynchronous remote API into blocking calls.
// The library owns one instance, constructed at load and destroyed at unload; every simple-API
// function goes through it. The class and its methods are exported for direct use too.
//
// Threads and locks. One application thread at a time calls the methods. The remote stack's
// threads run the static callbacks; they reach the object through global_this_pointer. Each
// blocking operation waits on one of four pairs (mutex and condition); a pair's state (which
// request it waits for, whether that request completed, with what result) is guarded by the
// pair's mutex. No pair mutex is held while a remote-API function is called, because the
// callbacks run inside the remote object's lock and then take the pair mutex. The callback pair
// hands monitor data blocks to the callback thread.
//
// The request timer is an inactivity time-out: armed when the wait on the read pair starts,
// re-armed by every piece and progress report of the awaited request; it expires on the waiting
// thread itself (a deadline of the condition wait), never in a signal handler.
#ifndef VK_SIMPLE_CVKREMOTE_H
#define VK_SIMPLE_CVKREMOTE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include <pthread.h>

#include "NemoraSetup.h"
#include "VKRemote.h"
#include "VKSetupmTaloren.h"
#include "XB7E_Setup.h"
#include "XB7G_Setup.h"
#include "simple/ExboardSetup.h"

class VK_EXPORT CVKRemote {
public:
    enum SAVESTATE : uint32_t {
        SAVESTATE_NO_START = 0,
        SAVESTATE_START = 1,
        SAVESTATE_STOP = 2,
        SAVESTATE_CLOSE = 3,
        SAVESTATE_CALLBACK = 4,
        SAVESTATE_NOSAVE = 5,
    };

    CVKRemote();
    virtual ~CVKRemote();
    CVKRemote(const CVKRemote&) = delete;
    CVKRemote& operator=(const CVKRemote&) = delete;

    HRESULT Initialize();
    HRESULT Connect();
    HRESULT Disconnect();
    HRESULT EmulationKey(DWORD dwCode);
    HRESULT StartMeasure();
    HRESULT StartMeasureSave(char* sFilename, uint32_t iSize);
    HRESULT StartMeasureCallBack(BOOL bProgress);
    /* Before a new measurement: drops a block still waiting from the stopped one and waits
     * (bounded) until the callback thread has delivered the block it holds, so nothing of the
     * old measurement reaches the new callback or its record stream. */
    void EndStoppedDelivery();
    HRESULT StopMeasure();
    HRESULT GetMeasuringState(BOOL* fMeasuring);
    BOOL IsRunning();
    HRESULT GetScreen(BYTE* VramDataRaw, DWORD size);
    DWORD GetModelId();
    BOOL IsAbort();
    int ErrorCheck();

    HRESULT WaitRequestComplete(int WaitMulti);
    // One blocking "get block" request into the receive buffer (at most dwSize bytes).
    HRESULT GetRequest(DWORD itemcode, DWORD dwSize, int WaitMulti);
    // One blocking "set block" request from the caller's buffer.
    HRESULT RequestSend(DWORD dwItem, void* pBuffer, DWORD dwSize);

    int StartTimer();
    void StopTimer();
    void TimerProc();

    int WaitingRead();
    int WaitingConnect();
    int WaitingGetMeasure();
    int WaitingEmulationKey();
    void WaitRestartRead();
    void WaitRestartConnect();
    void WaitRestartGetMeasure();
    void WaitRestartEmulationKey();

    static void* ThreadFunc(void* arg);
    void LOG_OUTPUT_(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Transfers of setups, tables, programs, captured data, BERT history and the clock.
    HRESULT GetSetup(TALOREN::VK_STDSETUPSECTION* setup);
    HRESULT SetSetup(TALOREN::VK_STDSETUPSECTION* setup);
    // The setup in the layout of the connected board; setup must hold that layout's section.
    HRESULT GetSetup2(void* setup);
    HRESULT SetSetup2(void* setup);
    // tablesize: room at table (33424 bytes hold either set).
    HRESULT GetTable(void* table, DWORD tablesize, BOOL* bTableEx);
    HRESULT SetTable(TALOREN::VK_STDTABLESETSECTION* tablestd, TALOREN::VK_STDEXTABLESETSECTION* tableex);
    HRESULT GetProgram(TALOREN::VK_STDPROGRAMSETSECTION* program);
    HRESULT SetProgram(TALOREN::VK_STDPROGRAMSETSECTION* program);
    // *len: the room at buffer on entry, the block's size on return. A block larger than the room
    // is refused with VK_RESULT_BUFFEROVERFLOW and nothing is copied.
    HRESULT GetMonDataHead(BYTE* buffer, DWORD* len);
    HRESULT GetMonDataBody(BYTE* buffer, DWORD* len);
    // Leaves the body in the receive buffer; the pointer is valid until the next block request.
    HRESULT GetMonDataBody2(DWORD* len);
    HRESULT GetBertData(BYTE* buffer, DWORD* len);
    HRESULT GetDateTime(SYSTEMTIME* pTime);
    HRESULT SetDateTime(SYSTEMTIME* pTime);

    // Copies one size-prefixed element into a local element of len bytes and advances *src by
    // the received size. IRESULT_INVALIDDATA for a size word below 4, or (with end) an element
    // that reaches past end; nothing is copied then.
    static IRESULT SetElement(BYTE* dst, int len, const BYTE** src);
    static IRESULT SetElement(BYTE* dst, int len, const BYTE** src, const BYTE* end);
    // Re-pack a received exchangeable-board setup block into the local layout. Without dwSize the
    // block must hold the size its own header declares (plus the header).
    static IRESULT ReadXB8GSetupSection(ZEN1::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer);
    static IRESULT ReadXB9XESetupSection(XB9X::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer);
    static IRESULT ReadXB9RSetupSection(ZEN1RT::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer);
    static IRESULT ReadXB5TSetupSection(XB5T::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer);
    static IRESULT ReadXB6FSetupSection(XB6F::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer);
    static IRESULT ReadXB8GSetupSection(ZEN1::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer, DWORD dwSize);
    static IRESULT ReadXB9XESetupSection(XB9X::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer, DWORD dwSize);
    static IRESULT ReadXB9RSetupSection(ZEN1RT::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer, DWORD dwSize);
    static IRESULT ReadXB5TSetupSection(XB5T::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer, DWORD dwSize);
    static IRESULT ReadXB6FSetupSection(XB6F::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer, DWORD dwSize);

    // Callbacks given to the remote API, in the slot order of its callback table.
    static void OnRequestComplete(VK_INTPTR Param, VKREMOTE_REQUEST* pRequest);
    static void OnProgressChanged(VK_INTPTR Param, VKREMOTE_REQUEST* pRequest, VK_DWORD dwCurrent, VK_DWORD dwTotal);
    static void OnConnectionStateChanged(VK_INTPTR Param, int iState);
    static void OnConnectionAborted(VK_INTPTR Param, VK_RESULT leResult);
    static VK_BOOL OnCheckModel(VK_INTPTR Param, const VKREMOTE_MODELINFO* pModelInfo);
    static void OnModelChanged(VK_INTPTR Param, const VKREMOTE_MODELINFO* pModelInfo);
    static void OnAnalyzerStateChanged(VK_INTPTR Param, VK_DWORD dwState);
    static void OnKeyin(VK_INTPTR Param, VK_DWORD dwKeyData);
    static void OnScreenUpdated(VK_INTPTR Param);
    static void OnMonHeaderReceived(VK_INTPTR Param, size_t cbPosition, const void* pHeader, size_t cbLength);
    static void OnMonDataReceived(VK_INTPTR Param, VK_WORD wNumber, const void* pData, size_t cbLength);
    static void OnMonTimeReceived(VK_INTPTR Param, const void* pData, size_t cbLength);
    static VK_RESULT OnGetBlock(VK_INTPTR Param, VKREMOTE_REQUEST* pRequest, size_t dwPosition, const void* pBuffer,
                                size_t* pdwCount);
    static VK_RESULT OnSetBlock(VK_INTPTR Param, VKREMOTE_REQUEST* pRequest, size_t cbPosition, void* pData,
                                size_t* pcbLength);
    static VK_BOOL OnIntFrameReceived(VK_INTPTR Param, VK_DWORD dwItem, const void* pData, size_t cbLength);
    static VK_BOOL OnDebugFrameReceived(VK_INTPTR Param, const void* pData, size_t cbLength);
    static VK_BOOL OnDiagFrameReceived(VK_INTPTR Param, const void* pData, size_t cbLength);

    static CVKRemote* m_pThis;

    VK_MODELSELECTION m_ModelSelection;
    std::atomic<DWORD> m_AnalyzerState;
    BYTE* m_buffer;
    VKREMOTE* m_pRemote;
    DWORD m_buffer_max;
    DWORD m_buffer_size;
    BOOL m_requestsuccess;
    std::atomic<BOOL> m_is_abort;
    std::atomic<SAVESTATE> m_savestate;
    std::condition_variable m_hReadComplete;
    std::mutex m_hReadComplete_m;
    std::condition_variable m_hConnectComplete;
    std::mutex m_hConnectComplete_m;
    std::condition_variable m_hGetMeasureComplete;
    std::mutex m_hGetMeasureComplete_m;
    std::condition_variable m_hEmulationKeyComplete;
    std::mutex m_hEmulationKeyComplete_m;
    std::atomic<BOOL> bProgressCallback;
    pthread_t m_hCallbackThread;
    std::condition_variable m_hCallbackWait;
    std::mutex m_hCallbackWait_m;
    std::atomic<BOOL> m_bThreadKill;
    BYTE* m_CallbackData;
    DWORD m_CallbackLength;
    std::atomic<BOOL> m_bCallbackOK;
    std::atomic<BOOL> m_bStopped;

private:
#define VK_SIMPLE_HIDDEN __attribute__((visibility("hidden")))
    // State of one request pair, guarded by that pair's mutex.
    struct PairState {
        VKREMOTE_REQUEST* pExpected = nullptr;  // the request whose completion counts
        bool fSignalled = false;
        VK_RESULT vkResult = VK_RESULT_NOERROR;  // the completed request's result
    };

    // Clears a pair before its request is submitted, so an early completion is kept.
    VK_SIMPLE_HIDDEN static void Expect_(std::mutex& m, PairState& s, VKREMOTE_REQUEST* pRequest);
    // Records a completion if it is the one the pair expects; true when it was.
    VK_SIMPLE_HIDDEN static bool Complete_(std::mutex& m, std::condition_variable& cv, PairState& s,
                                           VKREMOTE_REQUEST* pRequest, VK_RESULT vkResult);
    // Waits until signalled or the real-time deadline "whole second + nSeconds, nNanos" passes:
    // 0, or VK_RESULT_FAILED at the deadline.
    VK_SIMPLE_HIDDEN int WaitPair_(std::mutex& m, std::condition_variable& cv, PairState& s, int nSeconds, long nNanos,
                                   const char* pszName, const char* pszFailed);
    // One blocking request on the system-state or key pair (both close the link on no answer).
    VK_SIMPLE_HIDDEN HRESULT ShortRequest_(VKREMOTE_REQUEST* pRequest, std::mutex& m, PairState& s,
                                           int (CVKRemote::*waiting)());
    VK_SIMPLE_HIDDEN HRESULT SubmitRead_(VKREMOTE_REQUEST* pRequest);
    VK_SIMPLE_HIDDEN void RearmTimer_(const VKREMOTE_REQUEST* pRequest);
    VK_SIMPLE_HIDDEN HRESULT StartMeasure_(SAVESTATE state, const char* pszRunningTrace);
    VK_SIMPLE_HIDDEN HRESULT Measure_(bool fRun);
    VK_SIMPLE_HIDDEN HRESULT CopyOut_(DWORD itemcode, DWORD dwLimit, BYTE* buffer, DWORD* len);
    VK_SIMPLE_HIDDEN bool Grow_(size_t cbNeeded);

    PairState m_read;              // read pair (m_hReadComplete_m)
    PairState m_connect;           // connect pair
    PairState m_measure;           // system-state pair
    PairState m_key;               // key pair
    DWORD m_dwSystemState = 0;     // state word of the last GETDWORD (read pair's guard)
    SYSTEMTIME m_stDateTime = {};  // clock of the last GETDATETIME (read pair's guard)
    // The wrapper's copy of the block a "set block" request sends (read pair's guard). The
    // request takes its data from here through OnSetBlock, never from the caller's buffer, so
    // an upload abandoned at its time-out cannot read that buffer once the call has returned.
    std::vector<BYTE> m_sendData;
    std::atomic<int64_t> m_timerDeadline{0};  // steady-clock ns; 0 = disarmed
    bool m_fThreadStarted = false;
};

// The wrapper object, for the callbacks and the callback thread.
VK_EXPORT extern CVKRemote* global_this_pointer;

#endif
