// One component object of a loaded add-in library, created through GetClassObject and ended
// through DestroyObject with its holder.
#pragma once

#include "tools/host_kit/addin_library.h"

#include <string>

class HostedObject {
public:
    HostedObject() = default;
    ~HostedObject() { Destroy(); }
    HostedObject(const HostedObject&) = delete;
    HostedObject& operator=(const HostedObject&) = delete;

    // Creates an object of the library's class ("CAddInNative"); false with the reason when
    // the library gives none. The library must outlive the object.
    bool Create(AddInLibrary& library, std::string& error);
    // Ends the object, if there is one.
    void Destroy();

    IComponentBase* get() const { return m_object; }

private:
    AddInLibrary* m_library = nullptr;
    IComponentBase* m_object = nullptr;
};
