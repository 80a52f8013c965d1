/*
 * Supplies canned model answers and option sets, and installs handlers that script how a Simulator
 * responds at the connection steps. The item lists go through V2Options into SimOptions, while the
 * scripting functions act on a Simulator that already exists. Silence is made by installing a
 * handler that sends nothing, so the request is still received. FindRequest then searches the
 * recorded frames for what the PC sent.
 */
#include "SimIdentity.h"

#include <cstring>

namespace vksim {

namespace {

// Least significant byte first: Le(0x00020101, 4) gives 01 01 02 00. n must not exceed 4, since a
// 32-bit value can't be shifted by 32 or more; a smaller n drops the high bytes.
Bytes Le(std::uint32_t v, std::size_t n)
{
    Bytes b;
    for (std::size_t i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
    return b;
}

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

void Nothing(Session&, const RecordedFrame&) {}

// Skips the first payload byte and compares the rest with text. The size test comes first, so
// memcmp never reads past a short or empty payload.
bool PayloadIs(const RecordedFrame& f, const char* text)
{
    const std::size_t n = std::strlen(text);
    return f.payload.size() == n + 1 && std::memcmp(f.payload.data() + 1, text, n) == 0;
}

}  // namespace

std::vector<ModelItem> KappaModelItems()
{
    return {
        {0x0001, Le(0x00020101, 4)}, {0x0002, Text("VK-KAPPA1")}, {0x0280, Le(1, 4)},
        {0x0281, Text("")},          {0x0003, Le(0x0200, 2)},     {0x0004, Text("2.00")},
        {0x0005, Le(0x003B870F, 4)}, {0x0006, Le(0x00000107, 4)}, {0x0007, Le(0, 4)},
        {0x0008, Le(0, 4)},          {0x0022, Le(115, 2)},
    };
}

std::vector<ModelItem> TorraEarlyModelItems()
{
    return {
        {0x0001, Le(0x00012002, 4)}, {0x0011, Le(0x00012003, 4)}, {0x0012, Text("VK-TORRA3")}, {0x0280, Le(0x23, 1)},
        {0x0003, Le(0x0100, 2)},     {0x0004, Text("1.00")},      {0x0005, Le(0x0000870F, 4)}, {0x0022, Le(921, 2)},
    };
}

std::vector<ModelItem> LanBoardModelItems()
{
    // Item 0x0022 takes four bytes here because 100000 doesn't fit in the two bytes the other
    // lists use for it.
    return {
        {0x0001, Le(0x00020109, 4)}, {0x0002, Text("VK-KAPPA1")}, {0x0280, Le(0x17, 4)},       {0x0281, Text("XB7G")},
        {0x0003, Le(0x0310, 2)},     {0x0004, Text("3.10")},      {0x0005, Le(0x00000100, 4)}, {0x0006, Le(0, 4)},
        {0x0007, Le(0x00000014, 4)}, {0x0008, Le(0, 4)},          {0x0022, Le(100000, 4)},
    };
}

std::vector<ModelItem> DunaCanModelItems()
{
    return {
        {0x0001, Le(0x00010013, 4)},
        {0x0003, Le(0x0120, 2)},
    };
}

std::string OskcModelLine(const char* pszVersion) { return std::string("VK-OSKC ") + pszVersion; }

SimOptions V1OskcOptions(bool fSwitchable, const char* pszVersion)
{
    SimOptions o;
    o.protocol = fSwitchable ? Protocol::V1Switchable : Protocol::V1;
    o.v1ModelLine = OskcModelLine(pszVersion);
    return o;
}

SimOptions V2Options(std::vector<ModelItem> items)
{
    SimOptions o;
    o.modelItems = std::move(items);
    return o;
}

void SilenceAt(Simulator& sim, Step step)
{
    switch (step) {
    case Step::Probe:
        sim.SetControlHandler(0x28, Nothing);
        sim.SetV1CommandHandler("@@@", Nothing);
        break;
    case Step::V1Switch:
        sim.SetV1CommandHandler("@X", Nothing);
        break;
    case Step::V1Model:
        sim.SetV1CommandHandler("T0", Nothing);
        break;
    case Step::V1Quit:
        sim.SetV1CommandHandler("Q", Nothing);
        break;
    // Only the loader frame goes unanswered; the normal-mode frame still gets 0. The NormalMode
    // case is the reverse, with 1 as the loader's answer.
    case Step::Loader:
        SetLoaderAnswers(sim, -1, 0);
        break;
    case Step::NormalMode:
        SetLoaderAnswers(sim, 1, -1);
        break;
    case Step::Sense:
        sim.SetRequestHandler('1', Nothing);
        break;
    case Step::Model:
        sim.SetRequestHandler('4', Nothing);
        break;
    case Step::Register:
        sim.SetRequestHandler('3', Nothing);
        break;
    case Step::Disconnect:
        sim.SetRequestHandler('0', Nothing);
        break;
    }
}

// One handler serves both texts, so each call sets both answers together. A payload matching
// neither text leaves reply at -1 and gets no answer. Replies go out as a single byte, so values
// above 255 would be cut.
void SetLoaderAnswers(Simulator& sim, int loaderReply, int normalReply)
{
    sim.SetControlHandler(0x18, [loaderReply, normalReply](Session& s, const RecordedFrame& f) {
        int reply = -1;
        if (PayloadIs(f, "VESKORA FW2LOADER"))
            reply = loaderReply;
        else if (PayloadIs(f, "VESKORA NORMAL"))
            reply = normalReply;
        if (reply >= 0)
            s.SendControl(0x19, {static_cast<std::uint8_t>(reply)});
    });
}

void RefuseV1Quit(Simulator& sim)
{
    sim.SetV1CommandHandler("Q", [](Session& s, const RecordedFrame&) { s.SendV1({'?'}); });
}

// Returns -1 when nothing matches, also when from lies past the end. To walk through repeated
// requests, pass the last index plus one.
long FindRequest(const std::vector<RecordedFrame>& frames, std::uint8_t op, std::size_t from)
{
    for (std::size_t i = from; i < frames.size(); ++i) {
        const RecordedFrame& f = frames[i];
        if (f.kind == RecordedFrame::V2Data && f.type == 0x40 && f.Operation() == op)
            return static_cast<long>(i);
    }
    return -1;
}

}  // namespace vksim
