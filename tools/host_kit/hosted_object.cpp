/*
 * Keeps one component object together with the library that made it, so that the object is ended
 * by that same library.
 */
#include "tools/host_kit/hosted_object.h"

#include "tools/host_kit/utf.h"

namespace {

const char kClassName[] = "CAddInNative";

} // namespace

bool HostedObject::Create(AddInLibrary& library, std::string& error) {
    // Ends an object from an earlier call first; a failed call therefore leaves no object held.
    Destroy();
    IComponentBase* object = nullptr;
    if (library.getClassObject(ToHost(kClassName).c_str(), &object) == 0 || object == nullptr) {
        error = std::string("the library did not create a ") + kClassName + " object";
        return false;
    }
    m_library = &library;
    m_object = object;
    return true;
}

void HostedObject::Destroy() {
    if (m_object != nullptr)
        m_library->destroyObject(&m_object);
    m_object = nullptr;
}
