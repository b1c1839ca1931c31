// The component object: the host's interfaces and the member operations behind them.
#pragma once

#include "addin/wide_text.h"
#include "host/interfaces.h"
#include "platform/sockets.h"
#include "platform/timer.h"

#include <cstdint>

class CAddInNative final : public IComponentBase {
public:
    CAddInNative();
    ~CAddInNative() override;

    // IInitDoneBase
    bool Init(IAddInDefBase* connection) override;
    bool setMemManager(IMemoryManager* memoryManager) override;
    int32_t GetInfo() override;
    void Done() override;

    // ILanguageExtenderBase
    bool RegisterExtensionAs(WCHAR_T** name) override;
    int32_t GetNProps() override;
    int32_t FindProp(const WCHAR_T* name) override;
    const WCHAR_T* GetPropName(int32_t prop, int32_t alias) override;
    bool GetPropVal(int32_t prop, tVariant* value) override;
    bool SetPropVal(int32_t prop, tVariant* value) override;
    bool IsPropReadable(int32_t prop) override;
    bool IsPropWritable(int32_t prop) override;
    int32_t GetNMethods() override;
    int32_t FindMethod(const WCHAR_T* name) override;
    const WCHAR_T* GetMethodName(int32_t method, int32_t alias) override;
    int32_t GetNParams(int32_t method) override;
    bool GetParamDefValue(int32_t method, int32_t param, tVariant* value) override;
    bool HasRetVal(int32_t method) override;
    bool CallAsProc(int32_t method, tVariant* params, int32_t count) override;
    bool CallAsFunc(int32_t method, tVariant* result, tVariant* params, int32_t count) override;

    // LocaleBase
    void SetLocale(const WCHAR_T* locale) override;

    // Method members, all of one shape so that the catalogue can name them. A procedure is
    // called with a null result cell. The catalogue has checked that `params` holds at least
    // the cells the method touches; `count` is 0 when the host passed no array.
    using Method = bool (CAddInNative::*)(tVariant* result, tVariant* params, int32_t count);

    // Scale link
    bool OpenPort(tVariant* result, tVariant* params, int32_t count);
    bool ClosePort(tVariant* result, tVariant* params, int32_t count);
    bool ClearBase(tVariant* result, tVariant* params, int32_t count);
    bool UploadGoods(tVariant* result, tVariant* params, int32_t count);
    bool TestDevice(tVariant* result, tVariant* params, int32_t count);

    // Driver service methods
    bool GetVersion(tVariant* result, tVariant* params, int32_t count);
    bool GetInfo(tVariant* result, tVariant* params, int32_t count);
    bool GetExtraAction(tVariant* result, tVariant* params, int32_t count);
    bool GetParameters(tVariant* result, tVariant* params, int32_t count);
    bool SetParametersAsFunc(tVariant* result, tVariant* params, int32_t count);
    bool SetParametersAsProc(tVariant* result, tVariant* params, int32_t count);
    bool GetError(tVariant* result, tVariant* params, int32_t count);

    // Host services
    bool ShowInStatusLine(tVariant* result, tVariant* params, int32_t count);
    bool StartTimer(tVariant* result, tVariant* params, int32_t count);
    bool StopTimer(tVariant* result, tVariant* params, int32_t count);
    bool LoadPicture(tVariant* result, tVariant* params, int32_t count);
    bool ShowMessageBox(tVariant* result, tVariant* params, int32_t count);
    bool Loopback(tVariant* result, tVariant* params, int32_t count);

private:
    // Puts a wide string into a cell through the host's memory manager. When the text cannot
    // be handed over (no memory manager, or the block refused) the cell holds code 22 with a
    // null pointer and length 0, and the answer is false.
    bool SetWideStringValue(WideString text, tVariant* cell);

    // ---- Scale link ----
    bool ConnectScale();
    bool DisconnectScale();
    bool ProbeScale();
    bool SendClearBase();
    // The goods XML, zero-terminated, as the host passed it.
    bool SendGoods(const WCHAR_T* goods);
    // Sends a frame and reads the reply; on a link failure closes the connection, clears
    // m_isConnected and answers false.
    bool SendCommand(const uint8_t* frame, size_t size, uint8_t* reply, size_t replySize);
    // Closes an open scale connection when the host ends the object.
    void EndScaleLink();

    // ---- Driver ----
    // Puts the settings document into the cell; false when it could not be handed over.
    bool BuildSettingsDocument(tVariant* cell);

    // ---- Host services ----
    void ReportError(const WCHAR_T* description, int32_t resultCode);
    // Ends this object's timer when the host ends the object.
    void EndTimer();

    IAddInDefBase* m_hostConnection = nullptr;
    IMemoryManager* m_memoryManager = nullptr;
    platform::SocketStartupRecord m_wsaData;
    bool m_isConnected = false;
    WideString m_port;
    WideString m_ip;
    WideString m_equipmentType;
    platform::TimerHandle m_timer = nullptr;
    platform::TimerQueueHandle m_timerQueue = nullptr;
    platform::SocketHandle m_socket = platform::kNoSocket;
    uint8_t m_frame[184];
};
