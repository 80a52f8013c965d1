#include "Simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace vksim {

namespace {

using Clock = std::chrono::steady_clock;

Bytes Le(std::uint32_t v, std::size_t n)
{
    Bytes b;
    for (std::size_t i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
    return b;
}

Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

}  // namespace

std::vector<ModelItem> DefaultModelItems()
{
    return {
        {0x0001, Le(0x00020101, 4)},                           // model: KAPPA1, standard interface
        {0x0002, Text("VK-KAPPA1")}, {0x0280, Le(1, 4)},       // no option board
        {0x0281, Text("")},          {0x0003, Le(0x0200, 2)},  // version 2.00
        {0x0004, Text("2.00")},      {0x0005, Le(0x003B870F, 4)}, {0x0006, Le(0, 4)},
        {0x0007, Le(0, 4)},          {0x0008, Le(0, 4)},          {0x0022, Le(115, 2)},  // link speed, kbit/s
    };
}

// ---- Session: the handler's view, forwarding to the simulator thread's state ----

void Session::SendControl(std::uint8_t type, const Bytes& payload)
{
    sim_->Emit(sim_->EncodeControl(type, payload), true);
}

void Session::SendData(std::uint8_t type, const Bytes& payload)
{
    if (sim_->stopSending_ || sim_->silent_)
        return;  // a suppressed answer consumes no number
    sim_->Emit(sim_->EncodeData(type, payload), true);
}

void Session::Accept(const RecordedFrame& request, const Bytes& extra)
{
    Bytes p{static_cast<std::uint8_t>(request.FrameId()), static_cast<std::uint8_t>(request.Operation())};
    p.insert(p.end(), extra.begin(), extra.end());
    SendData(0x41, p);
}

void Session::Reject(const RecordedFrame& request, std::uint16_t reason)
{
    Bytes p{static_cast<std::uint8_t>(request.FrameId()), static_cast<std::uint8_t>(request.Operation()),
            static_cast<std::uint8_t>(reason & 0xFF), static_cast<std::uint8_t>(reason >> 8)};
    SendData(0x42, p);
}

void Session::SendV1(const Bytes& bytes) { sim_->Emit(bytes, true); }

void Session::SetSenseInterval(std::uint8_t interval)
{
    sim_->senseInterval_ = interval;
    sim_->lastSend_ = Clock::now();
}

std::uint8_t Session::SenseInterval() const { return sim_->senseInterval_; }

void Session::ResetLink(std::uint8_t kind)
{
    if (kind == 0)
        sim_->senseInterval_ = 0;
    if (kind == 0 || kind == 1) {
        sim_->txSeq_ = 0;
        sim_->rxSeq_ = 0;
    }
}

void Session::SwitchToV2()
{
    sim_->v2Mode_ = true;
    sim_->splitter_.Reset();
    sim_->txSeq_ = 0;
    sim_->rxSeq_ = 0;
}

const SimOptions& Session::Options() const { return sim_->options_; }

// ---- Simulator ----

Simulator::Simulator(SimOptions options) : options_(std::move(options))
{
    if (options_.modelItems.empty())
        options_.modelItems = DefaultModelItems();
}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start(std::uint16_t port)
{
    if (thread_.joinable())
        return false;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) {
        Stop();
        return false;
    }
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (options_.receiveBufferBytes > 0)  // set before listen so accepted sockets inherit it
        setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &options_.receiveBufferBytes, sizeof options_.receiveBufferBytes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 4) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        Stop();
        return false;
    }
    port_ = ntohs(a.sin_port);
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

