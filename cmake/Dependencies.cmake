# tinyxml2 and GoogleTest: the system's packages on Linux; for Windows builds, compiled from
# their sources.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/WindowsDependencies.cmake)
else()
    find_package(tinyxml2 CONFIG QUIET)
    if(NOT TARGET tinyxml2::tinyxml2)
        find_path(TINYXML2_INCLUDE_DIR tinyxml2.h REQUIRED)
        find_library(TINYXML2_LIBRARY tinyxml2 REQUIRED)
        add_library(tinyxml2::tinyxml2 UNKNOWN IMPORTED)
        set_target_properties(tinyxml2::tinyxml2 PROPERTIES
            IMPORTED_LOCATION ${TINYXML2_LIBRARY} INTERFACE_INCLUDE_DIRECTORIES ${TINYXML2_INCLUDE_DIR})
    endif()
    find_package(GTest REQUIRED)
endif()
