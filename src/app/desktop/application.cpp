// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/application.h"

#include "app/program/error_report.h"

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    // When an exception leaves the handler, handled stays false, so the event is reported as
    // unhandled.
    RunGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
