// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/main_window.h"
#include "app/desktop/widgets/step_slider.h"
#include "curve/lv2_preset.h"
#include "platform/ini_file.h"
#include "support/window_fixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets a fresh temporary folder and a started window, so files written by one test never
// reach another.
class MainWindowFileTest : public WindowFixture {
protected:
    // The base setup runs first. The ASSERT on the folder ends the test before StartWindow if the
    // temporary folder could not be created, so no test runs without a place to write.
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        StartWindow();
    }

    // Writes the raw bytes under the given name in the temporary folder and returns the full path.
    // A failed open is only a non-fatal failure, and the path is still returned. The QFile is
    // closed when it leaves scope at the return, so the content is on disk before the caller loads
    // it.
    QString WriteFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Removed with everything in it when the fixture is destroyed, which is the QTemporaryDir
    // default.
    QTemporaryDir dir;
};

TEST_F(MainWindowFileTest, LoadingPutsTheFileValuesIntoTheSliders)
{
    // The file uses CRLF lines and lower-case section and key names. Out-of-range values are
    // clamped: Pt01b=200 gives 127 and Pt02b=-5 gives 0. The hex value 0x40 reads as 64, and the
    // non-number "abc" reads as 0. Pt09a is present but ignored, so the end point's In stays 127.
    const QString path = WriteFile("c.dat",
                                   "[points]\r\ncount=3\r\nPt01a=10\r\nPt01b=200\r\nPt02a=5\r\nPt02b=-5\r\n"
                                   "Pt03a=0x40\r\nPt03b=0\r\nPt04a=abc\r\nPt09a=60\r\nPt09b=99\r\n");
    // A selection is set before loading so the test can show that the count handler resets it to
    // -1.
    form->DraggedPoint = 2;
    form->LoadCurveFile(path);

    EXPECT_EQ(form->tbPtsCnt->Position(), 3);
    EXPECT_EQ(form->tbPtIn[0]->Position(), 10);
    EXPECT_EQ(form->tbPtOut[0]->Position(), 127);
    EXPECT_EQ(form->tbPtIn[1]->Position(), 5);
    EXPECT_EQ(form->tbPtOut[1]->Position(), 0);
    EXPECT_EQ(form->tbPtIn[2]->Position(), 64);
    EXPECT_EQ(form->tbPtOut[2]->Position(), 0);
    EXPECT_EQ(form->tbPtIn[3]->Position(), 0); // a point not in use: no integer reads as 0
    EXPECT_EQ(form->tbPtOut[3]->Position(), 0); // and a missing key too
    EXPECT_EQ(form->tbPtIn[8]->Position(), 127); // the end point's In is never read
    EXPECT_EQ(form->tbPtOut[8]->Position(), 99);

    // The count handler ran: selection forgotten, states and curve of the new values.
    EXPECT_EQ(form->DraggedPoint, -1);
    EXPECT_EQ(form->lblPtsCnt->text(), "Nombre de points : 3");
    EXPECT_TRUE(form->tbPtIn[2]->isEnabled());
    EXPECT_FALSE(form->tbPtIn[3]->isEnabled());
    EXPECT_FALSE(form->CurveValid()); // In values 10, 5: loaded as they are, shown invalid
    EXPECT_EQ(form->TransferTable(), BuildTransferTable(form->CurrentPoints()));

    // A successful load makes the file current, puts only its file name in the caption, and clears
    // the modified flag.
    EXPECT_EQ(form->CurrentCurveFile(), path);
    EXPECT_EQ(form->windowTitle(), "Velomorph - c.dat");
    EXPECT_FALSE(form->CurveModified());
}

// A Count of 12 is clamped to the count slider's maximum of 8.
TEST_F(MainWindowFileTest, ACountAboveTheMaximumLoadsAsEight)
{
    // Pt09b and every pair Pt01 to Pt08 are present, with In and Out both 10·k. The file is
    // therefore whole, and only the count is out of range.
    QByteArray content = "[Points]\r\nCount=12\r\nPt09b=127\r\n";
    for (int k = 1; k <= 8; ++k)
        content += QStringLiteral("Pt0%1a=%2\r\nPt0%1b=%2\r\n").arg(k).arg(10 * k).toUtf8();
    form->LoadCurveFile(WriteFile("c.dat", content));
    EXPECT_EQ(form->tbPtsCnt->Position(), 8);
}

