// A whole connection through each LAN converter, driven through the exported API: the
// converter set up (XPort, DRAVA-L) or its channel opened (OMBRA), the analyzer identified, a
// block of several MiB fetched and one sent, and the connection ended.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "VKRemote.h"
#include "support/Loopback.h"
#include "vksim/SimBlocks.h"
#include "vksim/SimOmbra.h"
#include "vksim/SimXPort.h"
#include "vksim/Simulator.h"

namespace {

using Millis = std::chrono::milliseconds;
using vksim::Bytes;

// The initializer runs before main, so the environment is registered before any test starts.
// GoogleTest takes ownership of it, so nothing here deletes it.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new vktest::LibraryEnvironment);

// The XPort's reboot alone takes 6000 units (3 s).
const Millis kConnectWait(15000);
const Millis kTransferWait(30000);

// Completions arrive on the port thread while the test thread waits, so each callback takes mu
// before it touches a vector, and the test must hold mu to read one.
class Recorder {
public:
    std::mutex mu;
    std::condition_variable cv;
    std::vector<VKREMOTE_REQUEST*> done;
    std::vector<VKREMOTE_MODELINFO> models;
    std::vector<VK_RESULT> aborts;

    // The predicate is checked before the first sleep, so a completion that came in before this
    // call still counts. Entries in done are never removed, so a request submitted a second time
    // would match its first completion at once.
    bool WaitDone(VKREMOTE_REQUEST* r, Millis timeout)
    {
        std::unique_lock<std::mutex> g(mu);
        return cv.wait_for(g, timeout, [&] { return std::find(done.begin(), done.end(), r) != done.end(); });
    }
    static Recorder* Of(VK_INTPTR p) { return reinterpret_cast<Recorder*>(p); }
    // Lambdas without captures convert to plain function pointers. The recorder therefore reaches
    // them through p, the value given to VKRemote_AttachCallback.
    VKREMOTE_CALLBACK_FUNCTIONS Table()
    {
        VKREMOTE_CALLBACK_FUNCTIONS t;
        std::memset(&t, 0, sizeof t);
        t.OnRequestComplete = [](VK_INTPTR p, VKREMOTE_REQUEST* r) {
            std::lock_guard<std::mutex> g(Of(p)->mu);
            Of(p)->done.push_back(r);
            Of(p)->cv.notify_all();
        };
        t.OnModelChanged = [](VK_INTPTR p, const VKREMOTE_MODELINFO* info) {
            std::lock_guard<std::mutex> g(Of(p)->mu);
            Of(p)->models.push_back(*info);
        };
        t.OnConnectionAborted = [](VK_INTPTR p, VK_RESULT r) {
            std::lock_guard<std::mutex> g(Of(p)->mu);
            Of(p)->aborts.push_back(r);
        };
        return t;
    }
};

enum class Converter { XPort, Draval, Ombra };

// The analyzer behind the converter, and the remote object aimed at the converter.
struct Stack {
    // Must precede blocks, which is constructed from it. Members are destroyed in reverse order,
    // so sim also outlives blocks.
    vksim::Simulator sim;
    vksim::SimBlocks blocks{sim};
    vksim::SimXPort xport;
    vksim::SimOmbra ombra;
    Recorder rec;
    VKREMOTE* remote = nullptr;
    std::vector<VKREMOTE_REQUEST*> requests;

