// The ADDRESS argument of vkctl: one text for every way of reaching an analyzer, turned into
// the remote API's port option.
#ifndef VKCTL_ADDRESS_H
#define VKCTL_ADDRESS_H

#include <string>

#include "VKRemote.h"

namespace vkctl {

// Fills port (cbSize and every field) from text, or returns false with a one-line reason in
// error. Forms:
//   tcp:HOST[:PORT]                        TCP, port 10101 unless given
//   serial:DEVICE[:BAUD[:PARITY]]           serial line, 115200 bit/s, parity none|odd|even
//   usb:SERIAL                              USB analyzer by serial number (empty: the first)
//   xport:HOST, draval:HOST                 LAN converters with their UDP set-up
//   ombra:HOST[:PORT]                       OMBRA converter, TCP port 33333 unless given
// and the simple API's plain strings: a device path, COMn, IPv4[:PORT], a USB serial number.
bool ParseAddress(const std::string& text, VKREMOTE_PORTOPTION& port, std::string& error);

}  // namespace vkctl

#endif