bool Simulator::StartOnDescriptor(int fd)
{
    if (thread_.joinable() || fd < 0)
        return false;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        close(fd);
        Stop();
        return false;
    }
    BeginSession(fd);
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void Simulator::Stop()
{
    stop_ = true;
    if (wakeWrite_ >= 0) {
        char c = 1;
        (void)!write(wakeWrite_, &c, 1);
    }
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        EndSession(false);
    for (int* fd : {&listenFd_, &wakeRead_, &wakeWrite_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void Simulator::SetRequestHandler(std::uint8_t op, Handler h)
{
    std::lock_guard<std::mutex> g(cfgMu_);
    if (h)
        requestHandlers_[op] = std::move(h);
    else
        requestHandlers_.erase(op);
}

void Simulator::SetDataHandler(std::uint8_t type, Handler h)
{
    std::lock_guard<std::mutex> g(cfgMu_);
    if (h)
        dataHandlers_[type] = std::move(h);
    else
        dataHandlers_.erase(type);
}

void Simulator::SetControlHandler(std::uint8_t type, Handler h)
{
    std::lock_guard<std::mutex> g(cfgMu_);
    if (h)
        controlHandlers_[type] = std::move(h);
    else
        controlHandlers_.erase(type);
}

void Simulator::SetV1CommandHandler(const std::string& command, Handler h)
{
    std::lock_guard<std::mutex> g(cfgMu_);
    if (h)
        v1Handlers_[command] = std::move(h);
    else
        v1Handlers_.erase(command);
}

void Simulator::RejectOperation(std::uint8_t op, std::uint16_t reason)
{
    std::lock_guard<std::mutex> g(cfgMu_);
    if (reason)
        rejects_[op] = reason;
    else
        rejects_.erase(op);
}

void Simulator::SetSilent(bool on) { silent_ = on; }
void Simulator::SetAnswerDelay(Millis delay) { delayMs_ = static_cast<long>(delay.count()); }
void Simulator::SetCorruptFcs(bool on) { corruptFcs_ = on; }
void Simulator::SetOutOfSequence(bool on) { outOfSequence_ = on; }
void Simulator::SetStopSending(bool on)
{
    stopSending_ = on;
    if (on)
        Post([this] {
            out_.clear();
            delayed_.clear();
        });
}
void Simulator::SetPump(std::function<bool(Session&)> pump)
{
    Post([this, p = std::move(pump)]() mutable { pump_ = std::move(p); });
}

void Simulator::SetRecordSent(bool on) { recordSent_ = on; }

bool Simulator::PumpReady() const
{
    return pump_ && fd_ >= 0 && out_.size() < kPumpLowWater && delayed_.empty() && !stopSending_;
}

void Simulator::RunPump()
{
    if (!pump_ || fd_ < 0)
        return;
    // The pump runs from a local copy: a send inside it may end the session, which drops it.
    auto pump = std::move(pump_);
    pump_ = nullptr;
    const int session = sessions_;
    Session s(this);
    bool more = true;
    // A burst is bounded, so that what the peer sends is read between bursts even while the
    // socket takes everything at once.
    for (int burst = 0;
         burst < 64 && more && fd_ >= 0 && out_.size() < kPumpLowWater && delayed_.empty() && !stopSending_ && !muted_;
         ++burst)
        more = pump(s);
    if (more && session == sessions_)
        pump_ = std::move(pump);
}

void Simulator::SetStallReceive(bool on)
{
    stallReceive_ = on;
    Post([] {});
}
void Simulator::CloseConnection()
{
    Post([this] {
        if (fd_ >= 0)
            EndSession(false);
    });
}

void Simulator::DropAfterAnswers(int n, Drop how, bool fFromNextRequest)
{
    Post([this, n, how, fFromNextRequest] {
        dropArmed_ = true;
        dropRemaining_ = n;
        dropHow_ = how;
        dropOnRequest_ = fFromNextRequest;
        if (n <= 0 && fd_ >= 0 && !fFromNextRequest)
            Drop_();
    });
}

void Simulator::Drop_()
{
    dropArmed_ = false;
    if (dropHow_ != Drop::Mute) {
        // What was sent before the drop reaches the peer first (for at most 2 s).
        const auto deadline = Clock::now() + Millis(2000);
        FlushOut();
        while (fd_ >= 0 && !out_.empty() && Clock::now() < deadline) {
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 10);
            FlushOut();
        }
        if (fd_ < 0)
            return;
    }
    switch (dropHow_) {
    case Drop::Close:
        EndSession(false);
        break;
    case Drop::Reset:
        if (fdIsSocket_) {
            // A zero linger time turns the close into a reset.
            linger l{1, 0};
            setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        EndSession(false);
        break;
    case Drop::Mute:
        muted_ = true;
        break;
    }
}

void Simulator::SendRaw(Bytes bytes)
{
    Post([this, b = std::move(bytes)]() mutable { Emit(std::move(b), false); });
}

void Simulator::SendControl(std::uint8_t type, Bytes payload)
{
    Post([this, type, p = std::move(payload)] { Emit(EncodeControl(type, p), false); });
}

void Simulator::SendData(std::uint8_t type, Bytes payload)
{
    Post([this, type, p = std::move(payload)] { Emit(EncodeData(type, p), false); });
}

std::vector<RecordedFrame> Simulator::Frames() const
{
    std::lock_guard<std::mutex> g(recMu_);
    return frames_;
}

Bytes Simulator::Received() const
{
    std::lock_guard<std::mutex> g(recMu_);
    return received_;
}

Bytes Simulator::SentBytes() const
{
    std::lock_guard<std::mutex> g(recMu_);
    return sent_;
}

void Simulator::ClearRecord()
{
    std::lock_guard<std::mutex> g(recMu_);
    frames_.clear();
    received_.clear();
    sent_.clear();
}

int Simulator::Connections() const
{
    std::lock_guard<std::mutex> g(recMu_);
    return connections_;
}

int Simulator::PeerCloses() const
{
    std::lock_guard<std::mutex> g(recMu_);
    return peerCloses_;
}

bool Simulator::Connected() const
{
    std::lock_guard<std::mutex> g(recMu_);
    return connected_;
}

long Simulator::WaitForFrame(const std::function<bool(const RecordedFrame&)>& pred, Millis timeout, std::size_t from,
                             RecordedFrame* out) const
{
    std::unique_lock<std::mutex> g(recMu_);
    long found = -1;
    recCv_.wait_for(g, timeout, [&] {
        for (std::size_t i = from; i < frames_.size(); ++i) {
            if (pred(frames_[i])) {
                found = static_cast<long>(i);
                return true;
            }
        }
        return false;
    });
    if (found >= 0 && out)
        *out = frames_[static_cast<std::size_t>(found)];
    return found;
}

bool Simulator::WaitForReceived(std::size_t bytes, Millis timeout) const
{
    std::unique_lock<std::mutex> g(recMu_);
    return recCv_.wait_for(g, timeout, [&] { return received_.size() >= bytes; });
}

bool Simulator::WaitForConnections(int n, Millis timeout) const
{
    std::unique_lock<std::mutex> g(recMu_);
    return recCv_.wait_for(g, timeout, [&] { return connections_ >= n; });
}

bool Simulator::WaitForPeerCloses(int n, Millis timeout) const
{
    std::unique_lock<std::mutex> g(recMu_);
    return recCv_.wait_for(g, timeout, [&] { return peerCloses_ >= n; });
}

bool Simulator::Sync(Millis timeout)
{
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto flag = std::make_shared<bool>(false);
    Post([done, flag] {
        std::lock_guard<std::mutex> g(done->first);
        *flag = true;
        done->second.notify_all();
    });
    std::unique_lock<std::mutex> g(done->first);
    return done->second.wait_for(g, timeout, [&] { return *flag; });
}

void Simulator::Post(std::function<void()> fn)
{
    {
        std::lock_guard<std::mutex> g(postMu_);
        posted_.push_back(std::move(fn));
    }
    if (wakeWrite_ >= 0) {
        char c = 0;
        (void)!write(wakeWrite_, &c, 1);
    }
}

void Simulator::RunPosted()
{
    char drain[64];
    while (read(wakeRead_, drain, sizeof drain) > 0) {}
    std::deque<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> g(postMu_);
        work.swap(posted_);
    }
    for (auto& fn : work)
        fn();
}

void Simulator::Run()
{
    while (!stop_) {
        RunPump();
        pollfd fds[2];
        nfds_t n = 0;
        fds[n++] = {wakeRead_, POLLIN, 0};
        int sockIndex = -1;
        if (fd_ >= 0) {
            short ev = 0;
            if (!stallReceive_)
                ev |= POLLIN;
            if (!out_.empty())
                ev |= POLLOUT;
            sockIndex = static_cast<int>(n);
            fds[n++] = {fd_, ev, 0};
        } else if (listenFd_ >= 0) {
            sockIndex = static_cast<int>(n);
            fds[n++] = {listenFd_, POLLIN, 0};
        }
        int r = poll(fds, n, PumpReady() ? 0 : NextTimeoutMs());
        if (r < 0 && errno != EINTR)
            break;
        if (stop_)
            break;
        if (r > 0 && (fds[0].revents & POLLIN))
            RunPosted();
        if (r > 0 && sockIndex >= 0) {
            short rev = fds[sockIndex].revents;
            if (fds[sockIndex].fd == listenFd_) {
                if (rev & POLLIN)
                    AcceptOne();
            } else if (fds[sockIndex].fd == fd_ && fd_ >= 0) {
                // Errors and hang-ups are read even while receiving is stalled, so they end the session.
                if (rev & (POLLIN | POLLERR | POLLHUP)) {
                    std::uint8_t buf[4096];
                    ssize_t got = read(fd_, buf, sizeof buf);
                    if (got > 0) {
                        {
                            std::lock_guard<std::mutex> g(recMu_);
                            received_.insert(received_.end(), buf, buf + got);
                        }
                        recCv_.notify_all();
                        OnBytes(buf, static_cast<std::size_t>(got));
                    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                        EndSession(true);
                    }
                }
                if (fd_ >= 0 && (rev & POLLOUT))
                    FlushOut();
            }
        }
        RunTimers();
    }
}

void Simulator::AcceptOne()
{
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    BeginSession(fd);
}

void Simulator::BeginSession(int fd)
{
    int type = 0;
    socklen_t typeLen = sizeof type;
    fdIsSocket_ = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLen) == 0;
    int one = 1;
    if (fdIsSocket_)
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
    v2Mode_ = options_.protocol == Protocol::V2;
    splitter_.Reset();
    v1_.Reset();
    txSeq_ = 0;
    rxSeq_ = 0;
    senseInterval_ = 0;
    lastSend_ = Clock::now();
    out_.clear();
    delayed_.clear();
    {
        std::lock_guard<std::mutex> g(recMu_);
        ++connections_;
        connected_ = true;
    }
    recCv_.notify_all();
    muted_ = false;
    if (dropArmed_ && !dropOnRequest_ && dropRemaining_ <= 0)
        Drop_();
}

void Simulator::EndSession(bool byPeer)
{
    close(fd_);
    fd_ = -1;
    out_.clear();
    delayed_.clear();
    pump_ = nullptr;
    ++sessions_;
    {
        std::lock_guard<std::mutex> g(recMu_);
        if (byPeer)
            ++peerCloses_;
        connected_ = false;
    }
    recCv_.notify_all();
}

void Simulator::OnBytes(const std::uint8_t* p, std::size_t n)
{
    std::vector<V2Splitter::Body> bodies;
    for (std::size_t i = 0; i < n && fd_ >= 0; ++i) {
        if (v2Mode_) {
            // V2 is final for the connection, so the rest of the chunk goes to the splitter at once.
            splitter_.Feed(p + i, n - i, &bodies);
            for (const auto& b : bodies) {
                if (fd_ < 0)
                    break;
                OnV2Body(b);
            }
            return;
        }
        V1Message m;
        if (v1_.Feed(p[i], &m))
            OnV1Message(m);
    }
}

void Simulator::OnV2Body(const V2Splitter::Body& body)
{
    RecordedFrame f;
    V2Frame v;
    DecodeStatus st = body.oversized ? DecodeStatus::TooShort : DecodeV2Body(body.bytes.data(), body.bytes.size(), &v);
    if (body.oversized || st != DecodeStatus::Ok) {
        f.kind = RecordedFrame::V2Bad;
        f.status = st;
        f.wire = body.bytes;
        Record(std::move(f));
        return;
    }
    f.kind = v.data ? RecordedFrame::V2Data : RecordedFrame::V2Control;
    f.type = v.type;
    f.seq = v.seq;
    f.payload = std::move(v.payload);
    OnV2Frame(f);
}

void Simulator::OnV2Frame(RecordedFrame& f)
{
    Session s(this);
    if (f.kind == RecordedFrame::V2Data) {
        f.inSequence = (f.seq == rxSeq_);
        Record(f);
        if (!f.inSequence) {
            s.SendControl(0x3F, {rxSeq_});
            return;
        }
        ++rxSeq_;
        if (dropArmed_ && dropOnRequest_ && f.type == 0x40) {
            dropOnRequest_ = false;
            if (dropRemaining_ <= 0) {
                Drop_();
                return;
            }
        }
        Handler h;
        std::uint16_t reason = 0;
        {
            std::lock_guard<std::mutex> g(cfgMu_);
            if (f.type == 0x40 && f.payload.size() >= 2) {
                auto rj = rejects_.find(f.payload[1]);
                if (rj != rejects_.end())
                    reason = rj->second;
                auto it = requestHandlers_.find(f.payload[1]);
                if (it != requestHandlers_.end())
                    h = it->second;
            } else {
                auto it = dataHandlers_.find(f.type);
                if (it != dataHandlers_.end())
                    h = it->second;
            }
        }
        if (reason) {
            s.Reject(f, reason);
        } else if (h) {
            h(s, f);
        } else if (f.type == 0x40) {
            DefaultRequest(s, f);
        }
        return;
    }
    Record(f);
    Handler h;
    {
        std::lock_guard<std::mutex> g(cfgMu_);
        auto it = controlHandlers_.find(f.type);
        if (it != controlHandlers_.end())
            h = it->second;
    }
    if (h)
        h(s, f);
    else
        DefaultControl(s, f);
}

void Simulator::DefaultControl(Session& s, const RecordedFrame& f)
{
    switch (f.type) {
    case 0x28:  // echo request
        s.SendControl(0x29, f.payload);
        break;
    case 0x30:  // reset
        s.ResetLink(f.payload.empty() ? 0 : f.payload[0]);
        break;
    case 0x3F:  // the peer expected another number: start both sides again from 0
        s.SendControl(0x30, {0x01});
        s.ResetLink(1);
        break;
    case 0x18:  // firmware loader
        if (options_.loaderReply >= 0)
            s.SendControl(0x19, {static_cast<std::uint8_t>(options_.loaderReply)});
        break;
    default:
        break;
    }
}

void Simulator::DefaultRequest(Session& s, const RecordedFrame& f)
{
    if (f.payload.size() < 2)
        return;  // no operation: nothing sensible to answer
    switch (f.payload[1]) {
    case '0':  // disconnection
    case '3':  // notification registration
        s.Accept(f);
        break;
    case '1': {  // sense interval
        int asked = f.payload.size() >= 3 ? f.payload[2] : 0;
        int granted = options_.grantInterval >= 0 ? options_.grantInterval : (asked == 1 || asked == 2 ? 3 : asked);
        s.Accept(f, {static_cast<std::uint8_t>(granted)});
        s.SetSenseInterval(static_cast<std::uint8_t>(granted));
        break;
    }
    case '4': {  // model identification: the requested items this analyzer knows
        std::vector<std::uint16_t> wanted;
        for (std::size_t i = 2; i + 1 < f.payload.size(); i += 2)
            wanted.push_back(static_cast<std::uint16_t>(f.payload[i] | (f.payload[i + 1] << 8)));
        Bytes items;
        for (const auto& it : options_.modelItems) {
            if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), it.code) == wanted.end())
                continue;
            std::size_t n = std::min<std::size_t>(it.value.size(), 255);
            items.push_back(static_cast<std::uint8_t>(it.code & 0xFF));
            items.push_back(static_cast<std::uint8_t>(it.code >> 8));
            items.push_back(static_cast<std::uint8_t>(n));
            items.insert(items.end(), it.value.begin(), it.value.begin() + static_cast<std::ptrdiff_t>(n));
        }
        s.Accept(f, items);
        break;
    }
    default:
        s.Reject(f, 2);  // unsupported
        break;
    }
}

