// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A line of the program's own on stderr, "velomorph : <text>", as a command
// line tool says what it does: every front and the session say it so.

#include <QString>

void PrintConsoleLine(const QString& text);
