// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery file that keeps a modified curve when the program must end
// without asking.
#include "app/desktop/recovery_file.h"
#include "curve/curve_file.h"
#include "curve_builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the whole file for byte comparison; if it cannot be opened, a fixed marker comes back
// instead, so the failed open shows in the assertion's output rather than throwing.
QByteArray Content(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

CurvePoints Modified()
{
    return CurveWith(5, {{DefaultCurvePoints.In[0], 33}});
}

class RecoveryFileTest : public ::testing::Test {
protected:
    // Every test writes under dir, so a temporary directory that failed to appear stops the test
    // before anything is written elsewhere.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The same curve saved as "Sauver sous..." would.
    QByteArray Saved(const CurvePoints& points)
    {
        // The expected bytes come from WriteCurveFile itself; removing saved.dat afterwards leaves
        // only recovery files in dir for the naming checks.
        const QString path = dir.filePath(QStringLiteral("saved.dat"));
        WriteCurveFile(QFile::encodeName(path).toStdString(), points);
        const QByteArray bytes = Content(path);
        QFile::remove(path);
        return bytes;
    }

    QTemporaryDir dir;
};

TEST_F(RecoveryFileTest, TheCurveGoesIntoAFolderCreatedForIt)
{
    // Neither data nor Velomorph exists yet, so WriteRecoveryFile has to create the whole chain of
    // folders.
    const QString folder = dir.filePath(QStringLiteral("data/Velomorph"));
    const QString path = WriteRecoveryFile(folder, Modified());
    // The first recovery in an empty folder takes the plain name with no number.
    EXPECT_EQ(path, QDir(folder).filePath(QStringLiteral("velomorph-recovered.dat")));
    EXPECT_EQ(Content(path), Saved(Modified()));
}

TEST_F(RecoveryFileTest, AnEarlierRecoveryIsNeverOverwritten)
{
    const QString folder = dir.path();
    // Three writes into one folder get the plain name, then -2, then -3; the first file must still
    // hold the default curve after the later writes.
    const QString first = WriteRecoveryFile(folder, DefaultCurvePoints);
    const QString second = WriteRecoveryFile(folder, Modified());
    const QString third = WriteRecoveryFile(folder, Modified());
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("velomorph-recovered.dat"));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("velomorph-recovered-2.dat"));
    EXPECT_EQ(QFileInfo(third).fileName(), QStringLiteral("velomorph-recovered-3.dat"));
    EXPECT_EQ(Content(first), Saved(DefaultCurvePoints));
    EXPECT_EQ(Content(second), Saved(Modified()));
}

TEST_F(RecoveryFileTest, AFolderThatCannotBeMadeIsAnError)
{
    // A file stands where the folder should be.
    const QString blocker = dir.filePath(QStringLiteral("data"));
    // A regular file named data makes data/Velomorph impossible to create as a folder.
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(WriteRecoveryFile(dir.filePath(QStringLiteral("data/Velomorph")), Modified()), std::exception);
    EXPECT_THROW(WriteRecoveryFile(QString(), Modified()), std::exception);
}

TEST_F(RecoveryFileTest, TheTextForStderrIsTheFileWithPlainLineEnds)
{
    QByteArray expected = Saved(Modified());
    // Any CRLF pair in the saved bytes becomes LF; after that, the UTF-8 text must match byte for
    // byte.
    expected.replace("\r\n", "\n");
    EXPECT_EQ(CurveFileText(Modified()).toUtf8(), expected);
}

TEST_F(RecoveryFileTest, TheFolderIsTheUsersDataFolderForTheProgram)
{
    const QString folder = RecoveryFolder();
    EXPECT_FALSE(folder.isEmpty());
    // Only the last path component is checked, since the parent location depends on the
    // environment.
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/") + QCoreApplication::applicationName())) << folder.toStdString();
}

