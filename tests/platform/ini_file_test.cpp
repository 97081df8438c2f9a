// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ini_file.h"

#include "platform/file_size_limit.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Checks TIniFile, which reads and writes keys grouped in sections of a CR LF text file, against a
// real folder: each write reaches disk at once, and every failure throws EIniFileError with a
// message naming the path. The fixture gives each test a fresh QTemporaryDir and raw helpers that
// read and write bytes, read a mode without following links, and list the folder. Tests act
// through short-lived TIniFile objects, then check the bytes and the folder listing, which shows
// that no temporary file is left. Refused writes must leave the old bytes. Cases that need root
// skip themselves otherwise.
class IniFileTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const
    {
        // dir_ is the fixture's QTemporaryDir, so every path lands inside it; a name with slashes,
        // such as "missing/a.ini", reaches below it.
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    static std::string ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // A missing or unreadable path leaves the stream failed, so this yields an empty string
        // rather than throwing.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static void WriteBytes(const std::string& path, const std::string& bytes)
    {
        // The temporary stream is flushed and closed at the end of the statement, so the bytes are
        // on disk before the next line runs; an existing file is truncated first.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static mode_t ModeOf(const std::string& path)
    {
        struct stat status {};
        // lstat reports a link's own mode, not its target's; a failing call is recorded as a test
        // failure and the zeroed mode is still returned.
        EXPECT_EQ(::lstat(path.c_str(), &status), 0);
        return status.st_mode;
    }

    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        // Lists only the top level, hidden names included, so a leftover temporary file shows up;
        // sorting makes comparisons independent of directory order.
        for (const auto& entry : fs::directory_iterator(dir_.path().toStdString()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Expects `write` to fail with the write error for `path` and to leave `bytes` in it.
    template <typename Write>
    static void ExpectRefused(const std::string& path, const std::string& bytes, Write write)
    {
        // The message check ties the refusal to the exact path given, and the bytes check
        // afterwards shows that a refused write left the file as it was.
        try {
            write();
            ADD_FAILURE() << "the write was not refused";
        } catch (const EIniFileError& error) {
            EXPECT_STREQ(error.what(), ("Impossible d'écrire dans " + path).c_str());
        }
        EXPECT_EQ(ReadBytes(path), bytes);
    }

    QTemporaryDir dir_;
};

TEST_F(IniFileTest, EachWriteReachesTheFileAtOnce)
{
    const std::string path = PathOf("a.ini");
    TIniFile ini(path);
    ini.WriteString("Points", "Name", "é;x=y");
    // The first write creates the file with its section header; a value holding ';' and '=' is
    // stored as is.
    EXPECT_EQ(ReadBytes(path), "[Points]\r\nName=é;x=y\r\n");
    ini.WriteInteger("Points", "Count", -5);
    EXPECT_EQ(ReadBytes(path), "[Points]\r\nName=é;x=y\r\nCount=-5\r\n");
    // Sections and keys match without regard to case, so "points"/"COUNT" replaces the existing
    // line and keeps its first spelling; the largest 32-bit value is written in full.
    ini.WriteInteger("points", "COUNT", 2147483647);
    EXPECT_EQ(ReadBytes(path), "[Points]\r\nName=é;x=y\r\nCount=2147483647\r\n");

    EXPECT_EQ(ini.ReadString("POINTS", "name", "?"), "é;x=y");
    EXPECT_EQ(ini.ReadInteger("Points", "Count", 0), 2147483647);
    // A value that is not an integer ("é;x=y") gives back the default, 42.
    EXPECT_EQ(ini.ReadInteger("Points", "Name", 42), 42);
    EXPECT_EQ(ini.ReadString("Points", "Missing", "default"), "default");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"a.ini"});
}

TEST_F(IniFileTest, NewFileTakesTheUmaskAndAnExistingOneKeepsItsMode)
{
    // With mask 022 a newly created file must come out 0644; the previous mask is restored right
    // after the check.
    const mode_t mask = ::umask(022);
    const std::string path = PathOf("a.ini");
    TIniFile ini(path);
    ini.WriteInteger("P", "K", 1);
    EXPECT_EQ(ModeOf(path) & 07777, 0644u);
    ::umask(mask);

    // Setting 0640 by hand and writing again shows that a rewrite keeps the existing file's mode
    // instead of applying the umask anew.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ini.WriteInteger("P", "K", 2);
    EXPECT_EQ(ModeOf(path) & 07777, 0640u);
    EXPECT_EQ(ini.ReadInteger("P", "K", 0), 2);
}

TEST_F(IniFileTest, ReplacingKeepsTheOwnerWhenAllowed)
{
    // Only root can hand a file to another uid; 1234 and 5678 need not name real users.
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    const std::string path = PathOf("a.ini");
    WriteBytes(path, "[P]\r\nK=1\r\n");
    ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
    TIniFile(path).WriteInteger("P", "K", 2);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, 5678u);
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsNotCreated)
{
    const std::string path = PathOf("none.ini");
    const TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("P", "K", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("P", "K", -3), -3);
    // "none.ini" does not exist, so this path lies below a missing parent; reads still return
    // defaults.
    EXPECT_EQ(TIniFile(PathOf("none.ini/below")).ReadInteger("P", "K", 4), 4);
    // Reads never create the file or anything else.
    EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(IniFileTest, WhatCannotBeReadIsAnError)
{
    const std::string folder = PathOf("folder.ini");
    const std::string pipe = PathOf("pipe.ini");
    ASSERT_TRUE(fs::create_directory(folder));
    // A folder and a FIFO both exist but are not regular files: reading either must throw the read
    // error rather than return the default.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    for (const std::string& path : {folder, pipe}) {
        try {
            TIniFile(path).ReadString("P", "K", "d");
            ADD_FAILURE() << path << " was read";
        } catch (const EIniFileError& error) {
            EXPECT_STREQ(error.what(), ("Impossible de lire " + path).c_str());
        }
    }
}