void Simulator::OnV1Message(const V1Message& m)
{
    RecordedFrame f;
    f.type = m.ch;
    switch (m.kind) {
    case V1Message::Char:
        f.kind = RecordedFrame::V1Char;
        break;
    case V1Message::Command:
        f.kind = RecordedFrame::V1Command;
        break;
    case V1Message::HexBlock:
        f.kind = RecordedFrame::V1HexBlock;
        break;
    case V1Message::BinaryBlock:
        f.kind = RecordedFrame::V1BinaryBlock;
        break;
    case V1Message::BadBlock:
        f.kind = RecordedFrame::V1BadBlock;
        break;
    }
    f.text = m.text;
    f.payload = m.data;
    f.checksumOk = m.kind == V1Message::BinaryBlock ? m.checksumOk : m.kind != V1Message::BadBlock;
    Record(f);
    Session s(this);
    if (f.kind == RecordedFrame::V1Char)
        return;
    if (f.kind != RecordedFrame::V1Command) {
        s.SendV1({static_cast<std::uint8_t>(f.checksumOk ? '*' : '?')});
        return;
    }
    Handler h;
    {
        std::lock_guard<std::mutex> g(cfgMu_);
        auto it = v1Handlers_.find(f.text);
        if (it != v1Handlers_.end())
            h = it->second;
    }
    if (h)
        h(s, f);
    else
        DefaultV1Command(s, f);
}

