// What assistive tools read of the controls, as Qt's accessibility gives it
// to them: names from the captions that stand for the controls, values and
// links, pictures as words or as decoration, what is out of view, the
// announcements, and changes told at a pace a person can follow. The real
// road (AT-SPI on a real X server) is tests/e2e/a11y_test.sh.

#include "platform/accessibility.h"
#include "platform/animate.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "platform/image.h"
#include "platform/pacer.h"
#include "platform/progressbar.h"
#include "platform/trayicon.h"
#include "support/registered_windows.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The interface belongs to Qt's cache, so callers must not delete it. It reads the control live: a
// test may keep the pointer, change the control and read the new text through the same pointer.
QAccessibleInterface* read(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// The objects an interface is tied to by `relation`.
std::vector<QObject*> tiedBy(QObject* object, QAccessible::Relation relation) {
    // `relation` says what the other object is to `object`: asking a value for Label gives its
    // caption, asking the caption for Labelled gives the values it names. The order is the one Qt
    // reports, and callers compare whole vectors, so it counts.
    std::vector<QObject*> tied;
    for (const auto& [other, kind] : read(object)->relations(relation))
        tied.push_back(other->object());
    return tied;
}

// The events Qt would hand to assistive tools while it lives, as (type,
// object).
class EventRecorder {
  public:
    // Make the recorder after the set-up and before the change under test: it counts from here on,
    // and the wait at the end makes sure Qt is sending events by the time the test goes on.
    EventRecorder() {
        // The list outlives each recorder. An object left over from an earlier test could have the
        // same address as a new one and be counted for it.
        s_events.clear();
        // The handler is a plain function pointer, so the lambda can capture nothing and writes to
        // the static list. It does not pass events on; the previous handler gets them again once
        // the destructor has put it back.
        m_previous = QAccessible::installUpdateHandler(
            [](QAccessibleEvent* event) { s_events.emplace_back(event->type(), event->object()); });
        // Qt tells changes only once it is on the accessibility bus.
        EXPECT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000));
    }
    ~EventRecorder() { QAccessible::installUpdateHandler(m_previous); }
    // Counts exact pairs of type and object, so the same event on a child or on the window does
    // not add to the number.
    static int count(QAccessible::Event type, QObject* object) {
        return static_cast<int>(std::count(s_events.begin(), s_events.end(),
                                           std::pair<QAccessible::Event, QObject*>(type, object)));
    }

  private:
    // The object pointers are only compared, never followed, so an entry may outlive its object.
    static inline std::vector<std::pair<QAccessible::Event, QObject*>> s_events;
    QAccessible::UpdateHandler m_previous;
};

// The flag handed to Pacer's callback is recorded with each call, so the vectors check both how
// often it tells and with which flag.
TEST(Pacer, TellsTheFirstChangeAtOnceThenOnePerIntervalAndAlwaysTheLast) {
    std::vector<bool> told;
    // So long that nothing is due again within the test.
    Pacer slow(60000, [&](bool late) { told.push_back(late); });
    slow.Changed();
    EXPECT_EQ(told, std::vector<bool>{false}) << "the first change at once";
    slow.Changed();
    slow.Changed();
    EXPECT_EQ(told.size(), 1u) << "not again within the interval";
    EXPECT_TRUE(slow.Pending());
    // Two changes are still waiting here. The urgent one tells once for all of them, which is why
    // nothing is pending afterwards and `told` grows from one entry to two, not to four.
    slow.Changed(true);
    EXPECT_EQ(told, (std::vector<bool>{false, false})) << "what may not wait, at once";
    EXPECT_FALSE(slow.Pending());

    std::vector<bool> quick;
    Pacer fast(100, [&](bool late) { quick.push_back(late); });
    fast.Changed();
    fast.Changed();
    // The last change is told, at the end of its interval at the latest.
    EXPECT_TRUE(QTest::qWaitFor([&] { return quick.size() == 2; }, 5000));
    // Three more intervals of 100 ms: a timer that went on ticking without a change would add a
    // third entry in this time.
    QTest::qWait(300);
    EXPECT_EQ(quick.size(), 2u) << "nothing more without a change";
}