TEST_F(IniFileTest, ReadOnlyFileIsRefusedEvenForRoot)
{
    const std::string bytes = "[P]\r\nK=1\r\n";
    // None of the three modes has the owner write bit: read-only for all, owner read and execute,
    // and no bits at all. Root gets past file permissions when opening, so the refusal must come
    // from the mode itself.
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                                 fs::perms::owner_read | fs::perms::owner_exec, fs::perms::none}) {
        const std::string path = PathOf("a.ini");
        WriteBytes(path, bytes);
        fs::permissions(path, mode);
        ExpectRefused(path, bytes, [&] { TIniFile(path).WriteInteger("P", "K", 2); });
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"a.ini"});
        // Removing the file lets the next mode start from a fresh file.
        fs::remove(path);
    }
}

TEST_F(IniFileTest, UnwritablePlacesAreRefused)
{
    const std::string folder = PathOf("folder.ini");
    ASSERT_TRUE(fs::create_directory(folder));
    // A missing parent folder, an existing folder and an empty path each refuse the write, and the
    // message repeats the path exactly as given.
    for (const std::string& path : {PathOf("missing/a.ini"), folder, ""s}) {
        try {
            TIniFile(path).WriteInteger("P", "K", 1);
            ADD_FAILURE() << '"' << path << "\" was written";
        } catch (const EIniFileError& error) {
            EXPECT_STREQ(error.what(), ("Impossible d'écrire dans " + path).c_str());
        }
    }
    // Nothing, temporary or otherwise, is created beside the folder or inside it.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"folder.ini"});
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(IniFileTest, FullDiskLeavesTheFileAndNoTemporary)
{
    const std::string path = PathOf("a.ini");
    // The comment line is part of the bytes, so the later check also shows that comments survive a
    // failed write. The file is 18 bytes long.
    const std::string bytes = "; keep\r\n[P]\r\nK=1\r\n";
    WriteBytes(path, bytes);
    // The cap is 28 bytes: the old file fits, but the same file with a 100-byte value cannot, so
    // the write fails part-way.
    FileSizeLimit limit(bytes.size() + 10);
    ASSERT_TRUE(limit.Active());
    ExpectRefused(path, bytes, [&] { TIniFile(path).WriteString("P", "K", std::string(100, 'x')); });
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"a.ini"});
}

TEST_F(IniFileTest, NothingAboveTheSizeLimitIsReadOrWritten)
{
    const std::string path = PathOf("big.ini");
    std::string bytes = "[P]\r\nK=1\r\n";
    // The first 10 bytes are the section and key; ';' fills the rest, so the file is exactly
    // MaxFileSize bytes.
    bytes.resize(TIniFile::MaxFileSize, ';'); // one long comment line up to the limit
    WriteBytes(path, bytes);
    // A file exactly at the limit is still read.
    EXPECT_EQ(TIniFile(path).ReadInteger("P", "K", 0), 1);
    // Growing past the limit is refused; a change of the same length is not.
    ExpectRefused(path, bytes, [&] { TIniFile(path).WriteInteger("P", "New", 1); });
    TIniFile(path).WriteInteger("P", "K", 2);
    // Index 7 is the '1' in "[P]\r\nK=1": changing it to '2' keeps the length, so this write is
    // accepted while adding a "New" key was not.
    bytes[7] = '2';
    EXPECT_EQ(ReadBytes(path), bytes);

    // One byte over the limit: reading throws the size message, and writing is refused with the
    // bytes left untouched.
    bytes += ';';
    WriteBytes(path, bytes);
    try {
        TIniFile(path).ReadString("P", "K", "d");
        ADD_FAILURE() << "a file above the limit was read";
    } catch (const EIniFileError& error) {
        EXPECT_STREQ(error.what(), ("Impossible de lire " + path + " : le fichier dépasse 1 Mo").c_str());
    }
    ExpectRefused(path, bytes, [&] { TIniFile(path).WriteInteger("P", "K", 3); });
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"big.ini"});
}

