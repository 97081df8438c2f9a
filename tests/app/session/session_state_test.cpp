// SPDX-License-Identifier: GPL-3.0-or-later
// A session's files, saved and read back in a temporary folder: both land
// in exactly the folder named, whatever its bytes, with the folders above
// it made; a folder never saved reads as the defaults and stays unmade; a
// folder that cannot hold the session raises, and leaves nothing elsewhere.
#include "app/session/session_state.h"

#include "curve/curve_file.h"
#include "curve_builder.h"
#include "folder_tree.h"
#include "platform/exception.h"
#include "platform/file_name.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

#include <sys/stat.h>

namespace {

class SessionFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temporary.isValid()); }

    std::string Root() const { return NativePath(temporary.path()); }
    // A folder below the root as the program names it.
    QString Named(const std::string& relative) const
    {
        return DecodeFileName(QByteArray::fromStdString(Root() + "/" + relative));
    }

    QTemporaryDir temporary;
};

struct SaveCase {
    const char* name;
    std::string folder; // below the root
    bool trailingSlash; // as the manager may send it
    CurvePoints points;
    TSessionState state;
};

void PrintTo(const SaveCase& c, std::ostream* out)
{
    *out << c.name;
}

class SavingASession : public SessionFiles, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SavingASession, WritesBothFilesInExactlyItsFolderOverAnEarlierSave)
{
    const SaveCase& c = GetParam();
    const QString folder = Named(c.folder) + (c.trailingSlash ? "/" : "");
    SaveSession(folder, CurveWith(1, {{64, 64}}), {"Avant", "Avant", !c.state.NotesOnly, !c.state.WindowShown});
    SaveSession(folder, c.points, c.state);

    EXPECT_EQ(TreeBelow(Root()), SessionTree(c.folder));
    EXPECT_EQ(SessionCurveFile(folder), Named(c.folder + "/courbe.dat"));
    EXPECT_EQ(SessionStateFile(folder), Named(c.folder + "/velomorph.conf"));
    // Read by its bytes, not only through the session's own reading.
    EXPECT_EQ(ReadCurvePoints(Root() + "/" + c.folder + "/courbe.dat"), c.points);
    EXPECT_EQ(ReadSessionCurve(folder), c.points);
    EXPECT_EQ(ReadSessionState(folder), c.state);
}