// Someone else who may write the recovery folder swaps a link to another of
// the user's files in for each recovery file as soon as it appears: the
// curve still goes to the file the program created, never into that one.
// The writes run as "nobody" (through setpriv when the test runs as root).
TEST_F(RecoveryFileTest, ALinkSwappedInByAnotherUserNeverSteersTheWrite)
{
    namespace fs = std::filesystem;
    const bool asRoot = ::geteuid() == 0;
    constexpr uid_t Nobody = 65534;
    const std::string root = dir.path().toStdString();
    // 0755 lets the other user pass through the temporary root and run the copied helper.
    fs::permissions(root, fs::perms(0755));
    const std::string helper = root + "/recovery_write_loop";
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELOMORPH_RECOVERY_WRITE_LOOP_EXE), QString::fromStdString(helper)));
    fs::permissions(helper, fs::perms(0755));
    // The user's own folder and file.
    const std::string home = root + "/home";
    ASSERT_TRUE(fs::create_directory(home));
    const std::string victim = home + "/settings.ini";
    // Known content that must be unchanged at the end.
    std::ofstream(victim, std::ios::binary) << "[Mine]\nkept=yes\n";
    // The recovery folder, which others may write too.
    const std::string shared = root + "/shared";
    ASSERT_TRUE(fs::create_directory(shared));
    // 0777 lets any user create, rename over and remove entries in shared, which is what allows
    // the watching thread to swap them.
    fs::permissions(shared, fs::perms(0777));
    if (asRoot) {
        // The file must belong to the user the writes run as; otherwise that user could not open
        // it at all, and the test would prove nothing.
        ASSERT_EQ(::chown(home.c_str(), Nobody, Nobody), 0);
        ASSERT_EQ(::chown(victim.c_str(), Nobody, Nobody), 0);
    }

    // Non-blocking, so read returns at once when nothing happened and the loop can notice stop;
    // IN_CLOEXEC keeps the descriptor out of the writer process.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, shared.c_str(), IN_CREATE), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> swapped{0};
    std::thread attacker([&] {
        alignas(struct inotify_event) char buffer[4096];
        while (!stop.load()) {
            // With nothing pending, read returns -1 and the for loop does not run, so the thread
            // spins until stop is set.
            const ssize_t length = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                // Each record is the fixed header plus len bytes of name, so this lands on the
                // next record.
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
                const std::string name = event->len ? event->name : "";
                // A prefix test: only velomorph-recovered entries are swapped, which also skips
                // the thread's own .swap.
                if (name.rfind("velomorph-recovered", 0) != 0)
                    continue;
                const std::string path = shared + "/" + name;
                const std::string link = shared + "/.swap";
                ::unlink(link.c_str());
                // rename replaces the just-created file with a link to the user's file in one
                // step; swapped counts only swaps that succeeded.
                if (::symlink(victim.c_str(), link.c_str()) == 0 && ::rename(link.c_str(), path.c_str()) == 0)
                    ++swapped;
            }
        }
    });

    QProcess writer;
    // Two hundred rounds give the thread many chances to swap between a file's creation and its
    // write.
    QStringList arguments{QString::fromStdString(shared), QStringLiteral("200")};
    if (asRoot) {
        // setpriv sets real and effective uid and gid to 65534 and drops supplementary groups
        // before running the helper.
        arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), QStringLiteral("--"), QString::fromStdString(helper)}
            + arguments;
        writer.start(QStringLiteral("setpriv"), arguments);
    } else {
        writer.start(QString::fromStdString(helper), arguments);
    }
    EXPECT_TRUE(writer.waitForFinished(30000));
    // stop is set only after the writer ends, so swapping goes on through every round; join comes
    // before close, so read never sees a closed descriptor.
    stop = true;
    attacker.join();
    ::close(watch);
    EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    // One line per round means all 200 writes succeeded.
    EXPECT_EQ(writer.readAllStandardOutput().count('\n'), 200);
    // Without at least one real swap, the check on the user's file would pass vacuously.
    EXPECT_GT(swapped.load(), 0);
    std::ifstream in(victim, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "[Mine]\nkept=yes\n");
}

} // namespace
