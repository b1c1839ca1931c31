# Where `cmake --install` (and so each package) puts the files:
#   bin/                   tavrolink and scale-sim; on Windows AddInNative.dll beside them
#   lib/                   AddInNative.so (Linux); the tool looks there after its own folder
#   share/doc/tavrolink/   README.md, the example goods, and on Linux DEPENDENCIES.txt
# Nothing installed refers to the build folder or to the prefix, so the tree can be moved.
install(TARGETS tavrolink scale-sim RUNTIME DESTINATION bin)
if(WIN32)
    # The DLL only: hosts load it by path, so its import library is of no use to them.
    install(TARGETS AddInNative
            RUNTIME DESTINATION bin
            ARCHIVE DESTINATION lib EXCLUDE_FROM_ALL)
else()
    install(TARGETS AddInNative LIBRARY DESTINATION lib)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/examples/goods.xml
        DESTINATION share/doc/tavrolink)

if(WIN32)
    # The Windows builds carry their own run time and tinyxml2: they need no other DLL.
    return()
endif()

# On Linux the library and the tool use the system's shared tinyxml2 (Debian ships no static
# archive of it). DEPENDENCIES.txt names the package that holds it, so that an integrator
# knows what to install beside the package; scripts/test-package.sh checks it against the
# libraries the installed files need.
set(TAVROLINK_TINYXML2_PACKAGE "" CACHE STRING
    "The system package with the tinyxml2 shared library, as DEPENDENCIES.txt names it; empty: ask dpkg")

# The file that the tinyxml2 target stands for: a shared object (its SONAME is what the
# installed files need), or a static archive (then nothing is needed at run time).
set(tinyxml2_file "")
get_target_property(tinyxml2_type tinyxml2::tinyxml2 TYPE)
if(NOT tinyxml2_type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(tinyxml2_file tinyxml2::tinyxml2 LOCATION)
endif()
if(tinyxml2_file AND EXISTS "${tinyxml2_file}")
    file(REAL_PATH "${tinyxml2_file}" tinyxml2_file)
else()
    message(WARNING "tinyxml2's library file is not known: DEPENDENCIES.txt cannot name it")
    set(tinyxml2_file "")
endif()
set(tinyxml2_soname "")
if(tinyxml2_file MATCHES "\\.so(\\.|$)")
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${tinyxml2_file}"
                    OUTPUT_VARIABLE dump ERROR_QUIET RESULT_VARIABLE rc)
    if(rc EQUAL 0 AND dump MATCHES "SONAME +([^\n ]+)")
        set(tinyxml2_soname ${CMAKE_MATCH_1})
    else()
        get_filename_component(tinyxml2_soname "${tinyxml2_file}" NAME)
    endif()
endif()

set(tinyxml2_package "${TAVROLINK_TINYXML2_PACKAGE}")
if(tinyxml2_soname AND NOT tinyxml2_package)
    find_program(TAVROLINK_DPKG dpkg)
    if(TAVROLINK_DPKG)
        execute_process(COMMAND ${TAVROLINK_DPKG} -S "${tinyxml2_file}"
                        OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE rc)
        if(rc EQUAL 0 AND owner MATCHES "^([^:, ]+)")
            set(tinyxml2_package ${CMAKE_MATCH_1})
        endif()
    endif()
endif()

set(built_on "")
if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release pretty REGEX "^PRETTY_NAME=")
    string(REGEX REPLACE "^PRETTY_NAME=\"?([^\"]*)\"?$" "\\1" built_on "${pretty}")
endif()

set(notes "Tavrolink ${PROJECT_VERSION} for Linux ${CMAKE_SYSTEM_PROCESSOR}")
if(built_on)
    string(APPEND notes ", built on ${built_on}")
endif()
string(APPEND notes ".\n\n")
if(tinyxml2_soname)
    string(APPEND notes
        "lib/AddInNative.so and bin/tavrolink use the system's tinyxml2 shared library,\n"
        "${tinyxml2_soname}")
    if(tinyxml2_package)
        string(APPEND notes ", from the package ${tinyxml2_package}:\n\n"
                            "    apt-get install ${tinyxml2_package}\n")
    else()
        string(APPEND notes ".\n")
    endif()
elseif(tinyxml2_file)
    string(APPEND notes "tinyxml2 is built into lib/AddInNative.so and bin/tavrolink.\n")
else()
    string(APPEND notes "lib/AddInNative.so and bin/tavrolink use the system's tinyxml2.\n")
endif()
string(APPEND notes
    "\nBesides that they need only the C and C++ run-time libraries of the system\n"
    "(libc6, libstdc++6, libgcc-s1), of the release they were built on or a later one.\n")
file(WRITE ${CMAKE_BINARY_DIR}/release/DEPENDENCIES.txt "${notes}")
install(FILES ${CMAKE_BINARY_DIR}/release/DEPENDENCIES.txt DESTINATION share/doc/tavrolink)
