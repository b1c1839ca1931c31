// The add-in library as a host sees it: loaded by path, reached through its four exports.
#pragma once

#include "host/exports.h"
#include "platform/library_loader.h"

#include <string>

class AddInLibrary {
public:
    // Loads the library and finds the four exports; false with Error() set when any is missing.
    bool Load(const std::string& path);
    const std::string& Error() const { return m_error; }

    GetClassObjectFn getClassObject = nullptr;
    DestroyObjectFn destroyObject = nullptr;
    GetClassNamesFn getClassNames = nullptr;
    SetPlatformCapabilitiesFn setPlatformCapabilities = nullptr;

private:
    platform::Library m_library;
    std::string m_error;
};