// A window with the lines of the progress window: "From:" and its value,
// the bar's line and the bar.
class Captions : public testing::Test {
  protected:
    Captions() {
        m_form.setWindowTitle(QStringLiteral("[5%] 10kB of 200kB"));
        m_caption = new TLabel(&m_form, QStringLiteral("From:"));
        m_value = new TLabel(&m_form, QStringLiteral("http://host/a.bin"));
        m_line = new TLabel(&m_form, QStringLiteral("Downloading..."));
        m_bar = new TProgressBar(&m_form);
    }
    // The form is the Qt parent of the four controls and deletes them, so the pointers below own
    // nothing and hold as long as the fixture does.
    TForm m_form;
    TLabel* m_caption;
    TLabel* m_value;
    TLabel* m_line;
    TProgressBar* m_bar;
};

TEST_F(Captions, AValueIsNamedByItsCaptionAndKeepsItsTextAsItsText) {
    nameBy(m_value, m_caption);
    QAccessibleInterface* value = read(m_value);
    EXPECT_EQ(value->role(), QAccessible::StaticText);
    EXPECT_EQ(value->text(QAccessible::Name), QStringLiteral("From:"));
    EXPECT_EQ(value->text(QAccessible::Description), QStringLiteral("http://host/a.bin"));
    ASSERT_NE(value->textInterface(), nullptr);
    EXPECT_EQ(value->textInterface()->text(0, value->textInterface()->characterCount()),
              QStringLiteral("http://host/a.bin"));
    // The tie is checked from both ends, because a tool may start from the value or from its
    // caption.
    EXPECT_EQ(tiedBy(m_value, QAccessible::Label), std::vector<QObject*>{m_caption});
    EXPECT_EQ(tiedBy(m_caption, QAccessible::Labelled), std::vector<QObject*>{m_value});
    // The caption stays read as itself.
    EXPECT_EQ(read(m_caption)->text(QAccessible::Name), QStringLiteral("From:"));

    // `value` was fetched before this change and is not fetched again: description and text must
    // follow the label. The new path has 13 characters, where the address had 17.
    m_value->setText(QStringLiteral("/home/u/a.bin"));
    EXPECT_EQ(value->text(QAccessible::Description), QStringLiteral("/home/u/a.bin"));
    EXPECT_EQ(value->textInterface()->characterCount(), 13);
}

TEST_F(Captions, QtsOwnControlsAreNamedAndTiedByTheirCaption) {
    auto* edit = new TEdit(&m_form);
    auto* list = new QListWidget(&m_form);
    auto* drives = new QComboBox(&m_form);
    drives->addItem(QStringLiteral("/ [disk]"));
    auto* hint = new TLabel(&m_form, QStringLiteral("Finally click OK"));
    auto* ok = new TButton(&m_form, QStringLiteral("OK"));
    nameBy(edit, m_caption);
    nameBy(list, m_line);
    nameBy(drives, m_line);
    // describeBy fills only the description; the button's name stays its own text, as checked
    // below.
    describeBy(ok, hint);

    EXPECT_EQ(read(edit)->text(QAccessible::Name), QStringLiteral("From:"));
    EXPECT_EQ(tiedBy(edit, QAccessible::Label), std::vector<QObject*>{m_caption});
    EXPECT_EQ(read(list)->text(QAccessible::Name), QStringLiteral("Downloading..."));
    // A drop-down list keeps its value as its name, tied to its caption.
    EXPECT_EQ(read(drives)->text(QAccessible::Name), QStringLiteral("/ [disk]"));
    EXPECT_EQ(tiedBy(drives, QAccessible::Label), std::vector<QObject*>{m_line});
    // One caption may stand for several controls. They come back in the order in which they were
    // tied.
    EXPECT_EQ(tiedBy(m_line, QAccessible::Labelled), (std::vector<QObject*>{list, drives}));
    EXPECT_EQ(read(ok)->text(QAccessible::Name), QStringLiteral("OK"));
    EXPECT_EQ(read(ok)->text(QAccessible::Description), QStringLiteral("Finally click OK"));
    // No access key came with the tie.
    EXPECT_EQ(m_caption->text(), QStringLiteral("From:"));
    EXPECT_EQ(m_caption->textFormat(), Qt::PlainText);
}

TEST_F(Captions, TheBarIsNamedByItsLineAndDescribedByTheWindowsFigures) {
    nameBy(m_bar, m_line);
    // Given a window instead of a label, describeBy takes the window's title, and a later title
    // shows through without a second call.
    describeBy(m_bar, &m_form);
    QAccessibleInterface* bar = read(m_bar);
    EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Downloading..."));
    EXPECT_EQ(bar->text(QAccessible::Description), QStringLiteral("[5%] 10kB of 200kB"));
    m_form.setWindowTitle(QStringLiteral("[6%] 12kB of 200kB"));
    EXPECT_EQ(bar->text(QAccessible::Description), QStringLiteral("[6%] 12kB of 200kB"));

    // Read while the total is unknown: busy.
    m_bar->SetMax(0);
    EXPECT_TRUE(bar->state().busy);
    m_bar->SetMax(1000);
    EXPECT_FALSE(bar->state().busy);
    ASSERT_NE(bar->valueInterface(), nullptr);
    EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 1000);
    EXPECT_EQ(bar->valueInterface()->minimumValue().toInt(), 0);
}

