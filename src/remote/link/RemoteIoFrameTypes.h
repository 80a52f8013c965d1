// The bytes of the V2 link on the wire: the framing bytes, the frame types and the operation
// characters of request frames. The link owns them; the command layer and the controller
// build and read frames with the same names, so that each value is written only here.
#ifndef REMOTEIO_FRAME_TYPES_H
#define REMOTEIO_FRAME_TYPES_H

#include "VK_new_common_header.h"

// Framing: a frame lies between two flags; a byte that would read as framing is sent as the
// escape followed by the byte XORed with the escape mask.
constexpr VK_BYTE REMOTEIO_V2_FLAG = 0x16;
constexpr VK_BYTE REMOTEIO_V2_ESCAPE = 0x10;
constexpr VK_BYTE REMOTEIO_V2_ESCAPE_XOR = 0x40;
// Flow-control characters a serial line may act on, so they are escaped as well.
constexpr VK_BYTE REMOTEIO_V2_XON = 0x11;
constexpr VK_BYTE REMOTEIO_V2_XOFF = 0x13;

// Control frames (types below REMOTEIO_TYPE_FIRSTDATA carry no sequence number of their own).
constexpr VK_BYTE REMOTEIO_TYPE_LOADER = 0x18;
constexpr VK_BYTE REMOTEIO_TYPE_LOADERANSWER = 0x19;
constexpr VK_BYTE REMOTEIO_TYPE_ECHO = 0x28;
constexpr VK_BYTE REMOTEIO_TYPE_ECHOACK = 0x29;
constexpr VK_BYTE REMOTEIO_TYPE_DIAG = 0x2E;
constexpr VK_BYTE REMOTEIO_TYPE_DEBUG = 0x2F;
constexpr VK_BYTE REMOTEIO_TYPE_RESET = 0x30;
constexpr VK_BYTE REMOTEIO_TYPE_KEEPALIVE = 0x31;
constexpr VK_BYTE REMOTEIO_TYPE_NOTIFY = 0x32;  // notifications and key, touch events
constexpr VK_BYTE REMOTEIO_TYPE_SEQUENCE = 0x3F;

// Data frames, numbered by the link.
constexpr VK_BYTE REMOTEIO_TYPE_FIRSTDATA = 0x40;
constexpr VK_BYTE REMOTEIO_TYPE_REQUEST = 0x40;
constexpr VK_BYTE REMOTEIO_TYPE_ACCEPT = 0x41;
constexpr VK_BYTE REMOTEIO_TYPE_REJECT = 0x42;
constexpr VK_BYTE REMOTEIO_TYPE_BLOCK = 0x44;
constexpr VK_BYTE REMOTEIO_TYPE_BLOCKACK = 0x45;

// Operation characters of request frames, echoed in their answers.
constexpr VK_BYTE REMOTEIO_OP_DISCONNECT = '0';
constexpr VK_BYTE REMOTEIO_OP_SENSEINTERVAL = '1';
constexpr VK_BYTE REMOTEIO_OP_REGISTER = '3';
constexpr VK_BYTE REMOTEIO_OP_ASK = '4';  // items asked for, the model request included
constexpr VK_BYTE REMOTEIO_OP_SET = '5';
constexpr VK_BYTE REMOTEIO_OP_GETBLOCK = '6';
constexpr VK_BYTE REMOTEIO_OP_SETBLOCK = '7';

#endif
