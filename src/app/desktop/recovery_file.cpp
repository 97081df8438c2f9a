// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/recovery_file.h"

#include "curve/curve_file.h"
#include "platform/exception.h"
#include "platform/file_name.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstddef>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Enough names for every recovery a user could leave behind.
constexpr int MaxRecoveryFiles = 1000;

// Number 1 keeps the plain name; 2 gives velomorph-recovered-2.dat, and so on up to
// MaxRecoveryFiles.
QString RecoveryName(int number)
{
    if (number == 1)
        return RecoveryFileName;
    return QStringLiteral("velomorph-recovered-%1.dat").arg(number);
}

} // namespace

QString RecoveryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString WriteRecoveryFile(const QString& folder, const CurvePoints& points)
{
    const QString cannotWrite = QStringLiteral("Impossible d'écrire dans %1").arg(folder);
    // An empty folder, or one that cannot be made, fails before any name is tried, and the message
    // names the folder.
    if (folder.isEmpty() || !MakeFolders(folder))
        throw Exception(cannotWrite.toStdString());
    const std::string bytes = CurveFileBytes(points);
    for (int number = 1; number <= MaxRecoveryFiles; ++number) {
        const QString path = QDir(folder).filePath(RecoveryName(number));
        const QByteArray name = EncodeFileName(path);
        // Created exclusively, never through a link, and written through the
        // descriptor that created it: whoever else may write the folder can
        // neither steer the curve into another file nor make it overwrite one.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            // A taken name (EEXIST) or a name that is a symbolic link (ELOOP, from O_NOFOLLOW)
            // moves on to the next number; any other error stops, and the message names the path.
            if (errno == EEXIST || errno == ELOOP)
                continue;
            throw Exception(QStringLiteral("Impossible d'écrire dans %1").arg(path).toStdString());
        }
        std::size_t done = 0;
        // A write may take fewer bytes than asked, so the loop resumes where it stopped; an
        // interrupted call is retried, and a zero or failed write leaves done short of the size.
        while (done < bytes.size()) {
            const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            done += static_cast<std::size_t>(count);
        }
        const bool written = done == bytes.size() && ::fsync(fd) == 0;
        // fsync runs only when every byte went in, and the descriptor is closed either way; a
        // short or unflushed file is removed, so no partial curve stays under a recovery name.
        if (::close(fd) != 0 || !written) {
            ::unlink(name.constData());
            throw Exception(QStringLiteral("Impossible d'écrire dans %1").arg(path).toStdString());
        }
        return path;
    }
    // Reached only when every one of the MaxRecoveryFiles names is taken or is a link.
    throw Exception(cannotWrite.toStdString());
}

QString CurveFileText(const CurvePoints& points)
{
    const CurvePoints values = ClampCurvePoints(points);
    QString text = QStringLiteral("[%1]\n").arg(QLatin1String(CurveSection));
    const auto line = [&text](CurveKey key, int value) {
        text += QStringLiteral("%1=%2\n").arg(QString::fromStdString(CurveKeyName(key))).arg(value);
    };
    // The text is the section header, then the count under the key of point 0's input, then the
    // input and output lines of each point from 1 to EndPoint, all from the clamped values.
    line({0, PointAxis::In}, values.Count);
    for (int point = 1; point <= EndPoint; ++point) {
        line({point, PointAxis::In}, values.In[point - 1]);
        line({point, PointAxis::Out}, values.Out[point - 1]);
    }
    return text;
}
