// Helpers shared by the sources of the command object. All of them run inside the
// controller lock.
#ifndef REMOTE_COMMAND_PRIVATE_H
#define REMOTE_COMMAND_PRIVATE_H

#include <stddef.h>

#include "remote/control/RemoteBytes.h"
#include "remote/control/RemoteControlPrivate.h"
#include "remote/link/RemoteIoFrameTypes.h"
#include "remote/port/RemoteFrame.h"

// Steps of a command.
enum : int {
    RCMD_STEP_IDLE = 0,
    RCMD_STEP_WAITANSWER = 1,
    RCMD_STEP_SECONDSTOP = 2,
    RCMD_STEP_RECEIVING = 3,
    RCMD_STEP_SENDING = 4,
    RCMD_STEP_WAITSENT = 5,
    RCMD_STEP_LASTSENT = 6,
    RCMD_STEP_REBOOTING = 7,
};

constexpr int RCMD_COUNTDOWN = 5000;
constexpr int RCMD_REBOOT_COUNTDOWN = 3000;
constexpr size_t RCMD_V1_PORTION = 128;
constexpr size_t RCMD_V2_PORTION = 1014;
// Commands that may run on one connection at once: every one of them must get a frame id of
// its own (0 to 0x7F, less the controller's own), so that an answer cannot reach the wrong
// command and an abort can reach them all.
constexpr int RCMD_MAX_RUNNING = 127;

// Type of a sent V2 frame, read from its wire bytes (the flag, then the type, which is never
// stuffed); 0 for a V1 frame.
inline VK_BYTE RemoteCommand_SentType_(const struct RemoteFrame* pFrame)
{
    const VK_BYTE* b = RemoteFrame_Bytes(pFrame);
    return RemoteFrame_Length(pFrame) >= 2 && b[0] == REMOTEIO_V2_FLAG ? b[1] : 0;
}

// Whether the command runs on a V2 connection (the controller's phase tells).
bool RemoteCommand_IsV2_(const RemoteCommand* pCommand) VK_REQUIRES(pCommand->pOwner->csControl);

// Block transfers: start and the frames, sends and time-outs of codes 5 and 6.
VK_RESULT RemoteCommand_StartBlock_(RemoteCommand* pCommand) VK_REQUIRES(pCommand->pOwner->csControl);
bool RemoteCommand_BlockFrame_(RemoteCommand* pCommand, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData)
    VK_REQUIRES(pCommand->pOwner->csControl);
void RemoteCommand_BlockSent_(RemoteCommand* pCommand, const struct RemoteFrame* pFrame)
    VK_REQUIRES(pCommand->pOwner->csControl);

// Application callbacks of the command's controller.
void RemoteCommand_Progress_(RemoteCommand* pCommand, size_t current, size_t total)
    VK_REQUIRES(pCommand->pOwner->csControl);

#endif
