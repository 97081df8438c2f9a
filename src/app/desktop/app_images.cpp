// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/app_images.h"

QIcon ApplicationIcon()
{
    // The ":/" prefix reads these from the resources compiled into the executable.
    return QIcon(QStringLiteral(":/velomorph/velomorph.png"));
}

QPixmap BulletPixmap()
{
    return QPixmap(QStringLiteral(":/velomorph/bullet.png"));
}
