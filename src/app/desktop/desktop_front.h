// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/program/command_line.h"

// The window front: the main window over the routing, on its own or under a
// session manager. Runs until the window's loop ends; its exit code.
int RunDesktop(char* program, const TCommandLine& command);
