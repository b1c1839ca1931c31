// The host's part for the command-line host: a connection that reports to the console, and
// one component loaded from the library by path.
#pragma once

#include "host/interfaces.h"
#include "tools/host_kit/addin_library.h"
#include "tools/host_kit/cells.h"
#include "tools/host_kit/hosted_object.h"
#include "tools/host_kit/memory_manager.h"
#include "tools/host_kit/utf.h"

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
    // A status line on standard error. In place, each one overwrites the one before (a
    // carriage return, then spaces over what is left of it), and the next line written on
    // either stream, or EndStatus, ends it first; otherwise each is a line of its own.
    void Status(const std::string& line, bool inPlace);
    void EndStatus();

private:
    void EndStatusLocked();

    std::mutex m_mutex;
    std::ostream& m_out;
    std::ostream& m_err;
    std::size_t m_statusWidth = 0; // the open status line's length; 0 when none is open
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
    std::string EnglishMethodName(int32_t method) const;
    std::string PropNames(int32_t prop) const;
    int32_t MethodCount() const { return Object()->GetNMethods(); }
    int32_t PropCount() const { return Object()->GetNProps(); }
    int32_t ParamCount(int32_t method) const { return Object()->GetNParams(method); }
    bool IsFunction(int32_t method) const { return Object()->HasRetVal(method); }

    // Calls the method with the given cells; missing ones take the catalogue's default, or
    // the empty text where there is none (every output parameter of this component is a text).
    CallOutcome Call(int32_t method, std::vector<tVariant> params, CellMaker& cells);
    bool GetProp(int32_t prop, tVariant& value) { return Object()->GetPropVal(prop, &value); }
    bool SetProp(int32_t prop, tVariant value) { return Object()->SetPropVal(prop, &value); }

private:
    IComponentBase* Object() const { return m_object.get(); }
    std::string Name(const WCHAR_T* block) const;

    AddInLibrary m_library;                  // declared first: unloaded after the object has ended
    mutable RecordingMemoryManager m_memory; // names are read and freed in const lookups
    CliConnection m_connection;
    HostedObject m_object;
};
