# Windows builds compile their dependencies from source with the cross compiler:
# - tinyxml2 from Debian's source package, fetched into the build folder with `apt-get source`
#   (which needs a deb-src entry; scripts/install-deps.sh --windows adds one), or from a folder
#   of one's own that holds tinyxml2.cpp and tinyxml2.h, given as TAVROLINK_TINYXML2_SOURCE_DIR;
# - GoogleTest and GoogleMock from Debian's googletest package (/usr/src/googletest).
# They become targets of this build: tinyxml2::tinyxml2, GTest::gtest, GTest::gtest_main,
# GTest::gmock, GTest::gmock_main.

set(TAVROLINK_TINYXML2_SOURCE_DIR "" CACHE PATH
    "Folder with tinyxml2.cpp and tinyxml2.h; empty: Debian's source package, fetched by apt-get")
set(TAVROLINK_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")

set(deps_dir ${CMAKE_BINARY_DIR}/_deps)

# ---- tinyxml2 ----

function(tavrolink_fetch_tinyxml2 out)
    set(fetch_dir ${deps_dir}/tinyxml2)
    # An earlier configure of this build folder may have fetched it already.
    file(GLOB unpacked LIST_DIRECTORIES true ${fetch_dir}/tinyxml2-*/tinyxml2.cpp)
    if(NOT unpacked)
        find_program(TAVROLINK_APT_GET apt-get)
        if(NOT TAVROLINK_APT_GET)
            message(FATAL_ERROR "tinyxml2 sources: apt-get is not there; "
                                "set TAVROLINK_TINYXML2_SOURCE_DIR to a folder with tinyxml2.cpp")
        endif()
        file(REMOVE_RECURSE ${fetch_dir})
        file(MAKE_DIRECTORY ${fetch_dir})
        message(STATUS "Fetching tinyxml2 sources: apt-get source tinyxml2")
        # As root, apt would hand the download to its unprivileged user, who cannot write here.
        execute_process(
            COMMAND ${TAVROLINK_APT_GET} -q -o APT::Sandbox::User=root source tinyxml2
            WORKING_DIRECTORY ${fetch_dir}
            RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
        file(GLOB unpacked LIST_DIRECTORIES true ${fetch_dir}/tinyxml2-*/tinyxml2.cpp)
        if(NOT rc EQUAL 0 OR NOT unpacked)
            message(FATAL_ERROR "apt-get source tinyxml2 failed (a deb-src entry is needed: "
                                "scripts/install-deps.sh --windows adds one):\n${log}")
        endif()
    endif()
    list(GET unpacked 0 source)
    get_filename_component(source ${source} DIRECTORY)
    set(${out} ${source} PARENT_SCOPE)
endfunction()

if(TAVROLINK_TINYXML2_SOURCE_DIR)
    set(tinyxml2_source ${TAVROLINK_TINYXML2_SOURCE_DIR})
    if(NOT EXISTS ${tinyxml2_source}/tinyxml2.cpp OR NOT EXISTS ${tinyxml2_source}/tinyxml2.h)
        message(FATAL_ERROR "TAVROLINK_TINYXML2_SOURCE_DIR: no tinyxml2.cpp and tinyxml2.h in ${tinyxml2_source}")
    endif()
else()
    tavrolink_fetch_tinyxml2(tinyxml2_source)
endif()
message(STATUS "tinyxml2 sources: ${tinyxml2_source}")

# A static library: tinyxml2.h then declares nothing for import or export.
add_library(tinyxml2 STATIC ${tinyxml2_source}/tinyxml2.cpp)
target_include_directories(tinyxml2 SYSTEM PUBLIC ${tinyxml2_source})
target_compile_options(tinyxml2 PRIVATE -w)
add_library(tinyxml2::tinyxml2 ALIAS tinyxml2)

# ---- GoogleTest ----

if(TAVROLINK_TESTS)
    if(NOT EXISTS ${TAVROLINK_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
        message(FATAL_ERROR "GoogleTest sources not found in ${TAVROLINK_GOOGLETEST_SOURCE_DIR} "
                            "(Debian package googletest)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    # GoogleTest's own warnings are not this project's.
    set(saved_flags "${CMAKE_CXX_FLAGS}")
    string(APPEND CMAKE_CXX_FLAGS " -w")
    add_subdirectory(${TAVROLINK_GOOGLETEST_SOURCE_DIR} ${deps_dir}/googletest EXCLUDE_FROM_ALL)
    set(CMAKE_CXX_FLAGS "${saved_flags}")
endif()

# find_package() of these packages, anywhere in the build, answers with the targets above.
set(packages tinyxml2)
if(TAVROLINK_TESTS)
    list(APPEND packages GTest)
endif()
if(NOT DEFINED CMAKE_FIND_PACKAGE_REDIRECTS_DIR) # before CMake 3.24
    set(CMAKE_FIND_PACKAGE_REDIRECTS_DIR ${deps_dir}/redirects)
    foreach(package IN LISTS packages)
        set(${package}_DIR ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR} CACHE PATH "" FORCE)
    endforeach()
endif()
foreach(package IN LISTS packages)
    string(TOLOWER ${package} lower)
    file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config.cmake
         "# ${package} is built as part of this project (cmake/WindowsDependencies.cmake).\n")
endforeach()
