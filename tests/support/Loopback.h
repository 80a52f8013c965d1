// Port options for the library's tests over loopback, and the environment that initialises the
// library for a test program; the sockets and waits themselves are in Sockets.h.
#ifndef VK_TEST_SUPPORT_LOOPBACK_H
#define VK_TEST_SUPPORT_LOOPBACK_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "VKRemote.h"
#include "support/Sockets.h"

namespace vktest {

// Port options for a TCP connection to host:service.
inline VKREMOTE_PORTOPTION TcpOption(const char* host, const std::string& service)
{
    VKREMOTE_PORTOPTION o;
    std::memset(&o, 0, sizeof(o));
    o.cbSize = sizeof(o);
    o.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
    std::snprintf(o.HostName, sizeof(o.HostName), "%s", host);
    std::snprintf(o.SerialService, sizeof(o.SerialService), "%s", service.c_str());
    return o;
}

inline VKREMOTE_PORTOPTION LoopbackOption(std::uint16_t port) { return TcpOption("127.0.0.1", std::to_string(port)); }

// Initialises the library once for a whole test program that uses the exported API.
class LibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(VKRemote_Initialize(), VK_RESULT_NOERROR); }
    void TearDown() override { VKRemote_Finalize(); }
};

}  // namespace vktest

#endif
