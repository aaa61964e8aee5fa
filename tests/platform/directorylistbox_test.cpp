// The directory list: its rows, entering by double-click, and entries that
// fail.

#include "core/exception.h"
#include "platform/directorylistbox.h"
#include "platform/volumes.h"
#include "support/current_directory.h"
#include "support/directory_tree.h"
#include "support/failure_box_recorder.h"
#include "support/permission_bits.h"
#include "support/temporary_directory.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <tuple>

namespace {

// What the tests read of one row: the text shown and, apart from it, the directory as bytes. The
// two can differ, since decoding a name may lose bytes.
struct Row {
    QString text;
    TDirectoryListBox::RowKind kind;
    QByteArray directory;
    bool operator==(const Row& other) const {
        return std::tie(text, kind, directory) == std::tie(other.text, other.kind, other.directory);
    }
};

// GoogleTest finds this by the type's namespace, so it has to stay next to Row; a failed
// comparison then prints rows in a form that can be read.
void PrintTo(const Row& row, std::ostream* out) {
    *out << "{" << row.text.toStdString() << ", " << row.kind << ", " << row.directory.toStdString()
         << "}";
}

// A copy of all the rows, so that a test can compare the list before and after an action.
std::vector<Row> rowsOf(const TDirectoryListBox& list) {
    std::vector<Row> rows;
    for (int i = 0; i < list.count(); ++i)
        rows.push_back({list.item(i)->text(), list.Kind(i), list.RowDirectory(i)});
    return rows;
}

// Takes the first match from the top. Path rows stand above the subdirectories, so a path part
// with the same name would be found first. Gives -1 when no row has the text.
int rowNamed(const TDirectoryListBox& list, const QString& text) {
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->text() == text)
            return i;
    return -1;
}

void doubleClick(TDirectoryListBox& list, int row) {
    // A real double-click is a press and release followed by a second press
    // that arrives as a double-click; the view enters only that way.
    const QPoint at = list.visualItemRect(list.item(row)).center();
    // Sent to the viewport, because an item view gets its mouse events there and visualItemRect()
    // uses its coordinates. The point is worked out once, beforehand, since entering a directory
    // rebuilds the rows.
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
}