INSTANTIATE_TEST_SUITE_P(
    SessionState, SavingASession,
    ::testing::Values(
        SaveCase{"Defaults", "session", false, DefaultCurvePoints, {}},
        SaveCase{"MissingFoldersAbove", "a/b/session", false,
                 CurveWith(4, {{10, 20}, {40, 60}, {70, 90}, {100, 120}}), {"Clavier ♪", "Synthé", true, false}},
        SaveCase{"NotUtf8", "caf\xe9", false, CurveWith(0, {}, 90), {"Entrée", "", false, true}},
        SaveCase{"NotUtf8AboveToo", "\xff\xfe/s\x80ssion", true,
                 CurveWith(8, {{5, 1}, {20, 30}, {35, 50}, {50, 70}, {65, 85}, {80, 100}, {95, 110}, {110, 120}}),
                 {"", "Sortie \xc3\xa9", true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionFiles, NeverSavedReadsAsTheDefaultsAndIsNotMade)
{
    for (const std::string relative : {"nouvelle", "caf\xe9/nouvelle"}) {
        EXPECT_EQ(ReadSessionCurve(Named(relative)), DefaultCurvePoints) << relative;
        EXPECT_EQ(ReadSessionState(Named(relative)), TSessionState{}) << relative;
    }
    EXPECT_TRUE(TreeBelow(Root()).empty());
}

const CurvePoints Refused = CurveWith(3, {});

struct FailureCase {
    const char* name;
    std::function<void(const std::string& root)> prepare;
    std::string folder;
    std::set<std::string> added;           // by the save that fails
    std::optional<CurvePoints> readsAs;    // none: the read raises
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class ASessionThatCannotBeSaved : public SessionFiles, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ASessionThatCannotBeSaved, RaisesAndWritesNothingElsewhere)
{
    const FailureCase& c = GetParam();
    c.prepare(Root());
    std::set<std::string> expected = TreeBelow(Root());
    expected.insert(c.added.begin(), c.added.end());
    const QString folder = Named(c.folder);

    EXPECT_THROW(SaveSession(folder, Refused, {"Entrée", "Sortie", true, false}), Exception);
    EXPECT_EQ(TreeBelow(Root()), expected);
    if (c.readsAs)
        EXPECT_EQ(ReadSessionCurve(folder), *c.readsAs);
    else
        EXPECT_THROW(ReadSessionCurve(folder), Exception);
}

void MakeFolder(const std::string& path)
{
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
}

INSTANTIATE_TEST_SUITE_P(
    SessionState, ASessionThatCannotBeSaved,
    ::testing::Values(
        FailureCase{"FolderIsAFile", [](const std::string& root) { WriteFile(root + "/caf\xe9", "x"); }, "caf\xe9",
                    {}, std::nullopt},
        FailureCase{"AboveIsAFile", [](const std::string& root) { WriteFile(root + "/f\xe9", "x"); },
                    "f\xe9/session", {}, DefaultCurvePoints},
        FailureCase{"CurveFileIsAFolder",
                    [](const std::string& root) {
                        MakeFolder(root + "/s\xe9");
                        MakeFolder(root + "/s\xe9/courbe.dat");
                    },
                    "s\xe9", {}, std::nullopt},
        FailureCase{"StateFileIsAFolder",
                    [](const std::string& root) {
                        MakeFolder(root + "/s\xe9");
                        MakeFolder(root + "/s\xe9/velomorph.conf");
                    },
                    "s\xe9", {"s\xe9/courbe.dat"}, Refused}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A session folder from elsewhere (a shared archive) may hold links: a save
// replaces them with the folder's own files and never writes through them;
// a link that leads out of the folder is never read.
TEST_F(SessionFiles, LinksInTheFolderAreReplacedBySavesAndNeverReadOutOfIt)
{
    const std::string folder = Root() + "/s";
    MakeFolder(folder);
    const std::string victim = Root() + "/victim";
    WriteFile(victim, CurveFileBytes(CurveWith(1, {{64, 1}})));
    std::filesystem::create_symlink("../victim", folder + "/courbe.dat");
    std::filesystem::create_symlink("../other", folder + "/velomorph.conf");

    try {
        ReadSessionCurve(Named("s"));
        ADD_FAILURE() << "a curve read through a link out of the folder";
    } catch (const Exception& error) {
        EXPECT_EQ(std::string(error.what()), folder + "/velomorph.conf est un lien qui sort du dossier de la session : refusé");
    }
    EXPECT_EQ(ReadSessionState(Named("s")), TSessionState{});

    const TSessionState state{QStringLiteral("keys"), QStringLiteral("synth"), true, false};
    SaveSession(Named("s"), CurveWith(2, {{10, 20}, {30, 40}}), state);
    EXPECT_FALSE(std::filesystem::is_symlink(folder + "/courbe.dat"));
    EXPECT_FALSE(std::filesystem::is_symlink(folder + "/velomorph.conf"));
    EXPECT_EQ(ReadAll(victim), CurveFileBytes(CurveWith(1, {{64, 1}})));
    EXPECT_FALSE(std::filesystem::exists(Root() + "/other"));
    EXPECT_EQ(ReadSessionCurve(Named("s")), CurveWith(2, {{10, 20}, {30, 40}}));
    EXPECT_EQ(ReadSessionState(Named("s")), state);

    // A link that stays in the folder is the folder's own business.
    WriteFile(folder + "/other.dat", CurveFileBytes(CurveWith(3, {{1, 2}, {3, 4}, {5, 6}})));
    std::filesystem::remove(folder + "/courbe.dat");
    std::filesystem::create_symlink("other.dat", folder + "/courbe.dat");
    EXPECT_EQ(ReadSessionCurve(Named("s")), CurveWith(3, {{1, 2}, {3, 4}, {5, 6}}));
}

// Only a whole curve goes live: a session whose curve file is cut short, or
// holds no curve, is refused with what it lacks.
TEST_F(SessionFiles, ACurveFileCutShortIsRefused)
{
    const std::string folder = Root() + "/s";
    MakeFolder(folder);
    for (const auto& [content, lacks] : {std::pair{"[Points]\r\nCount=2\r\nPt01a=50\r\n", "Pt01b"},
                                         std::pair{"root:x:0:0:root:/root:/bin/bash\n", "Count"}}) {
        WriteFile(folder + "/courbe.dat", content);
        try {
            ReadSessionCurve(Named("s"));
            ADD_FAILURE() << "a curve cut short was read";
        } catch (const Exception& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Courbe incomplète dans " + folder + "/courbe.dat : " + lacks + " manque");
        }
    }
}

} // namespace