    // The simulators start before the remote object is configured, because their port numbers go
    // into its options. Failures are only EXPECTs, since ASSERT macros cannot be used in a
    // constructor.
    explicit Stack(Converter kind) : xport(XPortOptions(kind))
    {
        VKREMOTE_PORTOPTION po;
        std::memset(&po, 0, sizeof po);
        po.cbSize = sizeof po;
        std::snprintf(po.HostName, sizeof po.HostName, "127.0.0.1");
        po.Baudrate = 115200;
        po.Parity = VKREMOTE_NOPARITY;
        if (kind == Converter::Ombra) {
            // The OMBRA simulator is handed the analyzer directly, so sim opens no port of its own
            // in this branch.
            EXPECT_TRUE(ombra.Start(&sim));
            po.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_OMBRA1;
            std::snprintf(po.SerialService, sizeof po.SerialService, "%u", ombra.Port());
        } else {
            EXPECT_TRUE(sim.Start());
            // A factory-fresh channel: the port must write it, wait out the reboot and poll;
            // the link's TCP port then comes from the reply.
            xport.SetSetup(vksim::BlankXPortSetup(sim.Port()));
            EXPECT_TRUE(xport.Start());
            po.ConnectionMethod =
                kind == Converter::XPort ? VKREMOTE_CONNECTIONMETHOD_XPORT : VKREMOTE_CONNECTIONMETHOD_DRAVAL;
            std::snprintf(po.ConfigService, sizeof po.ConfigService, "%u", xport.Port());
        }
        EXPECT_EQ(VKRemote_Create(&remote), VK_RESULT_NOERROR);
        EXPECT_EQ(VKRemote_SetPortOption(remote, &po), VK_RESULT_NOERROR);
        VKREMOTE_CALLBACK_FUNCTIONS t = rec.Table();
        // Attached before the port opens, so that no event can precede the recorder.
        EXPECT_EQ(VKRemote_AttachCallback(remote, &t, sizeof t, reinterpret_cast<VK_INTPTR>(&rec)), VK_RESULT_NOERROR);
        EXPECT_EQ(VKRemote_Open(remote), VK_RESULT_NOERROR);
    }
    // Closing comes first and the remote object goes last, after the requests created from it. The
    // members still exist while this body runs, so a callback during the close finds rec intact.
    ~Stack()
    {
        VKRemote_Close(remote);
        for (VKREMOTE_REQUEST* r : requests)
            VKRemote_ReleaseRequest(r);
        VKRemote_Release(remote);
    }
    // Static because it runs in the initializer list, before xport and the members after it exist.
    static vksim::XPortOptions XPortOptions(Converter kind)
    {
        vksim::XPortOptions xo;
        if (kind == Converter::Draval)
            xo.requiredFields = vksim::DravaLFields();
        xo.rebootDelay = Millis(500);  // shorter than the port's wait, as a real reboot should be
        return xo;
    }
    VKREMOTE_REQUEST* New(int code)
    {
        VKREMOTE_REQUEST* r = nullptr;
        EXPECT_EQ(VKRemote_CreateRequest(remote, &r), VK_RESULT_NOERROR);
        r->nCode = code;
        requests.push_back(r);
        return r;
    }
    // Returns the submission error, the final result, or VK_RESULT_PENDING when no completion came
    // in time. The result is read only once the completion has been recorded.
    VK_RESULT Run(VKREMOTE_REQUEST* r, Millis timeout)
    {
        VK_RESULT submitted = VKRemote_Request(remote, r);
        if (VK_FAILED(submitted))
            return submitted;
        return rec.WaitDone(r, timeout) ? r->vkResult : VK_RESULT_PENDING;
    }
};

void ConnectIdentifyTransferAndDisconnect(Converter kind)
{
    {
        Stack s(kind);
        ASSERT_EQ(s.Run(s.New(VKREMOTE_REQUEST_CONNECT), kConnectWait), VK_RESULT_NOERROR);
        {
            // The inner scope releases mu before the transfers; WaitDone locks it again on this
            // same thread and would deadlock otherwise.
            std::lock_guard<std::mutex> g(s.rec.mu);
            ASSERT_FALSE(s.rec.models.empty());
            EXPECT_NE(s.rec.models.back().szModel[0], '\0');
        }
        if (kind != Converter::Ombra) {
            // No write would mean the blank channel was left as it was, and a second that it was
            // set up again.
            ASSERT_EQ(s.xport.Writes().size(), 1u);
            EXPECT_EQ(s.xport.Setup()[20], 0x4C);
            EXPECT_EQ(s.xport.Setup()[21], kind == Converter::XPort ? 8 : 0x0C);
        } else {
            // Guards the access to the first packet below.
            ASSERT_GE(s.ombra.Packets().size(), 3u);
            EXPECT_EQ(s.ombra.Packets()[0].type, 1);
        }

        // 3145733 bytes: an odd size, so any even portion size leaves a partial last portion.
        constexpr std::size_t kSize = 3 * 1024 * 1024 + 5;
        s.blocks.SetGenerated(vksim::kItemMonDataBody, kSize, 7);
        Bytes dest(kSize);
        VKREMOTE_REQUEST* get = s.New(VKREMOTE_REQUEST_GETBLOCK);
        get->GetBlock.dwItem = vksim::kItemMonDataBody;
        get->GetBlock.pDestination = dest.data();
        get->GetBlock.cbSize = dest.size();
        ASSERT_EQ(s.Run(get, kTransferWait), VK_RESULT_NOERROR);
        EXPECT_EQ(get->GetBlock.cbCount, kSize);
        EXPECT_TRUE(dest == vksim::GeneratedBlock(kSize, 7));

        Bytes source = vksim::GeneratedBlock(1024 * 1024 + 3, 9);
        // Replaces the expected content before the upload. The seed changes from 7 to 9, so what
        // the download left behind cannot pass for the new block.
        s.blocks.SetGenerated(vksim::kItemMonDataBody, source.size(), 9);
        VKREMOTE_REQUEST* set = s.New(VKREMOTE_REQUEST_SETBLOCK);
        set->SetBlock.dwItem = vksim::kItemMonDataBody;
        set->SetBlock.pSource = source.data();
        set->SetBlock.cbSize = source.size();
        ASSERT_EQ(s.Run(set, kTransferWait), VK_RESULT_NOERROR);
        const vksim::SimBlocks::UploadCheck check = s.blocks.Checked(vksim::kItemMonDataBody);
        // Without the byte count, an upload that delivered nothing could also show no mismatches.
        EXPECT_EQ(check.bytes, source.size());
        EXPECT_EQ(check.mismatched, 0u);

        EXPECT_EQ(s.Run(s.New(VKREMOTE_REQUEST_DISCONNECT), kConnectWait), VK_RESULT_NOERROR);
        // Destroyed before s, so mu is free again when the destructor of Stack closes the port.
        std::lock_guard<std::mutex> g(s.rec.mu);
        EXPECT_TRUE(s.rec.aborts.empty());
    }
}

}  // namespace

TEST(ConverterConnection, WholeConnectionThroughAnXPort) { ConnectIdentifyTransferAndDisconnect(Converter::XPort); }

// Differs from the XPort run in the connection method, the fields the simulator requires and the
// expected value of setup byte 21.
TEST(ConverterConnection, WholeConnectionThroughADravaL) { ConnectIdentifyTransferAndDisconnect(Converter::Draval); }

TEST(ConverterConnection, WholeConnectionThroughAnOmbra) { ConnectIdentifyTransferAndDisconnect(Converter::Ombra); }
