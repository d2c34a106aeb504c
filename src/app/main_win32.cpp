// SPDX-License-Identifier: MIT
#include <windows.h>

#include "app/run.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return app::run_process(); }
