// User tables and programs: the analyzer's table and program sets in the simple API's records.
#include <cstring>

#include "simple/VKPCSetupAccess.h"

namespace VKSIMPLE {

namespace {

// Fills one table set from the record; Info and Data are the set's own members.
template <class Set>
void BuildSet(const VK_TABLE& t, DWORD dwId, int nTable, Set& set)
{
    // Clearing first leaves the unused positions and data words zero, whatever the buffer held
    // before.
    std::memset(&set, 0, sizeof set);
    set.Header.dwId = dwId;
    set.Body.Info.nTable = static_cast<short>(nTable);
    set.Body.Info.sPadding = 0;
    int cursor = 0;
    // Entries are taken in sequence from the front of the record, and t.start is not consulted, so
    // the tables must lie back to back in index order. ReadSet and ReplaceTable keep them that
    // way. Lengths 3 and 2 give tops 0 and 3.
    for (int i = 0; i < nTable; ++i) {
        set.Body.Info.Pos[i].sTop = static_cast<short>(cursor);
        set.Body.Info.Pos[i].sCurrent = 0;
        for (int k = 0; k < t.length[i]; ++k, ++cursor)
            set.Body.wData[cursor] = static_cast<WORD>(t.character[cursor] | t.flag[cursor] << 8);
    }
    // The extra position after the last table marks its end; ReadSet needs it to find the last
    // length. With lengths 3 and 2 it holds 5.
    set.Body.Info.Pos[nTable].sTop = static_cast<short>(cursor);
    set.Body.Info.Pos[nTable].sCurrent = 0;
    // Covers the body up to the last used word, at two bytes a word, without the header: five
    // entries add 10 to the offset of wData.
    set.Header.dwSize = static_cast<DWORD>(offsetof(decltype(set.Body), wData) + 2 * cursor);
}

// A set stores only where each table begins, so a table's length comes from the next table's top.
// Tops 0, 3, 5 give lengths 3 and 2. When false is returned midway, t may already hold the earlier
// tables.
template <class Body>
bool ReadSet(const Body& body, int capacity, VK_TABLE& t)
{
    const int nTable = body.Info.nTable;
    if (nTable <= 0 || nTable > capacity)
        return false;
    int cursor = 0;
    for (int i = 0; i < nTable; ++i) {
        const int end = body.Info.Pos[i + 1].sTop;
        // Checked before copying, since end bounds the index into wData. An end below cursor is
        // not refused: the loop does not run, and the table comes out empty.
        if (end > TALOREN::NOF_VK_DATATABLEDATA)
            return false;
        t.start[i] = cursor;
        t.length[i] = 0;
        for (; cursor < end; ++cursor) {
            t.character[cursor] = static_cast<BYTE>(body.wData[cursor] & 0xFF);
            t.flag[cursor] = static_cast<BYTE>(body.wData[cursor] >> 8);
            ++t.length[i];
        }
    }
    return true;
}

}  // namespace

// pSet must offer as many bytes as the chosen section type holds, because the whole section is
// copied into a typed local before it is read.
bool TablesFromSet(const BYTE* pSet, bool fEx, VK_TABLE& t)
{
    if (pSet == nullptr)
        return false;
    if (fEx) {
        TALOREN::VK_STDEXTABLESETSECTION set;
        std::memcpy(&set, pSet, sizeof set);
        return ReadSet(set.Body, TALOREN::NOF_VK_STDEXTABLE, t);
    }
    TALOREN::VK_STDTABLESETSECTION set;
    std::memcpy(&set, pSet, sizeof set);
    return ReadSet(set.Body, TALOREN::NOF_VK_STDTABLENO_USER, t);
}

// All lengths are checked before either set is touched, so a refusal leaves both as they were. The
// limit on the sum also keeps BuildSet's running position within a short.
bool SetsFromTables(const VK_TABLE& t, TALOREN::VK_STDTABLESETSECTION& std, TALOREN::VK_STDEXTABLESETSECTION& ex)
{
    long total = 0;
    for (int i = 0; i < NOF_VK_LTABLE; ++i) {
        if (t.length[i] < 0 || t.length[i] > VK_LTABLE_MAX)
            return false;
        total += t.length[i];
    }
    if (total > VK_LTABLE_MAX)
        return false;
    // The same record fills both sets, but the standard one takes just its first
    // NOF_VK_STDTABLENO_USER tables.
    BuildSet(t, FILESECTIONID_TABLE_STD, TALOREN::NOF_VK_STDTABLENO_USER, std);
    BuildSet(t, FILESECTIONID_TABLE_STDEX, TALOREN::NOF_VK_STDEXTABLE, ex);
    return true;
}

bool ReplaceTable(VK_TABLE& t, int count, int number, const VK_LTABLE& elem)
{
    if (count <= 0 || count > NOF_VK_LTABLE || number < 0 || number >= count)
        return false;
    if (elem.length < 0 || elem.length > VK_LTABLE_MAX)
        return false;
    // With lengths 3, 2, 4 and a new length 5 for table 1: end is 5, last is 9 and shift is 3. The
    // four entries at 5 move to 8, and the start of table 2 becomes 8.
    const long end = static_cast<long>(t.start[number]) + t.length[number];
    const long last = static_cast<long>(t.start[count - 1]) + t.length[count - 1];
    const long shift = static_cast<long>(elem.length) - t.length[number];
    // All refusals come before the first write, so a false result leaves the record unchanged. The
    // last test limits the total after the change, not just the new table.
    if (t.start[number] < 0 || end > last || last > VK_LTABLE_MAX || last + shift > VK_LTABLE_MAX)
        return false;
    // The tail has to move before the new entries are copied, or a longer table would overwrite
    // its successor. Source and destination can overlap, hence memmove.
    std::memmove(t.character + end + shift, t.character + end, static_cast<std::size_t>(last - end));
    std::memmove(t.flag + end + shift, t.flag + end, static_cast<std::size_t>(last - end));
    std::memcpy(t.character + t.start[number], elem.character, static_cast<std::size_t>(elem.length));
    std::memcpy(t.flag + t.start[number], elem.flag, static_cast<std::size_t>(elem.length));
    t.length[number] = elem.length;
    // Later starts move by the same shift as their data, which keeps the tables back to back as
    // BuildSet requires. shift is negative when the table shrinks.
    for (int i = number + 1; i < count; ++i)
        t.start[i] += static_cast<int>(shift);
    return true;
}

// Unlike ReadSet, this accepts a count of zero and then leaves p untouched; programs from nProgram
// on are likewise left alone.
bool ProgramsFromSet(const TALOREN::VK_STDPROGRAMSETSECTION& set, VK_PROGRAMALL& p)
{
    const int nProgram = set.Body.Info.nProgram;
    if (nProgram < 0 || nProgram > NOF_VK_PROGRAM)
        return false;
    int cursor = 0;
    for (int i = 0; i < nProgram; ++i) {
        const int end = set.Body.Info.Pos[i + 1].sTop;
        // Two limits apply: end must stay within the set's step array, and the difference must fit
        // the step array of a single program.
        if (end > TALOREN::NOF_VK_PROGRAMSTEP_ALL || end - cursor > VK_LPROGRAM_MAX)
            return false;
        p.program[i].length = 0;
        for (; cursor < end; ++cursor)
            std::memcpy(p.program[i].program_step[p.program[i].length++], set.Body.Step[cursor].b, 16);
    }
    return true;
}

// Each length and then the sum are checked before set is cleared, so a refusal does not alter it.
bool SetFromPrograms(const VK_PROGRAMALL& p, TALOREN::VK_STDPROGRAMSETSECTION& set)
{
    int total = 0;
    for (const VK_LPROGRAM& one : p.program) {
        if (one.length < 0 || one.length > VK_LPROGRAM_MAX)
            return false;
        total += one.length;
    }
    if (total > VK_LPROGRAM_ALL_MAX)
        return false;
    std::memset(&set, 0, sizeof set);
    set.Header.dwId = FILESECTIONID_PROGRAM_STD1;
    // The set declares the full number of programs, empty ones included; an empty program has the
    // same top as its successor.
    set.Body.Info.nProgram = NOF_VK_PROGRAM;
    int cursor = 0;
    for (int i = 0; i < NOF_VK_PROGRAM; ++i) {
        set.Body.Info.Pos[i].sTop = static_cast<short>(cursor);
        for (int k = 0; k < p.program[i].length; ++k, ++cursor)
            std::memcpy(set.Body.Step[cursor].b, p.program[i].program_step[k], 16);
    }
    set.Body.Info.Pos[NOF_VK_PROGRAM].sTop = static_cast<short>(cursor);
    return true;
}

}  // namespace VKSIMPLE

