// The scale connection: OpenPort, ClosePort and TestDevice, and the operations behind them.
// A held socket (m_socket other than kNoSocket) always holds one socket start-up, so that
// every start-up is released exactly once, whatever the host wrote into IsEnabled.
#include "addin/CAddInNative.h"

#include "addin/value_cell.h"
#include "scale/device_text.h"
#include "scale/number_text.h"

namespace {

const WCHAR_T kTestFailed[] = WIDE("Неудалось провести тест устройства.");
const WCHAR_T kCheckSettings[] = WIDE("Проверьте правильность настройки оборудования.");

} // namespace

bool CAddInNative::ConnectScale() {
    // A socket still held (IsEnabled written false while connected) is released first.
    DisconnectScale();
    const std::string ip = EncodeDeviceText(m_ip.c_str(), m_ip.size());
    const std::optional<uint16_t> port = ParsePortText(m_port);
    if (!platform::StartSockets(m_wsaData))
        return false;
    const std::optional<uint32_t> address = platform::ParseIpv4Address(ip.c_str());
    if (address && port)
        m_socket = platform::ConnectIpv4(*address, *port);
    if (m_socket == platform::kNoSocket) {
        // A failed attempt keeps nothing: ConnectIpv4 has closed its socket.
        platform::StopSockets();
        return false;
    }
    return true;
}

bool CAddInNative::DisconnectScale() {
    if (m_socket != platform::kNoSocket) {
        platform::CloseSocket(m_socket);
        platform::StopSockets();
    }
    return false;
}

bool CAddInNative::ProbeScale() {
    if (!ConnectScale())
        return false;
    DisconnectScale();
    m_isConnected = false;
    return true;
}

void CAddInNative::EndScaleLink() {
    m_isConnected = DisconnectScale();
}

bool CAddInNative::OpenPort(tVariant* result, tVariant*, int32_t) {
    if (!m_isConnected)
        m_isConnected = ConnectScale();
    PutBoolean(result, m_isConnected);
    return true;
}

bool CAddInNative::ClosePort(tVariant*, tVariant*, int32_t) {
    if (m_isConnected)
        m_isConnected = DisconnectScale();
    return true;
}

bool CAddInNative::TestDevice(tVariant* result, tVariant* params, int32_t) {
    // The probe takes m_socket's place, so an open connection is closed properly first; the
    // component counts as disconnected afterwards either way.
    m_isConnected = DisconnectScale();
    const bool reached = ProbeScale();
    PutBoolean(result, reached);
    if (reached) {
        SetWideStringValue(WideString(), &params[0]);
    } else {
        SetWideStringValue(kTestFailed, &params[0]);
        SetWideStringValue(kCheckSettings, &params[1]);
    }
    return true;
}