void Simulator::DefaultV1Command(Session& s, const RecordedFrame& f)
{
    if (f.text == "@X") {
        if (options_.protocol == Protocol::V1Switchable) {
            s.SendV1({'*'});
            s.SwitchToV2();
        } else {
            s.SendV1({'?'});
        }
    } else if (f.text == "T0") {
        Bytes b{'*'};
        Bytes line = EncodeV1TextLine(options_.v1ModelLine);
        b.insert(b.end(), line.begin(), line.end());
        s.SendV1(b);
    } else if (f.text == "Q") {
        s.SendV1({'*'});
    } else {
        s.SendV1({'?'});
    }
}

void Simulator::Record(RecordedFrame f)
{
    f.when = Clock::now();
    {
        std::lock_guard<std::mutex> g(recMu_);
        frames_.push_back(std::move(f));
    }
    recCv_.notify_all();
}

Bytes Simulator::EncodeControl(std::uint8_t type, const Bytes& payload)
{
    return EncodeV2Control(type, payload, corruptFcs_);
}

Bytes Simulator::EncodeData(std::uint8_t type, const Bytes& payload)
{
    std::uint8_t seq = outOfSequence_ ? static_cast<std::uint8_t>(txSeq_ + 1) : txSeq_;
    ++txSeq_;
    return EncodeV2Data(type, seq, payload, corruptFcs_);
}