using namespace VKSIMPLE;

// Which table set the last VKGetTableAll received.
int bTableEx = FALSE;

namespace {

// Returns null instead of throwing when memory runs out, so callers must test the pointer. T has
// to be a plain record, since it is cleared bytewise.
template <class T>
std::unique_ptr<T> NewZeroed()
{
    std::unique_ptr<T> p(new (std::nothrow) T);
    if (p)
        std::memset(p.get(), 0, sizeof *p);
    return p;
}

bool ProgramsAllowed()
{
    return ConnectedBoard().eKind != SetupKind::LanBoard && ModelFuncAllowed(ConnectedModel(), VK_FUNCTION_PROGRAM);
}

}  // namespace

int VKGetTableAll(VK_TABLE* rettable)
{
    if (rettable == nullptr || ConnectedBoard().eKind == SetupKind::LanBoard || global_this_pointer == nullptr)
        return VK_FAIL;
    auto set = NewZeroed<TALOREN::VK_STDEXTABLESETSECTION>();
    if (!set)
        return VK_FAIL;
    // The buffer has the extended type, and fEx reports which of the two layouts arrived in it.
    BOOL fEx = FALSE;
    if (global_this_pointer->GetTable(set.get(), sizeof *set, &fEx) != VK_RESULT_NOERROR)
        return VK_FAIL;
    // Set before the block is decoded, so it reflects the last transfer that succeeded even if
    // decoding then fails. VKSetTable relies on it right after its own VKGetTableAll call.
    bTableEx = fEx ? TRUE : FALSE;
    return TablesFromSet(reinterpret_cast<const BYTE*>(set.get()), fEx != FALSE, *rettable) ? VK_SUCCESS : VK_FAIL;
}

