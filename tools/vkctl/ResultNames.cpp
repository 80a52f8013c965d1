/*
 * Turns a VK_RESULT into text for messages and into an exit code for the shell. ResultName looks
 * in the table of named results first and falls back to the hexadecimal value with whatever its
 * low word tells. ExitCodeFor sorts failures into those where the analyzer was not reached and the
 * rest. The two work independently, so a result added to one is not thereby known to the other.
 */
#include "ResultNames.h"

#include <cstdint>
#include <cstdio>

namespace vkctl {
namespace {

struct NamedResult {
    VK_RESULT value;
    const char* name;
};

// Builds the value and its text from one word, so they cannot differ: VKCTL_RESULT(BUSY) gives
// VK_RESULT_BUSY and "VK_RESULT_BUSY".
#define VKCTL_RESULT(n)                                                                                                \
    {                                                                                                                  \
        VK_RESULT_##n, "VK_RESULT_" #n                                                                                 \
    }
constexpr NamedResult kResults[] = {
    VKCTL_RESULT(NOERROR),          VKCTL_RESULT(FALSE),
    VKCTL_RESULT(NOINTERFACE),      VKCTL_RESULT(INVALIDPOINTER),
    VKCTL_RESULT(FAILED),           VKCTL_RESULT(INVALIDFUNCTION),
    VKCTL_RESULT(FILENOTFOUND),     VKCTL_RESULT(PATHNOTFOUND),
    VKCTL_RESULT(ACCESSDENIED),     VKCTL_RESULT(INVALIDHANDLE),
    VKCTL_RESULT(INVALIDACCESS),    VKCTL_RESULT(INVALIDDATA),
    VKCTL_RESULT(OUTOFMEMORY),      VKCTL_RESULT(NOMOREFILES),
    VKCTL_RESULT(WRITEPROTECTED),   VKCTL_RESULT(BADUNIT),
    VKCTL_RESULT(NOTREADY),         VKCTL_RESULT(GENFAILURE),
    VKCTL_RESULT(SHARINGVIOLATION), VKCTL_RESULT(HANDLEDISKFULL),
    VKCTL_RESULT(UNSUPPORTED),      VKCTL_RESULT(FILEEXIST),
    VKCTL_RESULT(CANNOTMAKE),       VKCTL_RESULT(ALREADYASSIGNED),
    VKCTL_RESULT(INVALIDARG),       VKCTL_RESULT(BUFFEROVERFLOW),
    VKCTL_RESULT(DISKFULL),         VKCTL_RESULT(INVALIDNAME),
    VKCTL_RESULT(BADPATHNAME),      VKCTL_RESULT(BUSY),
    VKCTL_RESULT(ALREADYEXIST),     VKCTL_RESULT(TIMEOUT),
    VKCTL_RESULT(NOMOREITEMS),      VKCTL_RESULT(ABORTED),
    VKCTL_RESULT(INCOMPLETE),       VKCTL_RESULT(PENDING),
    VKCTL_RESULT(CANNOTCOMPLETE),   VKCTL_RESULT(IOERROR),
    VKCTL_RESULT(DEVNOTCONNECTED),  VKCTL_RESULT(NOTFOUND),
    VKCTL_RESULT(BADDEVICE),        VKCTL_RESULT(CANCELLED),
    VKCTL_RESULT(REQABORTED),       VKCTL_RESULT(CONABORTED),
    VKCTL_RESULT(DEVICEREMOVED),    VKCTL_RESULT(HOSTNOTFOUND),
    VKCTL_RESULT(PORTNOTFOUND),     VKCTL_RESULT(DEVICENOTFOUND),
    VKCTL_RESULT(UNITNOTFOUND),     VKCTL_RESULT(PORTBUSY),
    VKCTL_RESULT(DEVICEBUSY),       VKCTL_RESULT(UNITBUSY),
    VKCTL_RESULT(ALREADYOPEN),      VKCTL_RESULT(ALREADYCONNECT),
    VKCTL_RESULT(UNSUPPORTEDMODEL), VKCTL_RESULT(UNSUPPORTEDREMOTE),
    VKCTL_RESULT(REMOTEBUSY),       VKCTL_RESULT(BUFFERPROTECTED),
    VKCTL_RESULT(REMOTEFAILED),     VKCTL_RESULT(ALREADYINITIALIZED),
    VKCTL_RESULT(ANALYZERNOTFOUND), VKCTL_RESULT(MAXBLOCK_EXIST),
    VKCTL_RESULT(BIGNUM_EXIST),     VKCTL_RESULT(SHARINGVIOLATIONLF),
    VKCTL_RESULT(UNEXPECTEDCHANGE), VKCTL_RESULT(CONDITIONMISMATCH),
    VKCTL_RESULT(CANNOTDATAJOINT),
};
#undef VKCTL_RESULT

// Socket failures reach the application as system codes 10000 and up in the result's low word.
struct SocketWords {
    // The low word alone, without the facility in the high word.
    unsigned code;
    const char* words;
};
// A code missing here still counts as a socket failure in IsSocketResult; it only loses its words
// and is printed as a system error with its number.
constexpr SocketWords kSocketWords[] = {
    {10048, "address in use"},      {10049, "address not available"}, {10050, "network down"},
    {10051, "network unreachable"}, {10053, "connection aborted"},    {10054, "connection reset"},
    {10057, "not connected"},       {10060, "connection timed out"},  {10061, "connection refused"},
    {10064, "host down"},           {10065, "host unreachable"},
};

// The high word of an HRESULT that wraps a Win32 error code.
constexpr std::uint32_t kSystemFacility = 0x80070000u;

// True for low words 10000 to 11999 under the system facility, whether or not kSocketWords lists
// them.
bool IsSocketResult(VK_RESULT result)
{
    // Made unsigned so that masking and comparing work on the plain bit pattern.
    const std::uint32_t v = static_cast<std::uint32_t>(result);
    return (v & 0xFFFF0000u) == kSystemFacility && (v & 0xFFFFu) >= 10000 && (v & 0xFFFFu) < 12000;
}

}  // namespace

std::string ResultName(VK_RESULT result)
{
    // Searched first, so a system code with a name of its own is shown by that name and never
    // reaches the number below.
    for (const NamedResult& r : kResults)
        if (r.value == result)
            return r.name;
    const std::uint32_t v = static_cast<std::uint32_t>(result);
    char text[64];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
    std::string name = text;
    // For a value not named above, 0x8007274C has low word 10060 and gives "0x8007274C (connection
    // timed out)"; 0x80072744, low word 10052, is not listed and gives "0x80072744 (system error
    // 10052)".
    if ((v & 0xFFFF0000u) == kSystemFacility) {
        for (const SocketWords& w : kSocketWords)
            if (w.code == (v & 0xFFFFu))
                return name + " (" + w.words + ")";
        return name + " (system error " + std::to_string(v & 0xFFFFu) + ")";
    }
    return name + " (unknown result)";
}

ExitCode ExitCodeFor(VK_RESULT result)
{
    if (!VK_FAILED(result))
        return kExitOk;
    // Tested ahead of the switch because socket failures are a whole range, which the single cases
    // do not cover.
    if (IsSocketResult(result))
        return kExitNotConnected;
    switch (result) {
    // Results taken to mean that the analyzer could not be reached or went away. The file and path
    // results belong here as well, so a command should not pass failures of its own local files
    // through this function.
    case VK_RESULT_HOSTNOTFOUND:
    case VK_RESULT_PORTNOTFOUND:
    case VK_RESULT_DEVICENOTFOUND:
    case VK_RESULT_UNITNOTFOUND:
    case VK_RESULT_ANALYZERNOTFOUND:
    case VK_RESULT_NOTFOUND:
    case VK_RESULT_FILENOTFOUND:
    case VK_RESULT_PATHNOTFOUND:
    case VK_RESULT_DEVNOTCONNECTED:
    case VK_RESULT_CONABORTED:
    case VK_RESULT_DEVICEREMOVED:
    case VK_RESULT_NOTREADY:
    case VK_RESULT_PORTBUSY:
        return kExitNotConnected;
    // A failure not listed above ends here, including timeouts, the other busy results and values
    // unknown to kResults.
    default:
        return kExitFailed;
    }
}

}  // namespace vkctl
