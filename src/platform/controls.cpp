#include "platform/controls.h"

#include <QFile>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QTimer>

namespace {
// Liberation Sans at 11 pixels is some 4% wider than Tahoma at 8 points, and
// the windows' labels were designed to Tahoma's widths (the address window's
// last line would run under OK). Narrowed this much, every label's text
// fits its designed box.
constexpr int kStandInStretch = 95;
} // namespace

QFont DesignFont(bool bold) {
    QFont font(QStringLiteral("Tahoma"));
    // Liberation Sans comes closest to Tahoma's widths among the free fonts;
    // fontconfig's own pick for Tahoma is a much wider face.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(11);
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    font.setStretch(kStandInStretch);

    return font;
}

void PlaceControl(QWidget* control, int left, int top, int width, int height) {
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

void TLabel::SetPath(const QByteArray& path) {
    m_path = path;
    setText(QFile::decodeName(path));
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

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

void TEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // A mouse press that brings the focus places the caret after this
    // runs; the click handler selects again at the release.
    if (AutoSelect)
        selectAll();
}

void TEdit::mousePressEvent(QMouseEvent* event) {
    m_click.Completes(*event, rect());
    QLineEdit::mousePressEvent(event);
}

void TEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    if (m_click.Completes(*event, rect()))
        emit clicked();
}

TGroupBox::TGroupBox(QWidget* parent, const QString& caption) : QGroupBox(caption, parent) {}
