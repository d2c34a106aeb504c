# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
# The Windows executables come out byte for byte the same from any checkout, in any folder, at any
# time: no folder names in the objects, no link timestamp (windres already writes none), and static
# archives without dates, owners or modes.
add_compile_options(
  $<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>
  $<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>)
add_link_options(-Wl,--no-insert-timestamp)
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
