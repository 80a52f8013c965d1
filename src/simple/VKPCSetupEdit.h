// What the simple API's setup, trigger, table, program, protocol and screen functions share:
// the setup layout of each option board reduced to data (its size and where the few fields
// that LAN boards also have lie), a buffer that holds any of those layouts, the model and
// board predicates, and the conversions between the analyzer's stored blocks and the compact
// records. Everything here works on memory only, so it is tested without an analyzer; the
// exported functions add the setup transfers around it.
#ifndef VKPC_SIMPLE_SETUPEDIT_H
#define VKPC_SIMPLE_SETUPEDIT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "VKDef.h"
#include "VKPC.h"
#include "VKSetupmTaloren.h"

namespace VKSIMPLE {

// How a board's setup is fetched and sent, and which field places it has.
enum class SetupKind {
    Standard,     // TALOREN section, GetSetup / SetSetup
    SerialBoard,  // XB9R: TALOREN places up to the recording control, GetSetup2 / SetSetup2
    LanBoard,     // the LAN layouts: only capture buffer and time stamps are shared
};

struct BoardSetup {
    DWORD dwExboard;  // VK_EXBOARD_* (the last row: any other board)
    SetupKind eKind;
    DWORD cbSection;        // bytes of the section, header included
    DWORD offCaptureBuf;    // section offset of CaptureSet.eCaptureBuf
    DWORD offTimeStampRec;  // section offset of RecordControl.eTimeStampRec
    DWORD offBscTranslate;  // section offset of DisplayControl.fBscTranslate (0: none)
};

// The row of the connected board.
const BoardSetup& BoardSetupOf(DWORD dwExboard);

enum : DWORD { VK_SETUPBUFFER_SIZE = 5300 };

// Room for the largest layout. The standard section view is valid for the Standard and
// SerialBoard kinds; LAN layouts are reached through their byte offsets.
union SetupImage {
    TALOREN::VK_STDSETUPSECTION Std;
    BYTE b[VK_SETUPBUFFER_SIZE];
};
static_assert(sizeof(SetupImage) == VK_SETUPBUFFER_SIZE, "the setup buffer holds the largest layout");

bool IsLanBoardId(DWORD dwExboard);
bool ModelFuncAllowed(DWORD dwModel, char eFunction);
bool ModelProtocolAllowed(DWORD dwModel, char eProtocol);

// The time-stamp recording field, with the XB9R extension bit folded in.
void StoreTimeStampRec(SetupImage& s, const BoardSetup& board, char v);
char LoadTimeStampRec(const SetupImage& s, const BoardSetup& board);

// Trigger records <-> the setup's trigger (number below NOF_VK_TRIGGER).
void StoreTrigger(TALOREN::VK_TRIGGERSETUP& t, const VK_TRIGGERFACTOR& f, const VK_TRIGGERACTION& a);
void LoadTrigger(const TALOREN::VK_TRIGGERSETUP& t, VK_TRIGGERFACTOR& f, VK_TRIGGERACTION& a);

// The current value of a timer (tm_ct 0) or counter from a capture description block of
// cbBlock bytes; false when the block is malformed or the number is not below the count.
bool FindTimerCounter(const BYTE* pBlock, DWORD cbBlock, int tm_ct, int number, DWORD* val);

// A table set as received (extended when fEx) -> the record; false for an empty or
// malformed set. Entries from the set's table count on are left alone.
bool TablesFromSet(const BYTE* pSet, bool fEx, VK_TABLE& t);
// The record -> both table sets; false when the lengths are negative or exceed 16384.
bool SetsFromTables(const VK_TABLE& t, TALOREN::VK_STDTABLESETSECTION& std, TALOREN::VK_STDEXTABLESETSECTION& ex);
// Replaces table number of a record in place, moving the later tables; count tables exist.
bool ReplaceTable(VK_TABLE& t, int count, int number, const VK_LTABLE& elem);

bool ProgramsFromSet(const TALOREN::VK_STDPROGRAMSETSECTION& set, VK_PROGRAMALL& p);
bool SetFromPrograms(const VK_PROGRAMALL& p, TALOREN::VK_STDPROGRAMSETSECTION& set);

// Copies the record's member of eProtocol into / out of the standard section's Config;
// false for a protocol outside the ten of the record.
bool StoreProtocol(TALOREN::VK_STDSETUPSECTION& s, const VK_SETUP_PROTOCOL& p);
bool LoadProtocol(const TALOREN::VK_STDSETUPSECTION& s, VK_SETUP_PROTOCOL& p);

// Copies between a stored record and a compact record in one direction: To is true when the
// compact record goes into the stored one. A conversion lists each field once for both
// directions, so a field cannot be carried one way and forgotten the other.
template <bool To, class S, class R>
void CopyField(S& stored, R& record)
{
    if constexpr (To)
        stored = static_cast<S>(record);
    else
        record = static_cast<R>(stored);
}

template <bool To, std::size_t N>
void CopyChars(char (&stored)[N], char (&record)[N])
{
    if constexpr (To)
        std::memcpy(stored, record, N);
    else
        std::memcpy(record, stored, N);
}

// A masked byte of four stored bytes and its two-byte compact form.
template <bool To, class S, class R>
void CopyMasked(S& stored, R& record)
{
    CopyField<To>(stored.bMask, record.bMask);
    CopyField<To>(stored.bPattern, record.bPattern);
}

// The screen of the model group: none, the analyzer's BMP, or the monochrome display memory.
enum class ScreenKind { None, Bitmap, Monochrome };
ScreenKind ScreenKindOf(DWORD dwModel);

}  // namespace VKSIMPLE

#endif
