# Windows version resources (VERSIONINFO) for the add-in DLL and the programs: file and product
# version from the project version, product name, description and copyright, compiled with
# the toolchain's resource compiler (windres for MinGW-w64). Nothing on other systems.
if(NOT WIN32)
    return()
endif()
enable_language(RC)

# The four numbers of a Windows version: major, minor, patch, tweak (0 where not given).
set(TAVROLINK_RC_VERSION_WORDS)
foreach(part MAJOR MINOR PATCH TWEAK)
    set(number "${PROJECT_VERSION_${part}}")
    if(number STREQUAL "")
        set(number 0)
    endif()
    list(APPEND TAVROLINK_RC_VERSION_WORDS ${number})
endforeach()
string(REPLACE ";" "," TAVROLINK_RC_VERSION_WORDS "${TAVROLINK_RC_VERSION_WORDS}")

# tavrolink_version_resource(TARGET DESCRIPTION): gives TARGET a version resource.
function(tavrolink_version_resource target description)
    get_target_property(type ${target} TYPE)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    if(type STREQUAL "SHARED_LIBRARY")
        set(TAVROLINK_RC_FILE_TYPE VFT_DLL)
        set(TAVROLINK_RC_FILE_NAME ${name}${CMAKE_SHARED_LIBRARY_SUFFIX})
    else()
        set(TAVROLINK_RC_FILE_TYPE VFT_APP)
        set(TAVROLINK_RC_FILE_NAME ${name}${CMAKE_EXECUTABLE_SUFFIX})
    endif()
    set(TAVROLINK_RC_INTERNAL_NAME ${name})
    set(TAVROLINK_RC_DESCRIPTION "${description}")
    set(rc ${CMAKE_BINARY_DIR}/version_resource/${target}.rc)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()

tavrolink_version_resource(AddInNative "Tavrolink add-in for CAS CL5000J label scales")
tavrolink_version_resource(tavrolink "Tavrolink command-line host")
tavrolink_version_resource(scale-sim "Tavrolink scale simulator")

# The resource is in each file and carries the project version.
if(TAVROLINK_TESTS)
    add_test(NAME version_resource
        COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION}
                -P ${PROJECT_SOURCE_DIR}/tests/check_version_resource.cmake --
                $<TARGET_FILE:AddInNative> $<TARGET_FILE:tavrolink> $<TARGET_FILE:scale-sim>)
endif()
