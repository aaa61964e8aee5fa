// The progress window as it is first shown: every control at its place, with
// its caption, state and tab order.

#include "support/painted_text.h"
#include "support/program_windows.h"

#include <QWidget>

namespace {

// Checks the live Form2 of the shared fixture against fixed pixel numbers, so a moved control, a
// changed caption or a different font shows up as a failed row. Geometry is compared exactly where
// the design fixes a size; labels that size themselves are judged by the pixels they paint. Two
// tests change the form to make their point, with a long text in one and an enabled panel in the
// other, and both put back the first-shown state before they end.
class ProgressWindowLayout : public ProgressWindowTest {};

TEST_F(ProgressWindowLayout, FrameAndClientArea) {
    EXPECT_EQ(Form2->Caption(), "Initializing download... Please wait...");
    EXPECT_EQ(Form2->size(), QSize(386, 193));
    // Equal minimum and maximum sizes leave a window no size to be dragged to.
    EXPECT_EQ(Form2->minimumSize(), Form2->maximumSize()) << "the frame is not resizable";
    const Qt::WindowFlags flags = Form2->windowFlags();
    EXPECT_TRUE(flags & Qt::Dialog);
    // With this hint Qt adds no title bar parts of its own, so the title is asked for by name and
    // the buttons below stay away.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    for (Qt::WindowType button : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                                  Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint})
        EXPECT_FALSE(flags & button) << "title bar button " << button;
    // A font set in points reports -1 here, so this also holds the size to pixels, which the fixed
    // boxes depend on.
    EXPECT_EQ(Form2->font().pixelSize(), 11);
}

TEST_F(ProgressWindowLayout, ControlsAtTheirPlaces) {
    struct Place {
        QWidget* control;
        QRect geometry;
        QString caption;
    };
    // A control of no listed kind gives a null string, which compares equal to the "" in its row.
    const auto text = [](QWidget* w) -> QString {
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            return button->text();
        if (auto* box = qobject_cast<QGroupBox*>(w))
            return box->title();
        return {};
    };
    const Place places[] = {
        {Form2->Label4, {48, 120, 329, 13}, ""},
        {Form2->Label5, {48, 136, 329, 13}, ""},
        {Form2->ProgressBar1, {8, 91, 369, 18}, ""},
        {Form2->Button1, {312, 160, 67, 25}, "Cancel"},
        {Form2->Animate1, {57, 8, 272, 60}, ""},
        {Form2->GroupBox1, {8, 192, 369, 49}, "Download has finished"},
        {Form2->Button2, {224, 16, 89, 25}, "Open file"},
        {Form2->Button3, {128, 16, 89, 25}, "Open directory"},
        {Form2->Button4, {8, 16, 113, 25}, "Download another file"},
        {Form2->Button5, {320, 16, 41, 25}, "Close"},
        {Form2->Button6, {8, 160, 67, 25}, "Minimize"},
    };
    for (const Place& place : places) {
        EXPECT_EQ(place.control->geometry(), place.geometry)
            << place.control->objectName().toStdString();
        EXPECT_EQ(text(place.control), place.caption) << place.control->objectName().toStdString();
    }
    // Geometry is relative to the parent, so the rows above mean the right spot only inside the
    // panel: Button2 at 224,16 lies at 232,208 in the window, below its 193 rows.
    for (QPushButton* panelButton :
         {Form2->Button2, Form2->Button3, Form2->Button4, Form2->Button5})
        EXPECT_EQ(panelButton->parentWidget(), Form2->GroupBox1);
    // The design's boxes are the labels' sizes in its font; "Quarrow" has
    // none and may reach the bar's right edge. The drawn text must fit.
    const struct {
        TLabel* label;
        QRect box;
        QString caption;
    } autoSized[] = {{Form2->Label1, {8, 120, 28, 13}, "From:"},
                     {Form2->Label2, {8, 136, 16, 13}, "To:"},
                     {Form2->Label3, {8, 72, 73, 13}, "Downloading..."},
                     {Form2->Label6, {314, 72, 63, 13}, "Quarrow"}};
    for (const auto& label : autoSized) {
        SCOPED_TRACE(label.caption.toStdString());
        // Only the corner is compared, since the label's own width follows the font; the painted
        // text is held to the box instead.
        EXPECT_EQ(label.label->pos(), label.box.topLeft());
        EXPECT_EQ(label.label->text(), label.caption);
        const QRect painted = PaintedTextRect(Form2, label.label);
        // An empty rectangle intersects nothing, so the neighbour check below would pass for a
        // label that drew no text.
        ASSERT_FALSE(painted.isEmpty());
        EXPECT_TRUE(label.box.contains(painted))
            << "drawn at " << painted.x() << "," << painted.y() << " " << painted.width() << "x"
            << painted.height();
        // Direct children only: their geometry shares the form's coordinates with the painted
        // rectangle, while the panel's buttons count from the panel.
        for (QWidget* neighbour : Form2->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (neighbour != label.label && neighbour->isVisible()) {
                EXPECT_FALSE(neighbour->geometry().intersects(painted))
                    << neighbour->objectName().toStdString();
            }
        }
    }
}

TEST_F(ProgressWindowLayout, StateAsFirstShown) {
    EXPECT_FALSE(Form2->Label6->isEnabled());
    EXPECT_FALSE(Form2->GroupBox1->isEnabled());
    EXPECT_TRUE(Form2->Button1->isEnabled());
    EXPECT_TRUE(Form2->Button6->isEnabled());
    // The panel's top edge lies on the last pixel row: out of view.
    EXPECT_EQ(Form2->GroupBox1->y(), Form2->height() - 1);
    // 100 is the range before a transfer; IdHTTP1WorkBegin replaces it with the body's length.
    EXPECT_EQ(Form2->ProgressBar1->Max(), 100);
    EXPECT_EQ(Form2->ProgressBar1->Position(), 0);
    EXPECT_FALSE(Form2->ProgressBar1->isTextVisible());
    EXPECT_TRUE(Form2->Animate1->Active());
    EXPECT_FALSE(Form2->TextTrayIcon1->IconVisible());
    EXPECT_EQ(Form2->TextTrayIcon1->Text(), "99%");
    EXPECT_TRUE(Form2->TextTrayIcon1->MinimizeToTray());
    for (TButton* button : {Form2->Button1, Form2->Button2, Form2->Button3, Form2->Button4,
                            Form2->Button5, Form2->Button6}) {
        // An auto-default button in a dialog is clicked by Enter when it has the focus.
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
    }
}

TEST_F(ProgressWindowLayout, LinesAreOneLineCutAtTheRightEdge) {
    // 421 characters for 329 pixels, so the text cannot fit in any readable font.
    const QString longAddress = "http://127.0.0.1/" + QString(400, 'a') + ".zip";
    for (TLabel* line : {Form2->Label4, Form2->Label5}) {
        line->setText(longAddress);
        // Lets a resize or relayout caused by the new text happen before the size is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(line->size(), QSize(329, 13));
        EXPECT_FALSE(line->wordWrap());
        EXPECT_EQ(line->text(), longAddress) << "no ellipsis";
        line->setText(QString());
    }
}

TEST_F(ProgressWindowLayout, TabOrderRunsThroughThePanelInItsOwnOrder) {
    Form2->GroupBox1->setEnabled(true);
    std::vector<QString> order;
    QWidget* widget = Form2->Button1;
    do {
        // A bit test, so strong focus, which includes Tab, counts too; labels and other controls
        // in the chain are passed over.
        if (widget->focusPolicy() & Qt::TabFocus)
            order.push_back(widget->objectName());
        // The chain is a ring through the whole window, so the walk ends back at Button1; the
        // limit of 20 stops a ring that keeps giving tab stops without returning there.
        widget = widget->nextInFocusChain();
    } while (widget != Form2->Button1 && order.size() < 20);
    Form2->GroupBox1->setEnabled(false);
    // The panel runs by number, not from left to right, where Button4 stands first at x 8, and it
    // comes before Button6.
    EXPECT_EQ(order, (std::vector<QString>{"Button1", "Button2", "Button3", "Button4", "Button5",
                                           "Button6"}));
    EXPECT_EQ(Form2->ProgressBar1->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Form2->Animate1->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Form2->focusWidget(), Form2->Button1);
}

} // namespace
