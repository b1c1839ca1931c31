# The release package of this build, made by CPack (`cpack` in the build folder): a ZIP for
# the 32-bit and the 64-bit Windows builds, a gzipped tar for Linux, each holding what
# cmake/Install.cmake installs in one top folder, named tavrolink-VERSION-TARGET
# (tavrolink-1.0.0-win32.zip, tavrolink-1.0.0-win64.zip, tavrolink-1.0.0-linux-x86_64.tar.gz),
# with a SHA-256 sum file beside it. They land in the build folder's packages/.
if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(package_target win64)
    else()
        set(package_target win32)
    endif()
    set(CPACK_GENERATOR ZIP)
else()
    string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" package_target)
    set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_NAME tavrolink)
set(CPACK_PACKAGE_VENDOR Tavrolink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Native add-in for CAS CL5000J label scales, with a command-line host and a scale simulator")
set(CPACK_PACKAGE_FILE_NAME tavrolink-${PROJECT_VERSION}-${package_target})
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# The packaged files carry no debug information; the build folder's own files keep it.
set(CPACK_STRIP_FILES ON)
include(CPack)
