# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the matchrec authors
set(CMAKE_SYSTEM_PROCESSOR i686)
set(mingw_triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
