// The component object: the host's interfaces and the member operations behind them. The
// members translate between the host's value cells and the pieces below: the scale link,
// the timer, the driver's texts and the host services.
#pragma once

#include "host/interfaces.h"
#include "scale/link.h"
#include "scale/upload.h"
#include "services/timer_events.h"

#include <cstdint>
#include <mutex>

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
    // Puts a wide string into a cell through the host's memory manager; false, with code 22,
    // a null pointer and length 0 in the cell, when it cannot be handed over.
    bool SetWideStringValue(const WideString& text, tVariant* cell);

    // ---- Scale link ----
    bool ConnectScale();
    void DisconnectScale();
    bool ProbeScale();
    bool SendClearBase();
    // The goods XML as the host passed it; what the upload came to.
    UploadResult SendGoods(const WCHAR_T* goods, size_t length);

    // ---- Host services ----
    void ReportError(const WCHAR_T* description, int32_t resultCode);
    // What the host ends with Done and with the object: the timer and the scale connection.
    void EndHostWork();

    IAddInDefBase* m_hostConnection = nullptr;
    IMemoryManager* m_memoryManager = nullptr;
    // The connection to the scale, with its socket start-up and the flag that IsEnabled reads
    // and writes.
    ScaleLink m_link;
    WideString m_port;
    WideString m_ip;
    WideString m_equipmentType;
    // The object's one-second timer and its queue.
    TimerEvents m_timer;
    // One call at a time on the scale and its settings: the scale methods, the reads and
    // writes of the properties, and the close of the connection when the host ends the
    // object. A host that calls from several threads gets whole commands, one after another.
    std::mutex m_scaleLock;
};