// Only a whole curve goes live: a file cut short, or one that holds no
// curve at all, is refused with what it lacks, and the curve in force stays.
TEST_F(MainWindowFileTest, AFileThatIsNoWholeCurveIsRefusedAndTheCurveStays)
{
    // Each case gives a file name, its content, and the key the error names as missing. Plain text
    // and an empty file both lack Count. A count of 2 with only Pt01a lacks Pt01b. A whole point 1
    // with count 1 still lacks the end point's Pt09b.
    const struct {
        const char* file;
        QByteArray content;
        const char* lacks;
    } cases[] = {
        {"notes.txt", "just some text\n", "Count"},
        {"empty.dat", "", "Count"},
        {"cut.dat", "[Points]\r\nCount=2\r\nPt01a=50\r\n", "Pt01b"},
        {"no_end.dat", "[Points]\r\nCount=1\r\nPt01a=50\r\nPt01b=60\r\n", "Pt09b"},
    };
    // Setting the count to 5 makes the curve differ from every file here and marks it modified.
    // That is why each open first asks to save and needs an answer of No.
    form->tbPtsCnt->SetPosition(5);
    const CurvePoints before = form->CurrentPoints();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = WriteFile(c.file, c.content);
        prompts.answers.push_back(IPrompts::Answer::No); // "Courbe modifiée. Enregistrer ?"
        prompts.filesToOpen.push_back(path);
        // The action is queued and the events are then processed, so the action runs from the
        // event loop, where its error reaches the report.
        QMetaObject::invokeMethod(form->ActGraphOpen, &QAction::trigger, Qt::QueuedConnection);
        QCoreApplication::processEvents();
        EXPECT_EQ(reported, QStringList{QStringLiteral("Courbe incomplète dans %1 : %2 manque").arg(path, c.lacks)});
        // Cleared so each case compares only its own message.
        reported.clear();
        EXPECT_EQ(form->CurrentPoints(), before);
        EXPECT_EQ(form->TransferTable(), BuildTransferTable(before));
        // The refused load leaves the curve in force, so the earlier change still counts as
        // unsaved.
        EXPECT_TRUE(form->CurveModified());
        EXPECT_TRUE(form->CurrentCurveFile().isEmpty());
        EXPECT_EQ(form->windowTitle(), "Velomorph");
    }
}

TEST_F(MainWindowFileTest, LoadingUnchangedValuesStillMakesTheFileCurrent)
{
    // The second window starts with the same default curve, so loading changes no value. The file
    // must still become current and the modified flag stay clear.
    const QString path = dir.filePath("same.dat");
    form->SaveCurveFile(path);
    // Built directly on the shared prompts rather than through StartWindow, as a second window
    // beside the fixture's.
    TfmMain other(prompts);
    other.LoadCurveFile(path);
    EXPECT_EQ(other.CurrentCurveFile(), path);
    EXPECT_EQ(other.CurrentPoints(), form->CurrentPoints());
    EXPECT_FALSE(other.CurveModified());
}

TEST_F(MainWindowFileTest, LoadingAMissingFileChangesNothing)
{
    form->tbPtsCnt->SetPosition(5);
    // Both a missing path and a folder leave the count at 5, the curve modified, and no file in
    // the caption.
    form->LoadCurveFile(dir.filePath("absent.dat"));
    form->LoadCurveFile(dir.path()); // a folder is no file either
    EXPECT_EQ(form->tbPtsCnt->Position(), 5);
    EXPECT_TRUE(form->CurveModified());
    EXPECT_EQ(form->windowTitle(), "Velomorph");
}

TEST_F(MainWindowFileTest, AFileTooLargeForACurveLoadsNothingAndTheSlidersStayLive)
{
    // The padding alone is MaxFileSize bytes, so together with the header the file exceeds the
    // limit whatever the limit is. The message reports it as 1 Mo.
    QByteArray content = "[Points]\r\nCount=7\r\nPt01b=1\r\n";
    content.append(QByteArray(TIniFile::MaxFileSize, ';'));
    const QString path = WriteFile("huge.dat", content);
    const CurvePoints before = form->CurrentPoints();

    // Through the "Ouvrir" action, as a click would arrive: the error reaches the report.
    prompts.filesToOpen.push_back(path);
    QMetaObject::invokeMethod(form->ActGraphOpen, &QAction::trigger, Qt::QueuedConnection);
    QCoreApplication::processEvents();

    EXPECT_EQ(reported, QStringList{"Impossible de lire " + path + " : le fichier dépasse 1 Mo"});
    EXPECT_EQ(form->CurrentPoints(), before);
    EXPECT_TRUE(form->CurrentCurveFile().isEmpty());
    EXPECT_EQ(form->windowTitle(), "Velomorph");
    // The sliders are heard again: a change rebuilds the curve.
    form->tbPtOut[0]->SetPosition(90);
    EXPECT_EQ(form->TransferTable(), BuildTransferTable(form->CurrentPoints()));
    EXPECT_TRUE(form->CurveModified());
}

