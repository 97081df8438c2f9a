// SPDX-License-Identifier: GPL-3.0-or-later
// The session's folder as the manager names it, through the client and the
// session's files under the tests' stand-in manager: a name that is not
// UTF-8 opens, reads and saves exactly that folder, never the one its text
// would name with U+FFFD for the stray bytes, and a save that fails is
// never answered OK.
#include "app/session/session_state.h"

#include "curve/curve_file.h"
#include "curve_builder.h"
#include "folder_tree.h"
#include "manager_fixture.h"
#include "platform/exception.h"
#include "platform/file_name.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

#include <sys/stat.h>

namespace {

const std::string Folder = "caf\xe9";
// The folder a reading of the name as UTF-8 would give: U+FFFD for 0xE9.
const std::string Twin = "caf\xef\xbf\xbd";
const CurvePoints Earlier = CurveWith(1, {{30, 90}});
const CurvePoints InTheTwin = CurveWith(5, {{10, 10}, {20, 20}, {30, 30}, {40, 40}, {50, 50}});
const CurvePoints Saved = CurveWith(3, {{20, 40}, {60, 90}, {100, 120}});
const TSessionState SavedState{"Entrée", "Sortie", true, false};

void MakeFolder(const std::string& path)
{
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
}

void WriteSession(const std::string& folder, const CurvePoints& points)
{
    MakeFolder(folder);
    WriteCurveFile(folder + "/courbe.dat", points);
}

struct FolderCase {
    const char* name;
    std::string folder; // below the root, as the manager sends it
    std::function<void(const std::string& root)> prepare;
    std::optional<CurvePoints> opensWith; // none: the read raises
    bool saves;
    std::set<std::string> tree; // below the root after the save
};

void PrintTo(const FolderCase& c, std::ostream* out)
{
    *out << c.name;
}

class TheManagersFolder : public ::testing::TestWithParam<FolderCase> {
protected:
    void SetUp() override { ASSERT_TRUE(temporary.isValid()); }

    std::string Root() const { return NativePath(temporary.path()); }

    QTemporaryDir temporary;
    SessionServer server;
};

TEST_P(TheManagersFolder, IsOpenedAndSavedByItsBytes)
{
    const FolderCase& c = GetParam();
    c.prepare(Root());
    const std::string folder = Root() + "/" + c.folder;
    const std::unique_ptr<TNsmClient> client
        = StartUnder(server, false, [&] { server.open(folder, "Café", "Velomorph.nTEST"); });
    ASSERT_TRUE(client) << server.log();
    EXPECT_EQ(EncodeFileName(client->Folder()).toStdString(), folder);

    // As a front opens it: the curve read whole first.
    if (c.opensWith)
        EXPECT_EQ(ReadSessionCurve(client->Folder()), *c.opensWith);
    else
        EXPECT_THROW(ReadSessionCurve(client->Folder()), Exception);

    client->SetHandlers({[&] {
                             QString error;
                             try {
                                 SaveSession(client->Folder(), Saved, SavedState);
                             } catch (const std::exception& failure) {
                                 error = QString::fromStdString(failure.what());
                             }
                             return error;
                         },
                         {}});
    server.save();
    const auto answered = [&] {
        return server.count("/reply", "/nsm/client/save") + server.count("/error", "/nsm/client/save") > 0;
    };
    ASSERT_TRUE(QTest::qWaitFor(answered, static_cast<int>(ManagerLimit.count()))) << server.log();
    EXPECT_EQ(server.count("/reply", "/nsm/client/save"), c.saves ? 1u : 0u) << server.log();
    EXPECT_EQ(server.count("/error", "/nsm/client/save"), c.saves ? 0u : 1u) << server.log();
    EXPECT_EQ(TreeBelow(Root()), c.tree);
    if (c.saves) {
        EXPECT_EQ(ReadCurvePoints(folder + "/courbe.dat"), Saved);
        EXPECT_EQ(ReadSessionState(client->Folder()), SavedState);
    }
    // Whatever the twin held stays as it was.
    if (c.tree.count(Twin + "/courbe.dat")) {
        EXPECT_EQ(ReadCurvePoints(Root() + "/" + Twin + "/courbe.dat"), InTheTwin);
    }
}

std::set<std::string> Joined(std::set<std::string> tree, const std::set<std::string>& more)
{
    tree.insert(more.begin(), more.end());
    return tree;
}

INSTANTIATE_TEST_SUITE_P(
    SessionFolder, TheManagersFolder,
    ::testing::Values(
        FolderCase{"New", Folder, [](const std::string&) {}, DefaultCurvePoints, true, SessionTree(Folder)},
        FolderCase{"NewBelowAnotherOne", "\xff/" + Folder, [](const std::string&) {}, DefaultCurvePoints, true,
                   SessionTree("\xff/" + Folder)},
        // The twin holds another session: the folder's own is read and written.
        FolderCase{"SavedBeside",
                   Folder,
                   [](const std::string& root) {
                       WriteSession(root + "/" + Folder, Earlier);
                       WriteSession(root + "/" + Twin, InTheTwin);
                   },
                   Earlier, true, Joined(SessionTree(Folder), {Twin, Twin + "/courbe.dat"})},
        // The name is a file's: the twin is a folder that could take the
        // session, and must not.
        FolderCase{"AFileBesideAFolder",
                   Folder,
                   [](const std::string& root) {
                       WriteFile(root + "/" + Folder, "x");
                       WriteSession(root + "/" + Twin, InTheTwin);
                   },
                   std::nullopt, false, {Folder, Twin, Twin + "/courbe.dat"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