int VKSetTableAll(VK_TABLE* table)
{
    if (table == nullptr || ConnectedBoard().eKind == SetupKind::LanBoard || global_this_pointer == nullptr)
        return VK_FAIL;
    auto std = NewZeroed<TALOREN::VK_STDTABLESETSECTION>();
    auto ex = NewZeroed<TALOREN::VK_STDEXTABLESETSECTION>();
    if (!std || !ex || !SetsFromTables(*table, *std, *ex))
        return VK_FAIL;
    // Both forms are handed over together, so bTableEx plays no part in sending.
    return global_this_pointer->SetTable(std.get(), ex.get()) == VK_RESULT_NOERROR ? VK_SUCCESS : VK_FAIL;
}

int VKGetTable(int number, VK_LTABLE* tableelem)
{
    if (tableelem == nullptr || number < 0 || number >= NOF_VK_LTABLE || ConnectedBoard().eKind == SetupKind::LanBoard)
        return VK_FAIL;
    // Zeroing matters here: a number beyond the tables received finds start 0 and length 0 and
    // returns an empty table with success.
    auto all = NewZeroed<VK_TABLE>();
    if (!all || !VKGetTableAll(all.get()))
        return VK_FAIL;
    const int start = all->start[number];
    const int length = all->length[number];
    // Subtracting length from the limit, rather than adding it to start, avoids integer overflow.
    // Entries of the caller's record past length are not written.
    if (start < 0 || length < 0 || length > VK_LTABLE_MAX || start > VK_LTABLE_MAX - length)
        return VK_FAIL;
    tableelem->length = length;
    std::memcpy(tableelem->character, all->character + start, static_cast<std::size_t>(length));
    std::memcpy(tableelem->flag, all->flag + start, static_cast<std::size_t>(length));
    return VK_SUCCESS;
}

