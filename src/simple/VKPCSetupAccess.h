// The read-modify-write around the simple API's setup functions: fetch the whole setup in the
// connected board's layout, let the caller read or change fields, and send the whole setup
// back in that same layout. A refusal happens before anything is sent.
#ifndef VKPC_SIMPLE_SETUPACCESS_H
#define VKPC_SIMPLE_SETUPACCESS_H

#include <cstring>
#include <memory>
#include <new>

#include "simple/CVKRemote.h"
#include "simple/VKPCSetupEdit.h"

namespace VKSIMPLE {

const BoardSetup& ConnectedBoard();
DWORD ConnectedModel();

// The setup of the connected board into s (cleared first); false when the transfer fails, a
// reader refuses the block, or the block is headed by a foreign identifier.
bool ReadSetup(const BoardSetup& board, SetupImage& s);
// The standard setup (GetSetup) with the configurations its reader leaves out taken from the
// received block, so that sending it back keeps them; false when the fetch fails.
bool ReadStdSetup(TALOREN::VK_STDSETUPSECTION& s);
bool WriteSetup(const BoardSetup& board, SetupImage& s);

// A zeroed setup buffer on the heap (the simple API's callers may run on small stacks).
inline std::unique_ptr<SetupImage> NewSetupImage()
{
    std::unique_ptr<SetupImage> s(new (std::nothrow) SetupImage);
    if (s)
        std::memset(s.get(), 0, sizeof *s);
    return s;
}

// Reads the setup and hands it to read (which returns the result); 0 on a LAN board unless
// fLan, and when the setup cannot be read.
template <class F>
int WithSetup(bool fLan, F&& read)
{
    const BoardSetup& board = ConnectedBoard();
    if (!fLan && board.eKind == SetupKind::LanBoard)
        return VK_FAIL;
    std::unique_ptr<SetupImage> s = NewSetupImage();
    if (!s || !ReadSetup(board, *s))
        return VK_FAIL;
    return read(board, *s);
}

// Reads the setup, lets edit change it (edit returns false to refuse), sends it back.
template <class F>
int EditSetup(bool fLan, F&& edit)
{
    return WithSetup(fLan, [&](const BoardSetup& board, SetupImage& s) {
        if (!edit(board, s))
            return VK_FAIL;
        return WriteSetup(board, s) ? VK_SUCCESS : VK_FAIL;
    });
}

}  // namespace VKSIMPLE

#endif
