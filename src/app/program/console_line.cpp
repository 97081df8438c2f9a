// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program/console_line.h"

#include <cstdio>

void PrintConsoleLine(const QString& text)
{
    std::fputs(QStringLiteral("velomorph : %1\n").arg(text).toUtf8().constData(), stderr);
    // The flush puts the line out before the program goes on, whatever buffering stderr has.
    std::fflush(stderr);
}
