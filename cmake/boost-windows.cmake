# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# Boost for the Windows target. Debian ships Boost built for Linux only: its headers serve every
# target, reached through a private folder that holds nothing but them, and Boost.Filesystem is
# compiled here from Debian's source package, which the setup script unpacks into .cache/boost.
set(boost_sources ${PROJECT_SOURCE_DIR}/.cache/boost/libs/filesystem/src)
if(NOT EXISTS ${boost_sources}/operations.cpp)
  message(FATAL_ERROR "Boost.Filesystem sources missing in ${boost_sources}: run `make setup` first")
endif()

set(boost_include ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${boost_include})
if(NOT EXISTS ${boost_include}/boost)
  file(CREATE_LINK /usr/include/boost ${boost_include}/boost SYMBOLIC)
endif()

add_library(boost_headers INTERFACE)
target_include_directories(boost_headers SYSTEM INTERFACE ${boost_include})
target_compile_definitions(boost_headers INTERFACE BOOST_FILESYSTEM_STATIC_LINK=1 BOOST_ALL_NO_LIB)

add_library(boost_filesystem STATIC
  ${boost_sources}/codecvt_error_category.cpp ${boost_sources}/directory.cpp
  ${boost_sources}/exception.cpp ${boost_sources}/operations.cpp ${boost_sources}/path.cpp
  ${boost_sources}/path_traits.cpp ${boost_sources}/portability.cpp ${boost_sources}/unique_path.cpp
  ${boost_sources}/utf8_codecvt_facet.cpp ${boost_sources}/windows_file_codecvt.cpp)
target_compile_definitions(boost_filesystem PRIVATE
  BOOST_FILESYSTEM_SOURCE BOOST_FILESYSTEM_HAS_CXX20_ATOMIC_REF BOOST_FILESYSTEM_HAS_BCRYPT
  BOOST_USE_WINDOWS_H WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
target_compile_options(boost_filesystem PRIVATE -w)
target_link_libraries(boost_filesystem PUBLIC boost_headers bcrypt)
