# Checks the Windows version resource of each file given after "--": the fixed part carries
# VERSION as file and product version, and the texts name the product, both versions, a
# description and the copyright.
# Usage: cmake -DVERSION=1.2.3 -P check_version_resource.cmake -- FILE...
cmake_minimum_required(VERSION 3.20)

set(files)
set(after_dashes FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
    if(after_dashes)
        list(APPEND files "${CMAKE_ARGV${i}}")
    elseif(CMAKE_ARGV${i} STREQUAL "--")
        set(after_dashes TRUE)
    endif()
endforeach()
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" OR NOT files)
    message(FATAL_ERROR "usage: cmake -DVERSION=X.Y.Z -P check_version_resource.cmake -- FILE...")
endif()

# HEX_WORD(out value): a 16-bit number as its two bytes, low byte first, in hex.
function(hex_word out value)
    math(EXPR low "${value} % 256" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR high "${value} / 256" OUTPUT_FORMAT HEXADECIMAL)
    foreach(byte low high)
        string(REGEX REPLACE "^0x" "" ${byte} "${${byte}}")
        string(LENGTH "${${byte}}" length)
        if(length EQUAL 1)
            set(${byte} "0${${byte}}")
        endif()
    endforeach()
    set(${out} "${low}${high}" PARENT_SCOPE)
endfunction()

# UTF16(out text): an ASCII text as UTF-16LE in hex, without the terminating zero.
function(utf16 out text)
    string(HEX "${text}" hex)
    string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
    set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# VS_FIXEDFILEINFO: signature, structure version, then file and product version, each as
# (major << 16 | minor, patch << 16 | 0) in little-endian double words.
hex_word(major ${CMAKE_MATCH_1})
hex_word(minor ${CMAKE_MATCH_2})
hex_word(patch ${CMAKE_MATCH_3})
set(words "${minor}${major}0000${patch}")
set(fixed "bd04effe........${words}${words}")

set(texts
    "ProductName=Tavrolink"
    "FileVersion=${VERSION}"
    "ProductVersion=${VERSION}"
    "LegalCopyright=Copyright (C) 2026 Tavrolink")

foreach(file IN LISTS files)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "${file} is not there")
    endif()
    file(READ "${file}" dump HEX)
    if(NOT dump MATCHES "${fixed}")
        message(FATAL_ERROR "${file}: no version resource with the numbers of ${VERSION}")
    endif()
    # Each text is a key, its terminating zero, up to one zero unit of padding, then the value.
    foreach(pair IN LISTS texts)
        string(REGEX REPLACE "=.*" "" key "${pair}")
        string(REGEX REPLACE "^[^=]*=" "" value "${pair}")
        utf16(key_hex "${key}")
        utf16(value_hex "${value}")
        if(NOT dump MATCHES "${key_hex}0000(0000)?${value_hex}0000")
            message(FATAL_ERROR "${file}: the version resource has no ${key} \"${value}\"")
        endif()
    endforeach()
    utf16(description "FileDescription")
    if(NOT dump MATCHES "${description}0000(0000)?([0-9a-f][0-9a-f]00)+0000")
        message(FATAL_ERROR "${file}: the version resource has no FileDescription")
    endif()
    message(STATUS "${file}: version resource ${VERSION}")
endforeach()