TEST_F(MainWindowFileTest, AFailedSaveKeepsTheCurrentFileCaptionAndModifiedFlag)
{
    // After this save first.dat is current, and moving the count to 6 makes the curve modified.
    const QString first = dir.filePath("first.dat");
    form->SaveCurveFile(first);
    form->tbPtsCnt->SetPosition(6);

    const QString locked = WriteFile("locked.dat", "[Points]\r\nCount=1\r\n");
    // The file becomes read-only for everyone. The save must throw, leave current file, caption
    // and modified flag as they were, and leave the file's bytes unchanged.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    try {
        form->SaveCurveFile(locked);
        FAIL() << "saving into a read-only file must fail";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "Impossible d'écrire dans " + locked);
    }
    EXPECT_EQ(form->CurrentCurveFile(), first);
    EXPECT_EQ(form->windowTitle(), "Velomorph - first.dat");
    EXPECT_TRUE(form->CurveModified());
    QFile file(locked);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[Points]\r\nCount=1\r\n"));
}

// "Exporter comme préréglage LV2…": the window's curve, under the name the
// user gives, into Velomorph's own bundle under ~/.lv2, its manifest naming
// every preset there; a cancelled name writes nothing.
TEST_F(MainWindowFileTest, ExportsTheCurveAsAnLv2PresetIntoTheUsersBundle)
{
    // HOME is saved and pointed at the temporary folder so the bundle is created under it. It is
    // restored before any check below.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", dir.path().toUtf8());
    const QString bundle = dir.filePath(".lv2/velomorph-presets.lv2");
    // Returns an empty string for a missing file, so a bundle that was never written fails the
    // comparison instead of stopping the test.
    const auto read = [&](const QString& name) {
        QFile file(bundle + "/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };

    // A null answer means the name prompt was cancelled: the question is asked, but no bundle
    // folder is created.
    prompts.texts.push_back(std::nullopt);
    form->ActExportLv2Preset->trigger();
    EXPECT_EQ(prompts.questions, QStringList{"Nom du préréglage LV2 :"});
    EXPECT_FALSE(QDir(bundle).exists());

    const CurvePoints first{3, {10, 40, 90, 0, 0, 0, 0, 0, 127}, {30, 60, 100, 5, 6, 7, 8, 9, 120}};
    form->SetCurvePoints(first);
    // Cleared so the check after the export shows the export leaves the flag as it found it.
    form->Curve.SetModified(false);
    prompts.texts.push_back(QStringLiteral("Mon piano"));
    form->ActExportLv2Preset->trigger();
    EXPECT_FALSE(form->Curve.Modified()); // an export is no save of the curve
    CurvePoints second = first;
    second.Count = 1;
    form->SetCurvePoints(second);
    // The name is trimmed and its accent dropped for the file name "legere", while the label keeps
    // "Légère", as the expectations below show.
    prompts.texts.push_back(QStringLiteral(" Légère "));
    form->ActExportLv2Preset->trigger();
    qputenv("HOME", home);

    EXPECT_EQ(read("mon-piano.ttl"), Lv2PresetText(Lv2PresetSet::User, "mon-piano", "Mon piano", first));
    EXPECT_EQ(read("legere.ttl"), Lv2PresetText(Lv2PresetSet::User, "legere", "Légère", second));
    // The manifest lists both presets, "legere" before "mon-piano", although "mon-piano" was
    // exported first.
    EXPECT_EQ(read("manifest.ttl"), Lv2ManifestPrefixes() + Lv2PresetManifestEntry(Lv2PresetSet::User, "legere")
                                        + Lv2PresetManifestEntry(Lv2PresetSet::User, "mon-piano"));
    // Each of the two exports shows one message and no error; the cancelled one shows nothing.
    EXPECT_EQ(prompts.messages.size(), 2);
    EXPECT_TRUE(prompts.errors.isEmpty());
}

} // namespace
