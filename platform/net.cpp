// The waits and retries of platform/net.h, once for every system, over the primitives of
// net_os.h. Every socket is non-blocking; a wait is computed from a deadline on the steady
// clock, so that a signal or a wake-up that comes early by the clock does not shorten it.
#include "platform/net.h"

#include "platform/net_os.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace platform {

struct TcpAccess {
    static TcpConnection Adopt(net_os::Handle handle) {
        TcpConnection connection;
        connection.m_handle = handle;
        return connection;
    }
};

namespace {

using Clock = std::chrono::steady_clock;
using net_os::Io;
using net_os::Readiness;

// A point on the steady clock that a wait may not pass.
class Deadline {
public:
    explicit Deadline(int timeoutMs)
        : m_at(Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0)) {}
    // Milliseconds left, rounded up; 0 once the deadline has passed.
    int LeftMs() const {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_at - Clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    bool Passed() const { return Clock::now() >= m_at; }

private:
    Clock::time_point m_at;
};

// Waits until the socket is ready: Done, or Timeout or Failed as a status.
NetStatus WaitUntil(net_os::Handle handle, Readiness what, const Deadline& deadline) {
    for (;;) {
        const Io io = net_os::Wait(handle, what, deadline.LeftMs());
        if (io == Io::Done)
            return NetStatus::Ok;
        if (io == Io::Failed)
            return NetStatus::Failed;
        // Interrupted, or woken before the deadline by the clock: wait out what is left.
        if (io == Io::WouldBlock && deadline.Passed())
            return NetStatus::Timeout;
    }
}

NetStatus StatusOf(Io io) {
    return io == Io::Closed ? NetStatus::Closed : NetStatus::Failed;
}

// Waits for the socket to be readable and makes the attempt, again after a wake-up that left
// nothing to take, until it is done, fails or the time is up.
template <typename Attempt>
NetStatus WhenReadable(net_os::Handle handle, int timeoutMs, Attempt attempt) {
    const Deadline deadline(timeoutMs);
    for (;;) {
        const NetStatus ready = WaitUntil(handle, Readiness::Read, deadline);
        if (ready != NetStatus::Ok)
            return ready;
        const Io io = attempt();
        if (io == Io::Done)
            return NetStatus::Ok;
        if (io != Io::WouldBlock && io != Io::Interrupted)
            return StatusOf(io);
    }
}

} // namespace

std::optional<std::uint32_t> ParseIpv4Address(const char* text) {
    return text != nullptr ? net_os::ParseIpv4(text) : std::nullopt;
}

TcpConnection::~TcpConnection() {
    Close();
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle)),
      m_socketTimeouts(std::exchange(other.m_socketTimeouts, false)),
      m_receiveTimeoutMs(std::exchange(other.m_receiveTimeoutMs, kNoTimeout)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, kNoHandle);
        m_socketTimeouts = std::exchange(other.m_socketTimeouts, false);
        m_receiveTimeoutMs = std::exchange(other.m_receiveTimeoutMs, kNoTimeout);
    }
    return *this;
}

bool TcpConnection::UseSocketTimeouts(int sendMs) {
    if (!IsOpen() || !net_os::SetTimeout(m_handle, false, std::max(sendMs, 1)) ||
        !net_os::SetBlocking(m_handle))
        return false;
    m_socketTimeouts = true;
    m_receiveTimeoutMs = kNoTimeout;
    return true;
}

NetStatus TcpConnection::ReceiveBlocking(void* buffer, std::size_t size, int timeoutMs,
                                         std::size_t& received) {
    const Deadline deadline(timeoutMs);
    int waitMs = std::max(timeoutMs, 1); // 0 would wait for ever
    for (;;) {
        if (waitMs != m_receiveTimeoutMs) {
            if (!net_os::SetTimeout(m_handle, true, waitMs))
                return NetStatus::Failed;
            m_receiveTimeoutMs = waitMs;
        }
        const Io io = net_os::Receive(m_handle, buffer, size, received);
        if (io == Io::Done)
            return NetStatus::Ok;
        if (io != Io::WouldBlock && io != Io::Interrupted)
            return StatusOf(io);
        // Interrupted, or the time-out ended before the deadline by the clock.
        if (deadline.Passed())
            return NetStatus::Timeout;
        waitMs = std::max(deadline.LeftMs(), 1);
    }
}