class DirectoryListBoxTest : public testing::Test {
  protected:
    void SetUp() override {
        // getcwd reports the physical path, so compare with that.
        m_tree =
            QByteArray::fromStdString(std::filesystem::canonical(m_temporary.path()).string()) +
            "/Tree";
        // Mixed case on purpose: ordered by bytes, "Beta" and "Zeta" would come before "alpha".
        // "Zeta" gets a directory inside it so that there is a second level to enter.
        MakeDirectories(m_tree, {"alpha", "Beta", "gamma", "Zeta/inner", ".hidden"});
        QFile file(QFile::decodeName(m_tree + "/file.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Given a size and shown, so that the rows have rectangles to click on.
        m_list.resize(300, 400);
        m_list.show();
    }

    // Joins bytes, not text, so that a name in any encoding can be compared with what the list
    // reports.
    QByteArray at(const char* relative) const { return m_tree + '/' + relative; }

    // The current directory belongs to the whole process, and entering a row changes it. Declared
    // first, this member is made before the others and destroyed after them.
    CurrentDirectoryGuard m_cwd;
    // Made before the list and destroyed after it, so it is there for the list's whole life.
    FailureBoxRecorder m_failures;
    // Removed by its bytes: a name that is no UTF-8 in it goes too.
    TemporaryDirectory m_temporary;
    QByteArray m_tree;
    // Opens whatever directory is current when the fixture is made, so each test first sends it
    // where it needs it.
    TDirectoryListBox m_list{nullptr};
};

TEST_F(DirectoryListBoxTest, OpensTheCurrentDirectoryAtCreation) {
    // The directory is read at creation, so the test changes it first and makes a list of its own;
    // m_list exists already.
    ASSERT_EQ(chdir(m_tree.constData()), 0);
    TDirectoryListBox list(nullptr);
    EXPECT_EQ(list.Directory(), m_tree);
    EXPECT_EQ(list.Kind(list.currentRow()), TDirectoryListBox::CurrentRow);
    EXPECT_EQ(list.item(list.currentRow())->text(), QStringLiteral("Tree"));
}

TEST_F(DirectoryListBoxTest, RowsShowRootPathCurrentAndSubdirectoriesWithoutRegardToCase) {
    m_list.SetDirectory(m_tree);

    // The expected rows are built from the tree's own path. For /tmp/x/Tree they are "/", "tmp",
    // "x" and "Tree", with the directories /, /tmp, /tmp/x and /tmp/x/Tree, followed by the
    // subdirectories.
    std::vector<Row> expected = {{"/", TDirectoryListBox::RootRow, "/"}};
    QByteArray path;
    QList<QByteArray> parts = m_tree.split('/');
    // The slash at the start of the path gives an empty first part, which would otherwise become a
    // row.
    parts.removeAll(QByteArray());
    for (int i = 0; i < parts.size(); ++i) {
        path += '/' + parts[i];
        expected.push_back(
            {QFile::decodeName(parts[i]),
             i + 1 == parts.size() ? TDirectoryListBox::CurrentRow : TDirectoryListBox::PathRow,
             path});
    }
    // ".hidden" and the file are left out.
    for (const char* name : {"alpha", "Beta", "gamma", "Zeta"})
        expected.push_back({name, TDirectoryListBox::SubdirectoryRow, at(name)});
    EXPECT_EQ(rowsOf(m_list), expected);
    // The root takes row 0, so the n-th part of the path is in row n, and the last part, the
    // current one, is in row parts.size().
    EXPECT_EQ(m_list.currentRow(), static_cast<int>(parts.size()));
}

TEST_F(DirectoryListBoxTest, TheRootIsItsOwnCurrentRow) {
    m_list.SetDirectory("/");
    EXPECT_EQ(m_list.Directory(), "/");
    ASSERT_GT(m_list.count(), 1);
    // There is no separate RootRow here: being the open directory counts before being the root.
    EXPECT_EQ(m_list.Kind(0), TDirectoryListBox::CurrentRow);
    EXPECT_EQ(m_list.currentRow(), 0);
    EXPECT_EQ(m_list.Kind(1), TDirectoryListBox::SubdirectoryRow);
    // A single slash before the name; joining the root and a name with a slash of its own would
    // give two.
    EXPECT_EQ(m_list.RowDirectory(1), "/" + QFile::encodeName(m_list.item(1)->text()));
}

TEST_F(DirectoryListBoxTest, EnteringReadsTheCurrentDirectoryBack) {
    // The open directory is what the system reports, not what was asked.
    m_list.SetDirectory(at("Zeta/inner/../"));
    // Taking ".." back from "inner" leaves "Zeta", and the slash at the end is gone as well.
    EXPECT_EQ(m_list.Directory(), at("Zeta"));
    EXPECT_EQ(CurrentDirectory(), at("Zeta"));
}

TEST_F(DirectoryListBoxTest, DoubleClickEntersTheRowAndMakesItCurrent) {
    m_list.SetDirectory(m_tree);
    // Entering does two things, checked side by side here: it changes the list's open directory
    // and the current directory of the process.
    doubleClick(m_list, rowNamed(m_list, QStringLiteral("Beta")));
    EXPECT_EQ(m_list.Directory(), at("Beta"));
    EXPECT_EQ(CurrentDirectory(), at("Beta"));
    EXPECT_EQ(m_list.item(m_list.currentRow())->text(), QStringLiteral("Beta"));
    EXPECT_EQ(m_list.Kind(m_list.currentRow()), TDirectoryListBox::CurrentRow);

    // A path row leads back up.
    doubleClick(m_list, rowNamed(m_list, QStringLiteral("Tree")));
    // Once "Beta" is open, "Tree" is a path row above it, and its own directory is what gets
    // entered.
    EXPECT_EQ(m_list.Directory(), m_tree);
    EXPECT_EQ(CurrentDirectory(), m_tree);
    EXPECT_TRUE(m_failures.texts.empty());
}

TEST_F(DirectoryListBoxTest, SingleClickAndArrowsOnlyMoveTheHighlight) {
    m_list.SetDirectory(m_tree);
    // Taken before the click, to show that moving the highlight does not rebuild the rows.
    const std::vector<Row> before = rowsOf(m_list);
    const int gamma = rowNamed(m_list, QStringLiteral("gamma"));
    const QPoint point = m_list.visualItemRect(m_list.item(gamma)).center();
    QTest::mouseClick(m_list.viewport(), Qt::LeftButton, {}, point);
    EXPECT_EQ(m_list.currentRow(), gamma);
    QTest::keyClick(&m_list, Qt::Key_Down);
    // The row after "gamma" is "Zeta", so there is a row for the highlight to move to.
    EXPECT_EQ(m_list.currentRow(), gamma + 1);
    EXPECT_EQ(m_list.Directory(), m_tree);
    EXPECT_EQ(CurrentDirectory(), m_tree);
    EXPECT_EQ(rowsOf(m_list), before);
}

TEST_F(DirectoryListBoxTest, SpaceEntersTheHighlightedRowAsADoubleClickDoes) {
    // Without it the keyboard alone could not choose a directory.
    m_list.SetDirectory(m_tree);
    // Starts one row above "Beta", so that the Down key does the choosing and Space acts on what
    // the keyboard highlighted.
    m_list.setCurrentRow(rowNamed(m_list, QStringLiteral("Beta")) - 1);
    QTest::keyClick(&m_list, Qt::Key_Down);
    QTest::keyClick(&m_list, Qt::Key_Space);
    EXPECT_EQ(m_list.Directory(), at("Beta"));
    EXPECT_EQ(CurrentDirectory(), at("Beta"));
    EXPECT_EQ(m_list.Kind(m_list.currentRow()), TDirectoryListBox::CurrentRow);
    // On the current row it changes nothing, as a double-click there.
    QTest::keyClick(&m_list, Qt::Key_Space);
    EXPECT_EQ(m_list.Directory(), at("Beta"));
    EXPECT_TRUE(m_failures.texts.empty());
}

TEST_F(DirectoryListBoxTest, DoubleClickOnTheCurrentRowChangesNothing) {
    m_list.SetDirectory(m_tree);
    // Moves the process away behind the list's back. If the double-click entered "Tree" again, the
    // current directory would return to it, and the last check would see that.
    ASSERT_EQ(chdir("/"), 0);
    doubleClick(m_list, rowNamed(m_list, QStringLiteral("Tree")));
    EXPECT_EQ(m_list.Directory(), m_tree);
    EXPECT_EQ(CurrentDirectory(), "/");
}

// Each case spoils the "Beta" row's directory after the rows were built,
// then double-clicks it.
struct FailedEntry {
    const char* name;
    // Run after the rows were built and before the double-click, with the decoded path of the
    // tree.
    std::function<void(const QString& tree)> spoil;
    const char* text;
};

// In the first case the name is missing, in the second it exists but is no directory; the system
// tells these apart, and so must the texts. rmdir() removes only empty directories, which "Beta"
// is.
const FailedEntry kFailedEntries[] = {
    {"removed meanwhile", [](const QString& tree) { QDir(tree).rmdir(QStringLiteral("Beta")); },
     "File not found."},
    {"replaced by a file",
     [](const QString& tree) {
         QDir(tree).rmdir(QStringLiteral("Beta"));
         QFile file(tree + QStringLiteral("/Beta"));
         file.open(QIODevice::WriteOnly);
     },
     "Invalid filename."},
};

TEST_F(DirectoryListBoxTest, AFailedEntryKeepsRowsAndCurrentDirectory) {
    for (const FailedEntry& entry : kFailedEntries) {
        SCOPED_TRACE(entry.name);
        // The case before may have left a file called "Beta", which would stand in the way of
        // making the directory. Where there is none, the removal simply fails.
        QFile::remove(QFile::decodeName(at("Beta")));
        MakeDirectories(m_tree, {"Beta"});
        m_list.SetDirectory(m_tree);
        const std::vector<Row> before = rowsOf(m_list);
        const int beta = rowNamed(m_list, QStringLiteral("Beta"));
        // Emptied last, so that the count below is of the double-click alone.
        m_failures.texts.clear();

        // The list is not told, so the row for "Beta" is still there to be clicked.
        entry.spoil(QFile::decodeName(m_tree));
        doubleClick(m_list, beta);

        ASSERT_EQ(m_failures.texts.size(), 1u);
        EXPECT_EQ(m_failures.texts[0], QString::fromUtf8(entry.text));
        EXPECT_EQ(rowsOf(m_list), before);
        EXPECT_EQ(m_list.Directory(), m_tree);
        EXPECT_EQ(CurrentDirectory(), m_tree);
    }
}

TEST_F(DirectoryListBoxTest, EnteringBelowARemovedOpenDirectoryIsAnInvalidName) {
    m_list.SetDirectory(at("Zeta"));
    const std::vector<Row> before = rowsOf(m_list);
    // The directory is about to be removed and will then have no path for getcwd to report, so it
    // is compared by identity and not by name.
    const auto identity = CurrentDirectoryIdentity();
    // Linux lets a process's current directory be removed; the process goes on standing in it.
    ASSERT_TRUE(QDir(QFile::decodeName(at("Zeta"))).removeRecursively());

    // Here the open directory itself is gone, not just the entry, and the text differs from that
    // for a removed entry.
    doubleClick(m_list, rowNamed(m_list, QStringLiteral("inner")));

    ASSERT_EQ(m_failures.texts.size(), 1u);
    EXPECT_EQ(m_failures.texts[0], QStringLiteral("Invalid filename."));
    EXPECT_EQ(rowsOf(m_list), before);
    EXPECT_EQ(CurrentDirectoryIdentity(), identity);
}

// A directory that may not be entered, and one that may be entered but not
// listed: both fail with the same text, and the second must not leave the
// process standing in it.
TEST_F(DirectoryListBoxTest, DirectoriesWithoutPermissionAreDenied) {
    MakeDirectories(m_tree, {"locked", "blind/seen"});
    m_list.SetDirectory(m_tree);
    const std::vector<Row> before = rowsOf(m_list);
    const QByteArray locked = at("locked");
    const QByteArray blind = at("blind");
    // Given back before the temporary tree is removed.
    const std::shared_ptr<void> unlock(nullptr, [&](void*) {
        // A shared_ptr runs its deleter even for a null pointer, so this happens on every way out
        // of the test, a failed ASSERT or a skip included. With mode 0 left on "locked", its
        // contents could not be listed for removal.
        chmod(locked.constData(), 0755);
        chmod(blind.constData(), 0755);
    });
    ASSERT_EQ(chmod(locked.constData(), 0), 0);
    // 0100 is the right to enter for the owner and nothing else: changing into the directory
    // succeeds, reading its entries does not.
    ASSERT_EQ(chmod(blind.constData(), 0100), 0);
    {
        // A root process passes over permission bits, which would let both directories open. The
        // inner block ends this object before the modes are given back above.
        PermissionBitsApply bits;
        // access() would not tell: for a real root it takes the permitted
        // capabilities again. Opening the directory does tell.
        const int probe = ::open(locked.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A descriptor means that a directory of mode 0 could be opened, so the bits do not hold
        // for this process and the cases below would prove nothing. The test is then skipped, not
        // failed.
        if (probe >= 0)
            ::close(probe);
        if (!bits.Active() || probe >= 0)
            GTEST_SKIP() << "permission bits cannot be made to apply to this process";
        for (const char* name : {"locked", "blind"}) {
            SCOPED_TRACE(name);
            m_failures.texts.clear();
            doubleClick(m_list, rowNamed(m_list, QString::fromUtf8(name)));
            ASSERT_EQ(m_failures.texts.size(), 1u);
            EXPECT_EQ(m_failures.texts[0], QStringLiteral("File access denied."));
            EXPECT_EQ(rowsOf(m_list), before);
            EXPECT_EQ(m_list.Directory(), m_tree);
            // For "blind" this is the point of the case: the process can enter it before the
            // listing fails, and has to be back in the tree afterwards.
            EXPECT_EQ(CurrentDirectory(), m_tree);
        }
    }
}

TEST_F(DirectoryListBoxTest, ADriveIsEnteredOnlyWhenTheListIsNotOnIt) {
    // Volumes are only roots to the list: directories of the tree stand in.
    m_list.SetVolumes({{"/", VolumeKind::Fixed, "root"},
                       {at("Zeta").toStdString(), VolumeKind::Removable, ""},
                       {at("gamma").toStdString(), VolumeKind::Network, "server:/share"}});
    m_list.SetDirectory(at("Zeta/inner"));
    // "Zeta/inner" lies under "/" as well as under "Zeta"; the drive is the deeper root.
    EXPECT_EQ(m_list.Drive(), at("Zeta"));

    m_list.SetDrive(at("Zeta"));
    // Entering the drive again would have moved the list up from "inner" to "Zeta".
    EXPECT_EQ(m_list.Directory(), at("Zeta/inner")) << "already on that drive";

    m_list.SetDrive(at("gamma"));
    EXPECT_EQ(m_list.Directory(), at("gamma"));
    EXPECT_EQ(CurrentDirectory(), at("gamma"));
    EXPECT_EQ(m_list.Drive(), at("gamma"));

    // "gamma" lies under "/" too, but its drive is "gamma", so this counts as another drive and is
    // entered.
    m_list.SetDrive("/");
    EXPECT_EQ(m_list.Directory(), "/");
    EXPECT_EQ(m_list.Drive(), "/");
}

TEST_F(DirectoryListBoxTest, EveryEntryIsReportedAndAFailedOneIsNot) {
    // Counts from here on, so the directory opened when the list was created is not in it.
    QSignalSpy entered(&m_list, &TDirectoryListBox::Entered);
    m_list.SetDirectory(m_tree);
    doubleClick(m_list, rowNamed(m_list, QStringLiteral("Beta")));
    // One for SetDirectory and one for the double-click: both roads tell of an entry.
    EXPECT_EQ(entered.count(), 2);
    // Called directly, a failure reaches the caller as an exception; the double-click tests above
    // find it in the failure box instead.
    EXPECT_THROW(m_list.SetDirectory(at("missing")), Exception);
    EXPECT_EQ(entered.count(), 2);
}

// Names that are no UTF-8 showed with a replacement character, and entering
// them failed with "File not found." since the shown text was entered.
TEST_F(DirectoryListBoxTest, NamesThatAreNoUtf8AreEnteredByTheirBytes) {
    // In UTF-8 the byte e9 starts a sequence of three, and here nothing follows it.
    const QByteArray latin1 = "caf\xe9"; // ISO 8859-1 "café"
    // The literal is split because "b" is a hexadecimal digit too and would be read as part of the
    // escape before it.
    const QByteArray broken = "a\xff\xfe"
                              "b"; // no character set's text
    for (const QByteArray& name : {latin1, broken})
        ASSERT_EQ(mkdir((m_tree + '/' + name).constData(), 0755), 0) << name.toHex().toStdString();
    // A directory one level further down, to be entered later from a list that starts inside the
    // first name.
    ASSERT_EQ(mkdir((m_tree + '/' + latin1 + "/inner").constData(), 0755), 0);
    m_list.SetDirectory(m_tree);

    for (const QByteArray& name : {latin1, broken}) {
        SCOPED_TRACE(name.toHex().toStdString());
        int row = -1;
        // Looked up by bytes and not by the text shown, since different bytes can decode to the
        // same text.
        for (int i = 0; i < m_list.count(); ++i)
            if (m_list.RowDirectory(i) == m_tree + '/' + name)
                row = i;
        ASSERT_GE(row, 0);
        EXPECT_EQ(m_list.item(row)->text(), QFile::decodeName(name)) << "shown decoded";
        // Must go by the bytes kept with the row: the decoded text cannot be turned back into this
        // name.
        m_list.EnterRow(row);
        EXPECT_EQ(m_list.Directory(), m_tree + '/' + name);
        EXPECT_EQ(CurrentDirectory(), m_tree + '/' + name);
        // Back to the tree, so that the next name is again among the rows.
        m_list.SetDirectory(m_tree);
    }
    EXPECT_TRUE(m_failures.texts.empty());

    // Started inside one: the list opens it and enters below it.
    ASSERT_EQ(chdir((m_tree + '/' + latin1).constData()), 0);
    // The current directory has to be taken over as bytes too, or the list could not open where
    // the process stands.
    TDirectoryListBox started(nullptr);
    EXPECT_EQ(started.Directory(), m_tree + '/' + latin1);
    // The row's own name is plain here, but the path before it is not; both have to be joined as
    // bytes.
    started.EnterRow(rowNamed(started, QStringLiteral("inner")));
    EXPECT_EQ(started.Directory(), m_tree + '/' + latin1 + "/inner");
    EXPECT_EQ(CurrentDirectory(), m_tree + '/' + latin1 + "/inner");
}

} // namespace
