// The host's part for the command-line host: a memory manager that owns its blocks, a
// connection that reports to the console, and one component loaded from the library by path.
#pragma once

#include "host/interfaces.h"
#include "tools/host_kit/addin_library.h"
#include "tools/host_kit/utf.h"

#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

// Standard output and standard error, written whole line by whole line, so that events from
// the component's timer thread do not cut into the program's own lines.
class Console {
public:
    Console(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}
    void Out(const std::string& line);
    void Err(const std::string& line);

private:
    std::mutex m_mutex;
    std::ostream& m_out;
    std::ostream& m_err;
};

// Hands out blocks and keeps them until the host frees them or the manager ends.
class CliMemoryManager : public IMemoryManager {
public:
    CliMemoryManager() = default;
    ~CliMemoryManager();
    CliMemoryManager(const CliMemoryManager&) = delete;
    CliMemoryManager& operator=(const CliMemoryManager&) = delete;

    bool AllocMemory(void** block, uint32_t size) override;
    void FreeMemory(void** block) override;

private:
    std::vector<void*> m_blocks;
};

// Shows status lines, error reports and external events on standard error. It offers neither
// a message box nor platform information.
class CliConnection : public IAddInDefBaseEx {
public:
    explicit CliConnection(Console& console) : m_console(console) {}
    bool AddError(int32_t code, const WCHAR_T* source, const WCHAR_T* description,
                  int32_t resultCode) override;
    bool ExternalEvent(const WCHAR_T* source, const WCHAR_T* message, const WCHAR_T* data) override;
    bool SetStatusLine(const WCHAR_T* text) override;
    IHostInterface* GetInterface(int32_t which) override;

private:
    Console& m_console;
};

// Value cells the host fills; their texts live as long as the holder.
class CellMaker {
public:
    tVariant Empty();
    tVariant Text(const std::string& utf8);
    tVariant Narrow(const std::string& bytes);
    tVariant Bool(bool value);
    tVariant U8(uint8_t value);
    tVariant U32(uint32_t value);
    tVariant Binary(std::vector<unsigned char> bytes);

private:
    std::deque<HostText> m_texts;
    std::deque<std::string> m_narrow;
    std::deque<std::vector<unsigned char>> m_binary;
};

// A cell as a line of text: its kind and its value ("bool: true", "text: 1.01b").
std::string DescribeCell(const tVariant& cell);
// The value alone ("true", "1.01b").
std::string CellValue(const tVariant& cell);
// The text of a wide-string cell, or "" for any other cell.
std::string CellText(const tVariant& cell);
bool SameCell(const tVariant& a, const tVariant& b);

// What one method call gave.
struct CallOutcome {
    bool answered = false; // what CallAsFunc or CallAsProc returned
    bool function = false; // HasRetVal: called through CallAsFunc
    tVariant result{};
    std::vector<tVariant> params; // after the call
    std::vector<tVariant> passed; // as the host passed them, defaults filled in
    // The parameters the call wrote into.
    bool Changed(std::size_t index) const;
    // False when the call answered false or its result is the boolean false.
    bool Succeeded() const;
};

// One component object, created from the library at a path and ended with the holder.
class HostedComponent {
public:
    explicit HostedComponent(Console& console) : m_connection(console) {}
    ~HostedComponent();
    HostedComponent(const HostedComponent&) = delete;
    HostedComponent& operator=(const HostedComponent&) = delete;

    // Loads the library, creates the object and hands it the connection and the memory
    // manager. False with the reason when any step fails.
    bool Start(const std::string& libraryPath, std::string& error);

    int32_t FindMethod(const std::string& name) const;
    int32_t FindProp(const std::string& name) const;
    // The English and the Russian name, as "OpenPort (Подключить)".
    std::string MethodNames(int32_t method) const;
    std::string PropNames(int32_t prop) const;
    int32_t MethodCount() const { return m_object->GetNMethods(); }
    int32_t PropCount() const { return m_object->GetNProps(); }
    int32_t ParamCount(int32_t method) const { return m_object->GetNParams(method); }
    bool IsFunction(int32_t method) const { return m_object->HasRetVal(method); }

    // Calls the method with the given cells; missing ones take the catalogue's default, or
    // the empty text where there is none (every output parameter of this component is a text).
    CallOutcome Call(int32_t method, std::vector<tVariant> params, CellMaker& cells);
    bool GetProp(int32_t prop, tVariant& value) { return m_object->GetPropVal(prop, &value); }
    bool SetProp(int32_t prop, tVariant value) { return m_object->SetPropVal(prop, &value); }

private:
    std::string Name(const WCHAR_T* block) const;

    AddInLibrary m_library;            // declared first: unloaded after the object has ended
    mutable CliMemoryManager m_memory; // names are read and freed in const lookups
    CliConnection m_connection;
    IComponentBase* m_object = nullptr;
};