TEST_F(Captions, TheBarsValueIsToldAtAPaceAndAtOnceWhenFull) {
    m_form.show();
    QAccessibleValueInterface* value = read(m_bar)->valueInterface();
    m_bar->SetMax(1000);
    // Made after SetMax and before the first position, so that Qt is already telling changes when
    // the bar moves.
    EventRecorder events;
    m_bar->SetPosition(10);
    EXPECT_EQ(value->currentValue().toInt(), 10) << "the first change at once";
    m_bar->SetPosition(20);
    m_bar->SetPosition(30);
    // The value tools read lags behind the bar's own position: 10 is told, 20 and 30 wait, and the
    // next value read is 30. 20 is never told.
    EXPECT_EQ(value->currentValue().toInt(), 10) << "not again within a second";
    // The last one comes all the same, with a change event of its own.
    const int before = EventRecorder::count(QAccessible::ValueChanged, m_bar);
    // `before` is taken while 30 is still waiting, so the one event more that is counted below is
    // the late one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return value->currentValue().toInt() == 30; }, 5000));
    EXPECT_EQ(EventRecorder::count(QAccessible::ValueChanged, m_bar), before + 1);
    m_bar->SetPosition(40);
    // 1000 is the maximum set above. A full bar does not wait for the interval that the late 30
    // has just begun.
    m_bar->SetPosition(1000);
    EXPECT_EQ(value->currentValue().toInt(), 1000) << "full at once";
}

TEST_F(Captions, ALinkIsReadWithItsAddressAndPressedAsAClick) {
    int opened = 0;
    makeLink(m_caption, QStringLiteral("http://maker.test/"), [&] { ++opened; });
    QAccessibleInterface* link = read(m_caption);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), QStringLiteral("From:"));
    EXPECT_EQ(link->text(QAccessible::Description), QStringLiteral("http://maker.test/"));
    EXPECT_TRUE(link->state().linked);
    QAccessibleActionInterface* actions = link->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // doAction returns before the callback has run; the callback comes from the event loop, which
    // qWaitFor keeps turning below.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opened, 0) << "later, as a click comes, not inside the tool's call";
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened == 1; }, 5000));
}

// The windows' own reading order.
class Windows : public RegisteredWindowsTest {};

// Lists what the window's interface offers, not its QObject children, so a control left out of
// reading is missing here. The order is the reading order.
std::vector<QObject*> childrenRead(QWidget* form) {
    std::vector<QObject*> children;
    QAccessibleInterface* window = read(form);
    for (int i = 0; i < window->childCount(); ++i)
        children.push_back(window->child(i)->object());
    return children;
}

TEST_F(Windows, TheMainWindowIsAFrameTheOthersDialogs) {
    EXPECT_EQ(read(m_first.get())->role(), QAccessible::Window);
    EXPECT_EQ(read(m_second.get())->role(), QAccessible::Dialog);
}

TEST_F(Windows, PicturesWithoutWordsAreDecoration) {
    TForm* form = m_first.get();
    form->setFixedSize(300, 100);
    auto* animation = new TAnimate(form);
    auto* banner = new TImage(form);
    placeControl(banner, 0, 0, 300, 40);
    auto* label = new TLabel(form, QStringLiteral("Downloading..."));
    label->AutoSizeAt(8, 70);
    // The banner covers 300 by 40 pixels inside the window, so it is missing for want of words and
    // not because it is out of view.
    EXPECT_EQ(childrenRead(form), std::vector<QObject*>{label});

    // Words alone bring the banner in, before the label as it was created before it. The animation
    // was given none and stays out.
    setPictureWords(banner, QStringLiteral("the internet -> your computer"));
    EXPECT_EQ(childrenRead(form), (std::vector<QObject*>{banner, label}));
    EXPECT_EQ(read(banner)->role(), QAccessible::Graphic);
    EXPECT_EQ(read(banner)->text(QAccessible::Name),
              QStringLiteral("the internet -> your computer"));
    // Looking up an index must agree with the list of children: what is left out has no index
    // either.
    EXPECT_EQ(read(form)->indexOfChild(read(animation)), -1);
}