// Reads all tables, replaces one and sends them all back, since the transfer works on whole sets.
// The range of number is left to ReplaceTable, because the count is known only after the read.
int VKSetTable(int number, VK_LTABLE tableelem)
{
    if (ConnectedBoard().eKind == SetupKind::LanBoard || tableelem.length < 0 || tableelem.length > VK_LTABLE_MAX)
        return VK_FAIL;
    auto all = NewZeroed<VK_TABLE>();
    if (!all || !VKGetTableAll(all.get()))
        return VK_FAIL;
    // Must follow VKGetTableAll, which sets bTableEx for the set just received.
    const int count = bTableEx ? static_cast<int>(NOF_VK_LTABLE) : static_cast<int>(TALOREN::NOF_VK_STDTABLENO_USER);
    if (!ReplaceTable(*all, count, number, tableelem))
        return VK_FAIL;
    return VKSetTableAll(all.get());
}

int VKSetTableString(int number, char* str)
{
    if (str == nullptr || ConnectedBoard().eKind == SetupKind::LanBoard)
        return VK_FAIL;
    const std::size_t length = strnlen(str, VK_LTABLE_MAX);
    // A length equal to the limit means no terminator was found in range, so the longest accepted
    // string has VK_LTABLE_MAX - 1 characters. The terminator is not stored.
    if (length == 0 || length >= VK_LTABLE_MAX)
        return VK_FAIL;
    auto elem = NewZeroed<VK_LTABLE>();
    if (!elem)
        return VK_FAIL;
    elem->length = static_cast<int>(length);
    // The flags stay zero from NewZeroed.
    std::memcpy(elem->character, str, length);
    return VKSetTable(number, *elem);
}

int VKGetProgramAll(VK_PROGRAMALL* retprogram)
{
    if (retprogram == nullptr || !ProgramsAllowed() || global_this_pointer == nullptr)
        return VK_FAIL;
    auto set = NewZeroed<TALOREN::VK_STDPROGRAMSETSECTION>();
    if (!set || global_this_pointer->GetProgram(set.get()) != VK_RESULT_NOERROR)
        return VK_FAIL;
    return ProgramsFromSet(*set, *retprogram) ? VK_SUCCESS : VK_FAIL;
}

int VKSetProgramAll(VK_PROGRAMALL* program)
{
    if (program == nullptr || !ProgramsAllowed() || global_this_pointer == nullptr)
        return VK_FAIL;
    auto set = NewZeroed<TALOREN::VK_STDPROGRAMSETSECTION>();
    if (!set || !SetFromPrograms(*program, *set))
        return VK_FAIL;
    return global_this_pointer->SetProgram(set.get()) == VK_RESULT_NOERROR ? VK_SUCCESS : VK_FAIL;
}

int VKGetProgram(int number, VK_LPROGRAM* programelem)
{
    if (programelem == nullptr || !ProgramsAllowed() || number < 0 || number >= NOF_VK_PROGRAM)
        return VK_FAIL;
    auto all = NewZeroed<VK_PROGRAMALL>();
    if (!all || !VKGetProgramAll(all.get()))
        return VK_FAIL;
    // Copies the whole record, so steps past its length arrive as zeros from NewZeroed.
    std::memcpy(programelem, &all->program[number], sizeof *programelem);
    return VK_SUCCESS;
}

int VKSetProgram(int number, VK_LPROGRAM programelem)
{
    if (!ProgramsAllowed() || number < 0 || number >= NOF_VK_PROGRAM || programelem.length < 0 ||
        programelem.length > VK_LPROGRAM_MAX)
        return VK_FAIL;
    // The other programs are fetched first so that sending the set keeps them. A length that fits
    // one program can still be refused later, when SetFromPrograms checks the sum.
    auto all = NewZeroed<VK_PROGRAMALL>();
    if (!all || !VKGetProgramAll(all.get()))
        return VK_FAIL;
    std::memcpy(&all->program[number], &programelem, sizeof programelem);
    return VKSetProgramAll(all.get());
}