void Simulator::Emit(Bytes bytes, bool answer)
{
    if (fd_ < 0 || stopSending_ || muted_)
        return;
    if (answer && silent_)
        return;
    if (answer)
        ++answersSent_;
    const bool fDrop = answer && dropArmed_ && !dropOnRequest_ && --dropRemaining_ <= 0;
    long delay = answer ? delayMs_.load() : 0;
    if (delay > 0 || !delayed_.empty()) {
        auto due = Clock::now() + Millis(delay);
        if (!delayed_.empty())
            due = std::max(due, delayed_.back().due);  // keep the order
        delayed_.push_back({due, std::move(bytes)});
    } else {
        Queue(std::move(bytes));
    }
    if (fDrop && fd_ >= 0)
        Drop_();
}

void Simulator::Queue(Bytes bytes)
{
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    lastSend_ = Clock::now();
    FlushOut();
}

void Simulator::FlushOut()
{
    while (fd_ >= 0 && !out_.empty()) {
        ssize_t n =
            fdIsSocket_ ? send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL) : write(fd_, out_.data(), out_.size());
        if (n > 0) {
            if (recordSent_) {
                std::lock_guard<std::mutex> g(recMu_);
                sent_.insert(sent_.end(), out_.begin(), out_.begin() + n);
            }
            out_.erase(out_.begin(), out_.begin() + n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        EndSession(true);
        return;
    }
}

int Simulator::NextTimeoutMs() const
{
    if (fd_ < 0)
        return 1000;
    auto now = Clock::now();
    auto next = now + Millis(1000);
    if (!delayed_.empty())
        next = std::min(next, delayed_.front().due);
    if (senseInterval_ > 0 && !stopSending_ && !muted_)
        next = std::min(next, lastSend_ + Millis(senseInterval_ * 5));
    auto ms = std::chrono::duration_cast<Millis>(next - now).count();
    return ms < 0 ? 0 : static_cast<int>(ms) + 1;
}

void Simulator::RunTimers()
{
    if (fd_ < 0)
        return;
    auto now = Clock::now();
    while (!delayed_.empty() && delayed_.front().due <= now && fd_ >= 0) {
        Bytes b = std::move(delayed_.front().bytes);
        delayed_.pop_front();
        Queue(std::move(b));
    }
    // The analyzer's side of supervision: an intact frame at least every interval x 10 units.
    if (fd_ >= 0 && v2Mode_ && senseInterval_ > 0 && !stopSending_ && !muted_ &&
        now >= lastSend_ + Millis(senseInterval_ * 5)) {
        Queue(EncodeControl(0x31, {senseInterval_}));
    }
}

}  // namespace vksim