NetStatus TcpConnection::Receive(void* buffer, std::size_t size, int timeoutMs,
                                 std::size_t& received) {
    received = 0;
    if (!IsOpen())
        return NetStatus::Failed;
    if (m_socketTimeouts)
        return ReceiveBlocking(buffer, size, timeoutMs, received);
    return WhenReadable(m_handle, timeoutMs,
                        [&] { return net_os::Receive(m_handle, buffer, size, received); });
}

NetStatus TcpConnection::SendAll(const void* data, std::size_t size, int timeoutMs) {
    if (!IsOpen())
        return NetStatus::Failed;
    const Deadline deadline(timeoutMs);
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        std::size_t sent = 0;
        const Io io = net_os::Send(m_handle, next, size, sent);
        if (io == Io::Done) {
            next += sent;
            size -= sent;
            continue;
        }
        if (io == Io::Interrupted)
            continue;
        if (io != Io::WouldBlock)
            return StatusOf(io);
        // A blocking send that its time-out ended: the peer takes nothing.
        if (m_socketTimeouts)
            return NetStatus::Timeout;
        const NetStatus ready = WaitUntil(m_handle, Readiness::Write, deadline);
        if (ready != NetStatus::Ok)
            return ready;
    }
    return NetStatus::Ok;
}

void TcpConnection::Close() {
    if (IsOpen())
        net_os::CloseSocket(std::exchange(m_handle, kNoHandle), true);
}

void TcpConnection::CloseGracefully(int idleMs, int lingerMs) {
    if (!IsOpen())
        return;
    net_os::ShutdownSend(m_handle);
    const Deadline deadline(lingerMs);
    char dropped[512];
    std::size_t received = 0;
    while (!deadline.Passed() &&
           Receive(dropped, sizeof dropped, std::min(idleMs, deadline.LeftMs()), received) ==
               NetStatus::Ok) {
    }
    net_os::CloseSocket(std::exchange(m_handle, kNoHandle), false);
}

TcpListener::~TcpListener() {
    Close();
}

bool TcpListener::Open(std::uint32_t address, std::uint16_t port) {
    Close();
    const net_os::Handle handle = net_os::OpenSocket(m_error);
    if (handle == net_os::kNoHandle)
        return false;
    std::optional<std::uint16_t> bound;
    if (!net_os::Bind(handle, address, port))
        m_error = net_os::LastError("bind");
    else if (!net_os::Listen(handle))
        m_error = net_os::LastError("listen");
    else if (!(bound = net_os::LocalPort(handle)))
        m_error = net_os::LastError("getsockname");
    if (!bound) {
        net_os::CloseSocket(handle, false);
        return false;
    }
    m_handle = handle;
    m_port = *bound;
    m_error.clear();
    return true;
}

void TcpListener::Close() {
    if (IsOpen())
        net_os::CloseSocket(std::exchange(m_handle, kNoHandle), false);
    m_port = 0;
}

NetStatus TcpListener::Accept(int timeoutMs, TcpConnection& connection) {
    if (!IsOpen())
        return NetStatus::Failed;
    // A client that gave up between the wait and the accept leaves nothing to accept.
    const NetStatus status = WhenReadable(m_handle, timeoutMs, [&] {
        Io io = Io::Failed;
        const net_os::Handle handle = net_os::Accept(m_handle, io, m_error);
        if (handle != net_os::kNoHandle)
            connection = TcpAccess::Adopt(handle);
        return io;
    });
    return status == NetStatus::Closed ? NetStatus::Failed : status;
}

TcpConnection ConnectTcp(std::uint32_t address, std::uint16_t port, int timeoutMs,
                         std::string& error) {
    const net_os::Handle handle = net_os::OpenSocket(error);
    if (handle == net_os::kNoHandle)
        return {};
    TcpConnection connection = TcpAccess::Adopt(handle);
    const Io io = net_os::StartConnect(handle, address, port, error);
    if (io == Io::Done)
        return connection;
    if (io != Io::WouldBlock)
        return {};
    const NetStatus ready = WaitUntil(handle, Readiness::Connect, Deadline(timeoutMs));
    if (ready != NetStatus::Ok) {
        error = ready == NetStatus::Timeout ? "connect: timed out" : "connect: the wait failed";
        return {};
    }
    if (!net_os::ConnectResult(handle, error))
        return {};
    return connection;
}

} // namespace platform
