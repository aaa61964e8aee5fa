// The address window's actions: OK, About and the drive box's change.

#include "application/address_windows.h"
#include "platform/volumes.h"

#include <QTemporaryDir>

namespace {

TEST_F(AddressWindowTest, OkWithAnEmptyAddressStillGetsAndReportsTheFailure) {
    Form1->Show();
    Form1->Edit1->clear();
    Form2->Label4->setText(QStringLiteral("untouched"));
    Form2->Label5->setText(QStringLiteral("untouched"));
    Form2->TextTrayIcon1->SetIconVisible(false);

    QTest::mouseClick(Form1->Button1, Qt::LeftButton);

    ExpectDownloadStarted(*Form1);
    ASSERT_NE(Form1->DownloadStream, nullptr);
    EXPECT_EQ(Form1->DownloadStream->Size(), 0);
    // The failed get skips the lines, the tray icon and the repaint.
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

TEST_F(AddressWindowTest, PickingADriveMovesTheListUnlessItIsOnItAlready) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString directory = QDir(temporary.path()).canonicalPath();
    TDirectoryListBox* list = Form1->DirectoryListBox1;
    TDriveComboBox* box = Form1->DriveComboBox1;
    list->SetDirectory(directory);
    const auto pick = [box](const QString& root) {
        box->SetDrive(root);
        ASSERT_GE(box->currentIndex(), 0) << root.toStdString();
        emit box->activated(box->currentIndex());
    };

    pick(list->Drive());
    EXPECT_EQ(list->Directory(), directory);
    EXPECT_EQ(CurrentDirectory(), directory);

    const std::vector<Volume>& volumes = box->Volumes();
    if (VolumeRootOf(volumes, "/dev/shm") != "/dev/shm" ||
        list->Drive() == QStringLiteral("/dev/shm"))
        GTEST_SKIP() << "/dev/shm is no volume of its own here";
    pick(QStringLiteral("/dev/shm"));
    EXPECT_EQ(list->Directory(), QStringLiteral("/dev/shm"));
    EXPECT_EQ(CurrentDirectory(), QStringLiteral("/dev/shm"));
    EXPECT_TRUE(m_failures.texts.empty());
}

} // namespace
