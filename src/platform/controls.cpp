#include "platform/controls.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QFocusEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <memory>

namespace {
// Liberation Sans at 11 pixels is some 4% wider than Tahoma at 8 points, and
// the windows' labels were designed to Tahoma's widths (the address window's
// last line would run under OK). Narrowed this much, every label's text
// fits its designed box.
constexpr int kStandInStretch = 95;
} // namespace

QFont designFont(bool bold) {
    QFont font(QStringLiteral("Tahoma"));
    // Liberation Sans comes closest to Tahoma's widths among the free fonts;
    // fontconfig's own pick for Tahoma is a much wider face.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(11);
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    // Tahoma itself, where it is installed, keeps its own widths.
    if (QFontInfo(font).family() != QStringLiteral("Tahoma"))
        font.setStretch(kStandInStretch);

    return font;
}

void placeControl(QWidget* control, int left, int top, int width, int height) {
    control->setGeometry(left, top, width, height);
}

TLabel::TLabel(QWidget* parent, const QString& caption) : QLabel(caption, parent) {
    setFocusPolicy(Qt::NoFocus);
    // Captions are plain text: an address full of "<" is never markup.
    setTextFormat(Qt::PlainText);
}

void TLabel::AutoSizeAt(int left, int top) {
    adjustSize();
    move(left, top);
}

bool TLabel::SetText(const QString& text) {
    if (text == this->text())
        return false;
    setText(text);
    return true;
}

bool TLabel::SetPath(const QByteArray& path) {
    m_path = path;
    return SetText(QFile::decodeName(path));
}

QByteArray TLabel::Path() const {
    // Set with setText since: the text is all there is.
    if (text() != QFile::decodeName(m_path))
        return QFile::encodeName(text());
    return m_path;
}

TButton::TButton(QWidget* parent, const QString& caption) : QPushButton(caption, parent) {
    setAutoDefault(false);
}

QString firstLine(const QString& text) {
    const auto end =
        std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c == u'\r' || c == u'\n'; });
    return text.left(end - text.cbegin());
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

bool TEdit::PasteText(QClipboard::Mode mode) {
    const QString text = QGuiApplication::clipboard()->text(mode);
    if (text.isEmpty())
        return false;
    insert(firstLine(text));
    return true;
}

void TEdit::focusInEvent(QFocusEvent* event) {
    const bool hadSelection = hasSelectedText();
    const int caret = cursorPosition();
    QLineEdit::focusInEvent(event);
    // Qt's box selects by itself when the keyboard brings the focus.
    if (!AutoSelect && !hadSelection && hasSelectedText())
        setCursorPosition(caret);
    const bool first = !m_focusedBefore;
    m_focusedBefore = true;
    // A mouse press places the caret after this runs, and the click
    // handler selects at the release: a press never selects here.
    const Qt::FocusReason reason = event->reason();
    const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    if (AutoSelect && reason != Qt::MouseFocusReason && (byKeyboard || first))
        selectAll();
}

void TEdit::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Paste && !isReadOnly()) {
        PasteText();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TEdit::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    // The menu's Paste takes the box's own paste rule. Qt names its items
    // only by their texts, which carry the shortcut after a tab.
    const QString paste = QLineEdit::tr("&Paste");
    for (QAction* action : menu->actions()) {
        if (action->text().section(u'\t', 0, 0) == paste) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [this] { PasteText(); });
        }
    }
    menu->exec(event->globalPos());
}

void TEdit::mousePressEvent(QMouseEvent* event) {
    m_click.Completes(*event, rect());
    QLineEdit::mousePressEvent(event);
}

void TEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the selection where the desktop has one.
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection() &&
        !isReadOnly()) {
        deselect();
        PasteText(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
    if (m_click.Completes(*event, rect()))
        emit clicked();
}

TGroupBox::TGroupBox(QWidget* parent, const QString& caption) : QGroupBox(caption, parent) {}
