// The drive box: its rows, its pick at creation, and the change it reports.

#include "platform/drivecombobox.h"
#include "support/current_directory.h"
#include "support/directory_tree.h"
#include "support/temporary_directory.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// `text` holds UTF-8 bytes, so the test has to decode it before it compares.
struct RowCase {
    const char* name;
    Volume volume;
    const char* text;
};

// A fixed, CD or RAM drive shows its name in brackets, a network drive its remote source without
// them. Just the name is lowered, beyond ASCII too (Ä becomes ä); the root /Volumes/Big keeps its
// capitals, since a path in another case can name another directory.
const RowCase kRowCases[] = {
    {"removable: the root alone",
     {"/media/me/STICK", VolumeKind::Removable, ""},
     "/media/me/STICK"},
    {"fixed: root and label in lower case",
     {"/data", VolumeKind::Fixed, "Data Disk"},
     "/data [data disk]"},
    {"root keeps its case", {"/Volumes/Big", VolumeKind::Fixed, "BIG"}, "/Volumes/Big [big]"},
    {"label beyond ASCII", {"/archiv", VolumeKind::Fixed, "ÄRCHIV"}, "/archiv [ärchiv]"},
    {"CD", {"/media/cdrom", VolumeKind::CdRom, "DVD_VIDEO"}, "/media/cdrom [dvd_video]"},
    {"RAM", {"/dev/shm", VolumeKind::Ram, "tmpfs"}, "/dev/shm [tmpfs]"},
    {"network: root and remote source in lower case",
     {"/mnt/share", VolumeKind::Network, "//FileServer/Public"},
     "/mnt/share //fileserver/public"},
};

TEST(DriveComboBoxRows, ShowRootAndNameByKind) {
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TDriveComboBox::RowText(c.volume), QString::fromUtf8(c.text));
    }
}

// Three made-up volumes, nested: "/" holds the mnt directory, which holds the stick's root.
// Nothing is mounted; the list given to SetVolumes stands in for the system's.
class DriveComboBoxTest : public testing::Test {
  protected:
    void SetUp() override {
        // Links are resolved because the system reports the current directory without them; a
        // temporary path that runs through a link would not be a prefix of it.
        m_mount =
            QByteArray::fromStdString(std::filesystem::canonical(m_temporary.path()).string()) +
            "/mnt";
        MakeDirectories(m_mount, {"inside"});
        m_volumes = {{"/", VolumeKind::Fixed, "vda"},
                     {m_mount.toStdString(), VolumeKind::Network, "//server/share"},
                     {m_mount.toStdString() + "/inside/stick", VolumeKind::Removable, ""}};
    }

    CurrentDirectoryGuard m_cwd;
    // Removed by its bytes: a name that is no UTF-8 in it goes too.
    TemporaryDirectory m_temporary;
    QByteArray m_mount;
    std::vector<Volume> m_volumes;
};

TEST_F(DriveComboBoxTest, PicksTheVolumeOfTheCurrentDirectory) {
    // "/" and m_mount both hold this directory and the longer root wins, hence row 1. The stick's
    // root lies below the directory, so it does not hold it.
    ASSERT_EQ(chdir((m_mount + "/inside").constData()), 0);
    TDriveComboBox box(nullptr);
    box.SetVolumes(m_volumes);
    ASSERT_EQ(box.count(), 3);
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(box.Drive(), m_mount);
    EXPECT_FALSE(box.isEditable());
}

TEST_F(DriveComboBoxTest, EachKindHasItsOwnPicture) {
    TDriveComboBox box(nullptr);
    box.SetVolumes(m_volumes);
    std::vector<QImage> pictures;
    for (int row = 0; row < box.count(); ++row) {
        ASSERT_FALSE(box.itemIcon(row).isNull()) << row;
        // Icons have no comparison of their own, so they are drawn at one size and compared as
        // images.
        pictures.push_back(box.itemIcon(row).pixmap(16, 16).toImage());
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[1], pictures[2]);
    EXPECT_NE(pictures[0], pictures[2]);
}

TEST_F(DriveComboBoxTest, APickReportsAChangeAndSettingTheDriveDoesNot) {
    // Starting on "/" makes the SetDrive below a real move from row 0 to row 1; the key press then
    // goes on to row 2.
    ASSERT_EQ(chdir("/"), 0);
    TDriveComboBox box(nullptr);
    box.SetVolumes(m_volumes);
    QSignalSpy changes(&box, &TDriveComboBox::Change);

    box.SetDrive(m_mount);
    EXPECT_EQ(box.Drive(), m_mount);
    EXPECT_EQ(changes.count(), 0);

    // The arrow keys pick rows of a closed drop-down list.
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(box.Drive(), m_mount + "/inside/stick");
}

TEST_F(DriveComboBoxTest, ShowsTheVolumeThatHoldsADirectoryWithoutAChange) {
    TDriveComboBox box(nullptr);
    box.SetVolumes(m_volumes);
    QSignalSpy changes(&box, &TDriveComboBox::Change);
    // Neighbouring cases differ in their drive, so from the second on a call that does nothing
    // fails.
    const struct {
        QByteArray directory;
        QByteArray drive;
    } cases[] = {
        {m_mount + "/inside/stick/photos", m_mount + "/inside/stick"},
        {m_mount + "/inside", m_mount},
        {"/usr", "/"},
        {m_mount + "/inside/stick", m_mount + "/inside/stick"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory.toStdString());
        box.ShowVolumeOf(c.directory);
        EXPECT_EQ(box.Drive(), c.drive);
    }
    EXPECT_EQ(changes.count(), 0);
}

TEST(DriveComboBoxSystem, ListsTheVolumeOfTheCurrentDirectory) {
    // On any system the current directory lies on some listed volume.
    TDriveComboBox box(nullptr);
    // No SetVolumes call here: the constructor has already listed the system's volumes and picked
    // one.
    ASSERT_GT(box.count(), 0);
    EXPECT_EQ(box.Drive().toStdString(),
              volumeRootOf(box.Volumes(), CurrentDirectory().toStdString()));
    // volumeRootOf answers "" when no volume holds the path, so the comparison above would also
    // pass with both sides empty.
    EXPECT_FALSE(box.Drive().isEmpty());
}

} // namespace