TEST_F(Windows, WhatLiesBelowTheClientAreaIsReadOnceTheWindowGrowsToShowIt) {
    TForm* form = m_second.get();
    form->SetClientSize(200, 100);
    auto* button = new TButton(form, QStringLiteral("Cancel"));
    placeControl(button, 8, 60, 60, 25);
    // The finished panel's top edge on the last pixel row.
    auto* panel = new TGroupBox(form, QStringLiteral("Download has finished"));
    placeControl(panel, 8, 99, 180, 50);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // The panel covers rows 99 to 148 and the client area ends at row 99, so one row of it does
    // overlap. That is not enough for it to be read.
    EXPECT_EQ(childrenRead(form), std::vector<QObject*>{button});

    EventRecorder events;
    // With 160 rows the whole panel fits. Tools have to be told of it as a new object, once
    // created and once shown, which the counts below check.
    form->SetClientSize(200, 160);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return childrenRead(form) == std::vector<QObject*>{button, panel};
        },
        5000));
    EXPECT_EQ(EventRecorder::count(QAccessible::ObjectCreated, panel), 1);
    EXPECT_EQ(EventRecorder::count(QAccessible::ObjectShow, panel), 1);
    EXPECT_EQ(read(form)->indexOfChild(read(panel)), 1);
}

TEST_F(Windows, AnAnnouncementIsANotificationShownOnceEachTime) {
    TForm* form = m_second.get();
    form->SetClientSize(200, 100);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    const QRect before = form->geometry();
    EventRecorder events;
    announce(form, QStringLiteral("Download has finished"));
    const std::vector<QObject*> read_ = childrenRead(form);
    // The form has no controls of its own, so the single child must be the announcer; without this
    // stop, front() could be called on an empty vector.
    ASSERT_EQ(read_.size(), 1u);
    QObject* announcer = read_.front();
    EXPECT_EQ(read(announcer)->role(), QAccessible::Notification);
    EXPECT_EQ(read(announcer)->text(QAccessible::Name), QStringLiteral("Download has finished"));
    EXPECT_EQ(EventRecorder::count(QAccessible::ObjectShow, announcer), 1);
    // Nothing shown, nothing moved, no focus taken.
    EXPECT_TRUE(static_cast<QWidget*>(announcer)->geometry().isEmpty());
    EXPECT_EQ(form->geometry(), before);
    EXPECT_EQ(static_cast<QWidget*>(announcer)->focusPolicy(), Qt::NoFocus);

    // The second announcement reuses the same object with a new name. It is the further ObjectShow
    // event that tells tools to read it again, so the count rises by one with each call.
    announce(form, QStringLiteral("Connection lost"));
    EXPECT_EQ(childrenRead(form), std::vector<QObject*>{announcer}) << "one place per window";
    EXPECT_EQ(read(announcer)->text(QAccessible::Name), QStringLiteral("Connection lost"));
    EXPECT_EQ(EventRecorder::count(QAccessible::ObjectShow, announcer), 2);

    // Told also while the window is off the screen (hidden in the tray).
    form->Hide();
    announce(form, QStringLiteral("Download has finished"));
    EXPECT_EQ(EventRecorder::count(QAccessible::ObjectShow, announcer), 3);
}

TEST(TrayHint, TheIconsHintIsTheWindowsCaptionAtAPace) {
    TForm form;
    form.setWindowTitle(QStringLiteral("Initializing download... Please wait..."));
    TTextTrayIcon icon;
    hintBy(&icon, &form);
    EXPECT_EQ(icon.Hint(), QStringLiteral("Initializing download... Please wait..."));
    form.setWindowTitle(QStringLiteral("[1%] 1kB of 100kB"));
    // The hint taken over by hintBy does not start an interval: the first change of the caption
    // still shows at once.
    EXPECT_EQ(icon.Hint(), QStringLiteral("[1%] 1kB of 100kB"));
    form.setWindowTitle(QStringLiteral("[2%] 2kB of 100kB"));
    form.setWindowTitle(QStringLiteral("[3%] 3kB of 100kB"));
    EXPECT_EQ(icon.Hint(), QStringLiteral("[1%] 1kB of 100kB")) << "not again within a second";
    // 2% is skipped: when the interval ends, the hint takes the caption as it is then, 3%.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return icon.Hint() == QStringLiteral("[3%] 3kB of 100kB"); }, 5000));
}

} // namespace
