// The host's native add-in interfaces: those the component implements and those the host
// hands to it. The order of the operations in each interface is the host's slot order and
// must not change.
#pragma once

#include "host/types.h"

// Every interface starts with one destructor slot that does nothing.
//
// Windows compilers give a virtual destructor one slot: the deleting destructor, which takes an
// unsigned flags word (bit 0 set: free the object too) and, on 32-bit x86, is called with
// thiscall like every other member. GCC would give it two slots (complete and deleting), so with
// MinGW the slot is declared by hand and the real destructor is not virtual. Building with
// TAVROLINK_GCC_DESTRUCTOR_SLOTS keeps GCC's own destructors (a test proves hosts reject that).
#if defined(__MINGW32__) && !defined(TAVROLINK_GCC_DESTRUCTOR_SLOTS)
#define HOST_ONE_DESTRUCTOR_SLOT 1
#if defined(__i386__)
#define HOST_MEMBER_CALL __attribute__((thiscall))
#else
#define HOST_MEMBER_CALL
#endif
#define HOST_DESTRUCTOR_SLOT(Name)                                                                 \
public:                                                                                            \
    virtual void* HOST_MEMBER_CALL DeletingDestructor(unsigned flags) {                            \
        this->~Name();                                                                             \
        if (flags & 1u)                                                                            \
            ::operator delete(this);                                                               \
        return this;                                                                               \
    }                                                                                              \
                                                                                                   \
protected:                                                                                         \
    ~Name() {}                                                                                     \
                                                                                                   \
public:
#else
#define HOST_ONE_DESTRUCTOR_SLOT 0
#define HOST_DESTRUCTOR_SLOT(Name)                                                                 \
public:                                                                                            \
    virtual ~Name() {}
#endif

// ---- Implemented by the component ----

class IAddInDefBase;
class IMemoryManager;

class IInitDoneBase {
    HOST_DESTRUCTOR_SLOT(IInitDoneBase)
    virtual bool Init(IAddInDefBase* connection) = 0;
    virtual bool setMemManager(IMemoryManager* memoryManager) = 0;
    virtual int32_t GetInfo() = 0;
    virtual void Done() = 0;
};

class ILanguageExtenderBase {
    HOST_DESTRUCTOR_SLOT(ILanguageExtenderBase)
    virtual bool RegisterExtensionAs(WCHAR_T** name) = 0;
    virtual int32_t GetNProps() = 0;
    virtual int32_t FindProp(const WCHAR_T* name) = 0;
    virtual const WCHAR_T* GetPropName(int32_t prop, int32_t alias) = 0;
    virtual bool GetPropVal(int32_t prop, tVariant* value) = 0;
    virtual bool SetPropVal(int32_t prop, tVariant* value) = 0;
    virtual bool IsPropReadable(int32_t prop) = 0;
    virtual bool IsPropWritable(int32_t prop) = 0;
    virtual int32_t GetNMethods() = 0;
    virtual int32_t FindMethod(const WCHAR_T* name) = 0;
    virtual const WCHAR_T* GetMethodName(int32_t method, int32_t alias) = 0;
    virtual int32_t GetNParams(int32_t method) = 0;
    virtual bool GetParamDefValue(int32_t method, int32_t param, tVariant* value) = 0;
    virtual bool HasRetVal(int32_t method) = 0;
    virtual bool CallAsProc(int32_t method, tVariant* params, int32_t count) = 0;
    virtual bool CallAsFunc(int32_t method, tVariant* result, tVariant* params, int32_t count) = 0;
};

class LocaleBase {
    HOST_DESTRUCTOR_SLOT(LocaleBase)
    virtual void SetLocale(const WCHAR_T* locale) = 0;
};

// What the host holds for every component object.
class IComponentBase : public IInitDoneBase, public ILanguageExtenderBase, public LocaleBase {
public:
#if HOST_ONE_DESTRUCTOR_SLOT
    // The one destructor slot of all three interfaces: ends the whole object, whichever
    // interface the host calls it through.
    void* HOST_MEMBER_CALL DeletingDestructor(unsigned flags) override {
        if (flags & 1u)
            delete this;
        else
            this->~IComponentBase();
        return this;
    }
    // The component's own destructor, for DestroyObject. Its slots come after the host's.
    virtual ~IComponentBase() {}
#else
    ~IComponentBase() override {}
#endif
};

// ---- Implemented by the host ----

class IMemoryManager {
    HOST_DESTRUCTOR_SLOT(IMemoryManager)
    virtual bool AllocMemory(void** block, uint32_t size) = 0;
    virtual void FreeMemory(void** block) = 0;
};

class IAddInDefBase {
    HOST_DESTRUCTOR_SLOT(IAddInDefBase)
    virtual bool AddError(int32_t code, const WCHAR_T* source, const WCHAR_T* description,
                          int32_t resultCode) = 0;
    virtual bool ExternalEvent(const WCHAR_T* source, const WCHAR_T* message,
                               const WCHAR_T* data) = 0;
    virtual bool SetStatusLine(const WCHAR_T* text) = 0;
};

// The common base of the host's optional interfaces.
class IHostInterface {
    HOST_DESTRUCTOR_SLOT(IHostInterface)
};

// Numbers of the optional interfaces for IAddInDefBaseEx::GetInterface.
enum HostInterfaceNumber : int32_t {
    HOST_INTERFACE_MSGBOX = 0,
    HOST_INTERFACE_PLATFORM_INFO = 1,
};

class IAddInDefBaseEx : public IAddInDefBase {
public:
    virtual IHostInterface* GetInterface(int32_t which) = 0;
};

class IMsgBox : public IHostInterface {
public:
    virtual bool Confirm(const WCHAR_T* query, tVariant* answer) = 0;
    virtual bool Alert(const WCHAR_T* text) = 0;
};

struct PlatformInfo {
    const WCHAR_T* AppVersion;
};

class IPlatformInfo : public IHostInterface {
public:
    virtual const PlatformInfo* GetPlatformInfo() = 0;
};