TEST_F(IniFileTest, TextThatWouldNotReadBackIsRefused)
{
    const std::string path = PathOf("a.ini");
    const std::string bytes = "[P]\r\nK=1\r\n";
    WriteBytes(path, bytes);
    // A value holding CR LF would read back as two lines, and a key holding '=' would read back as
    // another key and value; both are refused.
    ExpectRefused(path, bytes, [&] { TIniFile(path).WriteString("P", "K", "two\r\nlines"); });
    ExpectRefused(path, bytes, [&] { TIniFile(path).WriteString("P", "K=", "1"); });
}

TEST_F(IniFileTest, WritingThroughALinkReplacesItsTarget)
{
    const std::string target = PathOf("target.ini");
    const std::string link = PathOf("link.ini");
    WriteBytes(target, "[P]\r\nK=1\r\n");
    fs::create_symlink(target, link);
    // The link stays a link, only the target's bytes change, and no temporary is left beside
    // either name.
    TIniFile(link).WriteInteger("P", "K", 2);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(target), "[P]\r\nK=2\r\n");
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"link.ini", "target.ini"}));
}

// A link to a file that does not exist yet is followed: the file it names is
// created, as careful editors do, and the link stays. One whose target
// cannot be created is refused and stays as it was.
TEST_F(IniFileTest, WritingThroughADanglingLinkCreatesItsTarget)
{
    // Each case makes its links, writes through "link.ini", then removes everything, so the next
    // case starts again from an empty "sub".
    ASSERT_TRUE(fs::create_directory(PathOf("sub")));
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // name, what it points to
        // Paths are relative to the fixture folder.
        const char* created;                                    // null: refused
    } cases[] = {
        {"relative", {{"link.ini", "new.ini"}}, "new.ini"},
        {"into a folder", {{"link.ini", "sub/new.ini"}}, "sub/new.ini"},
        {"absolute", {{"link.ini", PathOf("sub/absolute.ini")}}, "sub/absolute.ini"},
        {"a chain of links", {{"link.ini", "sub/middle.ini"}, {"sub/middle.ini", "../new.ini"}}, "new.ini"},
        {"into a missing folder", {{"link.ini", "missing/new.ini"}}, nullptr},
        {"a loop", {{"link.ini", "sub/back.ini"}, {"sub/back.ini", "../link.ini"}}, nullptr},
    };
    // In the chain case, "../new.ini" resolves from "sub", so the file appears at the top; the
    // loop case never reaches a file and is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, destination] : c.links)
            fs::create_symlink(destination, PathOf(name));
        const std::string link = PathOf("link.ini");
        if (c.created) {
            TIniFile(link).WriteInteger("P", "K", 1);
            EXPECT_EQ(ReadBytes(PathOf(c.created)), "[P]\r\nK=1\r\n");
            fs::remove(PathOf(c.created));
        } else {
            try {
                TIniFile(link).WriteInteger("P", "K", 1);
                ADD_FAILURE() << "the write was not refused";
            } catch (const EIniFileError& error) {
                EXPECT_STREQ(error.what(), ("Impossible d'écrire dans " + link).c_str());
            }
        }
        for (const auto& [name, destination] : c.links) {
            EXPECT_TRUE(fs::is_symlink(PathOf(name))) << name;
            fs::remove(PathOf(name));
        }
        // A refused case must not have created any file along the way.
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"sub"});
        EXPECT_TRUE(fs::is_empty(PathOf("sub")));
    }
}

