// The address window's actions: OK, About and the drive box's change.

#include "application/address_windows.h"
#include "platform/volumes.h"
#include "support/directory_tree.h"
#include "support/temporary_directory.h"

#include <QSignalSpy>

#include <filesystem>
#include <sys/stat.h>

namespace {

TEST_F(AddressWindowTest, OkWithAnEmptyAddressFailsAtTheTargetFileAndReportsIt) {
    Form1->Show();
    Form1->Edit1->clear();
    Form2->Label4->setText(QStringLiteral("untouched"));
    Form2->Label5->setText(QStringLiteral("untouched"));
    Form2->TextTrayIcon1->SetIconVisible(false);

    QTest::mouseClick(Form1->Button1, Qt::LeftButton);

    ExpectDownloadStarted(*Form1);
    // The target path is the directory itself: no file can be made there,
    // so OK fails before any get.
    EXPECT_EQ(
        m_failures.texts,
        std::vector<QString>{QStringLiteral("Cannot create file \"%1/\". Is a directory.")
                                 .arg(QFile::decodeName(Form1->DirectoryListBox1->Directory()))});
    ASSERT_NE(Form1->DownloadStream, nullptr);
    EXPECT_EQ(Form1->DownloadStream->Size(), 0);
    // The failed OK skips the lines, the tray icon and the repaint.
    EXPECT_EQ(Form2->Label4->text(), QStringLiteral("untouched"));
    EXPECT_EQ(Form2->Label5->text(), QStringLiteral("untouched"));
    EXPECT_FALSE(Form2->TextTrayIcon1->IconVisible());
}

TEST_F(AddressWindowTest, EveryOkStartsWithAFreshStream) {
    // The stream of an earlier OK; it lives until OK has made the new one,
    // so the new one cannot share its address.
    Form1->DownloadStream = std::make_unique<TMemoryStream>();
    const TMemoryStream* earlier = Form1->DownloadStream.get();
    Form1->Show();
    Form1->Button1->click();
    ASSERT_NE(Form1->DownloadStream, nullptr);
    EXPECT_NE(Form1->DownloadStream.get(), earlier);
    EXPECT_EQ(m_failures.texts.size(), 1u);
}

TEST_F(AddressWindowTest, AboutShowsTheAboutWindowBesideThisOne) {
    Form1->Show();
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    EXPECT_TRUE(Form3->Visible());
    EXPECT_TRUE(Form1->Visible());
    EXPECT_FALSE(Form2->Visible());
}

// Volumes of a temporary tree: the list and the box only compare roots, so
// directories stand in for mount points.
class DriveAndList : public AddressWindowTest {
  protected:
    void SetUp() override {
        AddressWindowTest::SetUp();
        m_tree = QByteArray::fromStdString(std::filesystem::canonical(m_temporary.path()).string());
        MakeDirectories(m_tree, {"disk/photos", "stick/music", "plain"});
        m_volumes = Form1->DriveComboBox1->Volumes();
        m_directory = Form1->DirectoryListBox1->Directory();
        const std::vector<Volume> volumes = {
            {"/", VolumeKind::Fixed, "root"},
            {(m_tree + "/disk").toStdString(), VolumeKind::Fixed, "disk"},
            {(m_tree + "/stick").toStdString(), VolumeKind::Removable, ""}};
        Form1->DriveComboBox1->SetVolumes(volumes);
        Form1->DirectoryListBox1->SetVolumes(volumes);
    }
    void TearDown() override {
        Form1->DriveComboBox1->SetVolumes(m_volumes);
        Form1->DirectoryListBox1->SetVolumes(m_volumes);
        // The next test finds the list where start-up opened it, not in a
        // tree that is gone.
        Form1->DirectoryListBox1->SetDirectory(m_directory);
        AddressWindowTest::TearDown();
    }

    // A user's pick of the drive box's row with this root.
    static void pick(const QByteArray& root) {
        TDriveComboBox* box = Form1->DriveComboBox1;
        box->SetDrive(root);
        ASSERT_GE(box->currentIndex(), 0) << root.toStdString();
        emit box->activated(box->currentIndex());
    }

    // Removed by its bytes: a name that is no UTF-8 in it goes too.
    TemporaryDirectory m_temporary;
    QByteArray m_tree;
    std::vector<Volume> m_volumes;
    QByteArray m_directory;
};

TEST_F(DriveAndList, PickingADriveMovesTheListUnlessItIsOnItAlready) {
    TDirectoryListBox* list = Form1->DirectoryListBox1;
    list->SetDirectory(m_tree + "/disk/photos");

    pick(m_tree + "/disk");
    EXPECT_EQ(list->Directory(), m_tree + "/disk/photos");
    EXPECT_EQ(CurrentDirectory(), m_tree + "/disk/photos");

    pick(m_tree + "/stick");
    EXPECT_EQ(list->Directory(), m_tree + "/stick");
    EXPECT_EQ(CurrentDirectory(), m_tree + "/stick");
    EXPECT_TRUE(m_failures.texts.empty());
}

// Entering a directory across a mount point left the drive box on the
// volume the list had come from.
TEST_F(DriveAndList, AfterEveryEntryTheBoxShowsTheVolumeOfTheOpenDirectory) {
    TDirectoryListBox* list = Form1->DirectoryListBox1;
    QSignalSpy changes(Form1->DriveComboBox1, &TDriveComboBox::Change);
    const auto enterRow = [list](const QString& name) {
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text() == name)
                return list->EnterRow(row);
        ADD_FAILURE() << "no row " << name.toStdString();
    };
    list->SetDirectory(m_tree);
    EXPECT_EQ(Form1->DriveComboBox1->Drive(), "/");
    const struct {
        const char* row;
        QByteArray drive;
    } steps[] = {
        {"disk", m_tree + "/disk"},
        {"photos", m_tree + "/disk"},
        {"/", "/"},
        {"tmp", "/"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row);
        enterRow(QString::fromUtf8(step.row));
        EXPECT_EQ(Form1->DriveComboBox1->Drive(), step.drive);
    }
    list->SetDirectory(m_tree + "/stick/music");
    EXPECT_EQ(Form1->DriveComboBox1->Drive(), m_tree + "/stick");
    EXPECT_EQ(changes.count(), 0) << "showing the volume is no pick";
    EXPECT_TRUE(m_failures.texts.empty());
}

// A directory whose name was no UTF-8 gave a target path that named
// nothing: the save and Open file went to a path with U+FFFD in it.
TEST_F(DriveAndList, ANameThatIsNoUtf8ReachesTheTargetPathAsItsBytes) {
    const QByteArray directory = m_tree + "/plain/caf\xe9";
    ASSERT_EQ(mkdir(directory.constData(), 0755), 0);
    Form1->DirectoryListBox1->SetDirectory(directory);
    Form1->Edit1->setText(QStringLiteral("http://127.0.0.1/r\u00e9sum\u00e9.pdf"));
    Form2->Button2Click();
    Form2->Label5->SetPath(Form1->DirectoryListBox1->Directory());
    Form2->Button3Click();

    const std::vector<ShellCall> expected = {{directory + "/r\xc3\xa9sum\xc3\xa9.pdf", false},
                                             {directory, false}};
    EXPECT_EQ(m_shell.calls, expected);
    EXPECT_EQ(Form2->Label5->text(), QFile::decodeName(directory)) << "shown decoded";
}

} // namespace