// A link that another user planted where we write steers a save only into
// that user's own file; in a sticky world-writable folder such as /tmp, as
// the system does when it opens a file, not even there.
TEST_F(IniFileTest, ALinkPlantedByAnotherUserIsFollowedOnlyIntoThatUsersOwnFile)
{
    // Giving a link another owner with lchown needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of another owner is made by root";
    // Other is an owner that is not root, used for links and targets alike.
    constexpr uid_t Other = 65534;
    const struct {
        const char* name;
        bool sticky;          // the link's folder is sticky and world-writable, root's
        bool targetIsOthers;  // the link's target belongs to the link's owner
        bool targetExists;
        // A link is followed only when its target exists, belongs to the link's owner, and the
        // link's folder is not sticky and world-writable.
        bool followed;
    } cases[] = {
        {"into root's file", false, false, true, false},
        {"to create a file", false, false, false, false},
        {"into its owner's own file", false, true, true, true},
        {"in a shared sticky folder, even into its own file", true, true, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = PathOf("folder" + std::to_string(++n));
        const std::string target = PathOf("target" + std::to_string(n) + ".ini");
        const std::string link = folder + "/courbe.dat";
        ASSERT_TRUE(fs::create_directory(folder));
        if (c.sticky)
            fs::permissions(folder, fs::perms(01777));
        if (c.targetExists) {
            WriteBytes(target, "[P]\r\nK=1\r\n");
            if (c.targetIsOthers) {
                ASSERT_EQ(::chown(target.c_str(), Other, Other), 0);
            }
        }
        fs::create_symlink(target, link);
        // lchown changes the link itself; the target keeps its own owner.
        ASSERT_EQ(::lchown(link.c_str(), Other, Other), 0);
        if (c.followed) {
            TIniFile(link).WriteInteger("P", "K", 2);
            EXPECT_EQ(ReadBytes(target), "[P]\r\nK=2\r\n");
        } else if (c.targetExists) {
            ExpectRefused(link, "[P]\r\nK=1\r\n", [&] { TIniFile(link).WriteInteger("P", "K", 2); });
        } else {
            // With no target, the refused write must not create the file the link names.
            EXPECT_THROW(TIniFile(link).WriteInteger("P", "K", 2), EIniFileError);
            EXPECT_FALSE(fs::exists(target));
        }
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

// A name replaced whole becomes a new file of its folder: a link there is
// replaced, never followed.
TEST_F(IniFileTest, AReplacedNameIsANewFileEvenWhereALinkWas)
{
    const std::string victim = PathOf("victim.ini");
    const std::string link = PathOf("courbe.dat");
    WriteBytes(victim, "[P]\r\nK=1\r\n");
    fs::create_symlink(victim, link);
    // ReplaceFileWhole takes the full new contents and puts a new file at the name instead of
    // writing through it.
    ReplaceFileWhole(link, "[Points]\r\nCount=0\r\n");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(link), "[Points]\r\nCount=0\r\n");
    // The link's old target keeps its bytes.
    EXPECT_EQ(ReadBytes(victim), "[P]\r\nK=1\r\n");
    // A name that cannot become a file is refused.
    ASSERT_TRUE(fs::create_directory(PathOf("folder.dat")));
    // The name is an existing folder, so no file can take its place.
    EXPECT_THROW(ReplaceFileWhole(PathOf("folder.dat"), "x"), EIniFileError);
}

// A file of several names is written in place, so that every name still
// shows it; a write that fails part-way puts the old contents back.
TEST_F(IniFileTest, AFileOfSeveralLinksIsWrittenInPlaceAndRestoredWhenTheWriteFails)
{
    const std::string path = PathOf("a.ini");
    const std::string other = PathOf("b.ini");
    const std::string bytes = "; keep\r\n[P]\r\nK=1\r\n";
    WriteBytes(path, bytes);
    // A hard link gives the same inode a second name, which makes the following saves write in
    // place.
    fs::create_hard_link(path, other);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    // The new value shows through the other name, so the inode itself was written.
    TIniFile(path).WriteInteger("P", "K", 2);
    EXPECT_EQ(ReadBytes(other), "; keep\r\n[P]\r\nK=2\r\n");

    // Room for a longer text is there, but the write stops at the size cap.
    {
        // The cap (28 bytes) stops the longer text part-way; the old "K=2" contents must be put
        // back, not left truncated.
        FileSizeLimit limit(bytes.size() + 10);
        ASSERT_TRUE(limit.Active());
        ExpectRefused(path, "; keep\r\n[P]\r\nK=2\r\n",
                      [&] { TIniFile(path).WriteString("P", "K", std::string(100, 'x')); });
    }
    EXPECT_EQ(ReadBytes(other), "; keep\r\n[P]\r\nK=2\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The same inode and a link count of 2 show that the file was never replaced and both names
    // still point to it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"a.ini", "b.ini"}));
}

TEST_F(IniFileTest, ReplacingKeepsExtendedAttributes)
{
    const std::string path = PathOf("a.ini");
    WriteBytes(path, "[P]\r\nK=1\r\n");
    // A file system without user attributes makes the test skip.
    if (::setxattr(path.c_str(), "user.velomorph", "kept", 4, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system takes no user attributes";
    TIniFile(path).WriteInteger("P", "K", 2);
    EXPECT_EQ(ReadBytes(path), "[P]\r\nK=2\r\n");
    char value[16] = {};
    // getxattr returns the value's length, 4; the zeroed buffer supplies the terminator that
    // EXPECT_STREQ needs.
    ASSERT_EQ(::getxattr(path.c_str(), "user.velomorph", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
}

// The temporary file's name is drawn at random: files of any name that
// someone left in the folder neither stop a save nor are touched by it.
TEST_F(IniFileTest, TemporaryNamesCannotBeTakenInAdvance)
{
    const std::string path = PathOf("a.ini");
    const std::string victim = PathOf("victim");
    WriteBytes(path, "[P]\r\nK=1\r\n");
    WriteBytes(victim, "untouched");
    std::vector<std::string> expected{"a.ini", "victim"};
    for (int n = 0; n < 50; ++n) {
        // The names are built from the process id and a counter from 0 to 49, each one a link to
        // victim. The save must find another name, neither follow these links nor remove them, and
        // leave all 50 in the listing.
        const std::string name = ".~ini-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp";
        fs::create_symlink(victim, PathOf(name));
        expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    TIniFile(path).WriteInteger("P", "K", 2);
    EXPECT_EQ(ReadBytes(path), "[P]\r\nK=2\r\n");
    EXPECT_EQ(ReadBytes(victim), "untouched");
    EXPECT_EQ(FolderEntries(), expected);
}

// Threads of this process, as the system counts them.
std::size_t ThreadCount()
{
    // Linux keeps one entry per thread under /proc/self/task.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Saves and loads hold a lock on the file; one held for ever by someone else
// makes them give up with an error that says so, not hang, and leaves no
// thread waiting behind.
TEST_F(IniFileTest, AStuckLockHolderMakesSavesAndLoadsGiveUp)
{
    const std::string path = PathOf("a.ini");
    const std::string bytes = "[P]\r\nK=1\r\n";
    WriteBytes(path, bytes);
    // flock locks belong to an open file description, so TIniFile's own open gets a separate lock
    // that conflicts with this exclusive one.
    const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // The count taken before the attempts must match afterwards, showing that giving up left no
    // thread waiting on the lock.
    const std::size_t threads = ThreadCount();
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            TIniFile(path).WriteInteger("P", "K", 2);
            ADD_FAILURE() << "the file was written under another's lock";
        } catch (const EIniFileError& error) {
            EXPECT_STREQ(error.what(), ("Impossible d'écrire dans " + path + " : verrouillé par un autre programme").c_str());
        }
        try {
            TIniFile(path).ReadString("P", "K", "d");
            ADD_FAILURE() << "the file was read under another's lock";
        } catch (const EIniFileError& error) {
            EXPECT_STREQ(error.what(), ("Impossible de lire " + path + " : verrouillé par un autre programme").c_str());
        }
    }
    EXPECT_EQ(ReadBytes(path), bytes);
    EXPECT_EQ(ThreadCount(), threads);
    // A reader's shared lock lets readers in, and a save that replaces the
    // file: the reader goes on reading the file it opened. A save in place
    // (a file of two names) must wait for every reader.
    ASSERT_EQ(::flock(holder, LOCK_SH), 0);
    EXPECT_EQ(TIniFile(path).ReadInteger("P", "K", 0), 1);
    // A replacing save succeeds despite the shared lock, and the next read sees the new value
    // through the new file.
    TIniFile(path).WriteInteger("P", "K", 2);
    EXPECT_EQ(TIniFile(path).ReadInteger("P", "K", 0), 2);
    ::close(holder);
    const std::string copy = PathOf("b.ini");
    // With a second name, the next save happens in place and needs every reader gone, so the
    // shared lock below makes it throw.
    fs::create_hard_link(path, copy);
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::flock(reader, LOCK_SH), 0);
    EXPECT_THROW(TIniFile(path).WriteInteger("P", "K", 3), EIniFileError);
    ::close(reader);
    // Once the reader closes, the in-place save goes through and shows under the other name.
    TIniFile(path).WriteInteger("P", "K", 3);
    EXPECT_EQ(TIniFile(copy).ReadInteger("P", "K", 0), 3);
}

}  // namespace
