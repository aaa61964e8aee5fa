// The accessible interfaces of the program's own controls: what Qt tells
// assistive tools about a window, a label, the progress bar and a picture,
// from what the windows said (accessibleties.h).

#include "platform/accessibility.h"
#include "platform/accessibleties.h"
#include "platform/animate.h"
#include "platform/announcer.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/image.h"
#include "platform/pacer.h"
#include "platform/progressbar.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QStyle>

#include <algorithm>

namespace {

QAccessibleInterface* interfaceOf(QObject* object) {
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

// Whether `child` is read as part of its window: shown, not decoration, and
// in view (a panel below the client area is not, until the window grows).
bool inReadingOrder(const QWidget* child) {
    if (child->isWindow() || child->isHidden())
        return false;
    if (qobject_cast<const TImage*>(child) || qobject_cast<const TAnimate*>(child)) {
        const AccessibleTies* ties = findTies(child);
        if (!ties || ties->words.isEmpty())
            return false;
    }
    // A control with no size (the announcer) has no place to be out of view.
    const QRect box = child->geometry();
    const QWidget* parent = child->parentWidget();
    return box.isEmpty() || !parent || parent->rect().contains(box.center());
}

// A label: read by its text, or, when a caption names it (the address after
// "From:"), by the caption, with its own text as its text and description.
// A link is read as one, with its address, and can be pressed.
class LabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit LabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QAccessible::Role role() const override {
        return isLink() ? QAccessible::Link : QAccessible::StaticText;
    }

    QString text(QAccessible::Text kind) const override {
        const AccessibleTies* ties = findTies(object());
        switch (kind) {
        case QAccessible::Name:
            if (!label()->accessibleName().isEmpty())
                return label()->accessibleName();
            return ties && ties->caption ? ties->caption->text() : label()->text();
        case QAccessible::Description:
            if (!label()->accessibleDescription().isEmpty())
                return label()->accessibleDescription();
            if (!ties)
                return {};
            if (!ties->link.isEmpty())
                return ties->link;
            if (ties->describedBy)
                return shownText(ties->describedBy);
            return ties->caption ? label()->text() : QString();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.linked = isLink();
        return state;
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        QList<QPair<QAccessibleInterface*, QAccessible::Relation>> found;
        const AccessibleTies* ties = findTies(object());
        if (!ties)
            return found;
        if ((match & QAccessible::Label) && ties->caption) {
            if (QAccessibleInterface* caption = interfaceOf(ties->caption))
                found.append({caption, QAccessible::Label});
        }
        if (match & QAccessible::Labelled) {
            for (const QPointer<QWidget>& control : ties->named) {
                if (QAccessibleInterface* named = interfaceOf(control))
                    found.append({named, QAccessible::Labelled});
            }
        }
        return found;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (isLink())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override {
        const AccessibleTies* ties = findTies(object());
        if (action == pressAction() && ties && ties->open) {
            // Later, from the message loop, as a click would come: the tool
            // that asked is not kept waiting for the handler.
            const std::function<void()> open = ties->open;
            QMetaObject::invokeMethod(
                label(), [open] { Application->Dispatch(open); }, Qt::QueuedConnection);
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    // The text, read-only, on one line.
    QString text(int start, int end) const override {
        return label()->text().mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(label()->text().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    int selectionCount() const override { return 0; }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = std::clamp(offset, 0, characterCount());
        *end = *start;
        return {};
    }
    QRect characterRect(int offset) const override {
        const QString text = label()->text();
        if (offset < 0 || offset >= text.size())
            return {};
        const QFontMetrics metrics(label()->font());
        const QRect line = lineRect();
        const QRect box(line.left() + metrics.horizontalAdvance(text.left(offset)), line.top(),
                        metrics.horizontalAdvance(text.at(offset)), line.height());
        return QRect(label()->mapToGlobal(box.topLeft()), box.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = label()->mapFromGlobal(point);
        const QString text = label()->text();
        const QRect line = lineRect();
        if (!line.contains(local))
            return -1;
        const QFontMetrics metrics(label()->font());
        for (int offset = 0; offset < text.size(); ++offset) {
            if (local.x() < line.left() + metrics.horizontalAdvance(text.left(offset + 1)))
                return offset;
        }
        return -1;
    }

  private:
    QLabel* label() const { return static_cast<QLabel*>(widget()); }
    bool isLink() const {
        const AccessibleTies* ties = findTies(object());
        return ties && !ties->link.isEmpty();
    }
    // Where the one line of text is drawn within the label.
    QRect lineRect() const {
        const QFontMetrics metrics(label()->font());
        const QSize size(metrics.horizontalAdvance(label()->text()), metrics.height());
        return QStyle::alignedRect(label()->layoutDirection(), label()->alignment(), size,
                                   label()->contentsRect());
    }
};

// The progress bar: named by its caption, described by its figures, its
// value told at a pace a person can follow. Its value as assistive tools
// read it moves at once to the ends (empty, full) and otherwise at most once
// per kTellingMilliseconds, always ending on the bar's last value; Qt's own
// signal of every change then reads the value last told.
class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit ProgressBarAccessible(QProgressBar* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar), m_told(bar->value()),
          m_pacer(kTellingMilliseconds, [this](bool late) { tell(late); }) {
        QObject::connect(bar, &QProgressBar::valueChanged, &m_pacer, [this](int value) {
            m_pacer.Changed(value == this->bar()->minimum() || value == this->bar()->maximum());
        });
    }

    QString text(QAccessible::Text kind) const override {
        const AccessibleTies* ties = findTies(object());
        if (kind == QAccessible::Name && bar()->accessibleName().isEmpty() && ties && ties->caption)
            return ties->caption->text();
        if (kind == QAccessible::Description && bar()->accessibleDescription().isEmpty() && ties &&
            ties->describedBy)
            return shownText(ties->describedBy);
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        // No total: the bar shows that work goes on, not how much is done.
        state.busy = bar()->minimum() == bar()->maximum();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override {
        return std::clamp(m_told, bar()->minimum(), bar()->maximum());
    }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }

  private:
    QProgressBar* bar() const { return static_cast<QProgressBar*>(widget()); }

    void tell(bool late) {
        m_told = bar()->value();
        // A change told on time rides on Qt's own signal of it.
        if (late) {
            QAccessibleValueChangeEvent changed(bar(), m_told);
            QAccessible::updateAccessibility(&changed);
        }
    }

    int m_told;
    Pacer m_pacer;
};

// A picture: read by the words it shows, or, without words, left out of
// the reading order as decoration (its window skips it).
class PictureAccessible : public QAccessibleWidget {
  public:
    PictureAccessible(QWidget* picture, QAccessible::Role role)
        : QAccessibleWidget(picture, role) {}

    QString text(QAccessible::Text kind) const override {
        const AccessibleTies* ties = findTies(object());
        if (kind == QAccessible::Name && ties)
            return ties->words;
        return QAccessibleWidget::text(kind);
    }
};

// Tells assistive tools when a window's growth brings controls into view,
// or its shrinking takes them out, as if they had come or gone.
class ViewWatcher : public QObject {
  public:
    explicit ViewWatcher(QWidget* window) : QObject(window), m_read(readChildren(window)) {
        setObjectName(QStringLiteral("AccessibleViewWatcher"));
        window->installEventFilter(this);
    }

    static QList<QWidget*> readChildren(const QWidget* window) {
        QList<QWidget*> read;
        for (QObject* child : window->children()) {
            auto* control = qobject_cast<QWidget*>(child);
            if (control && inReadingOrder(control))
                read.append(control);
        }
        return read;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Resize)
            return false;
        const QList<QWidget*> read = readChildren(static_cast<QWidget*>(watched));
        for (QWidget* control : read) {
            if (!m_read.contains(control)) {
                QAccessibleEvent came(control, QAccessible::ObjectCreated);
                QAccessible::updateAccessibility(&came);
                QAccessibleEvent shown(control, QAccessible::ObjectShow);
                QAccessible::updateAccessibility(&shown);
            }
        }
        for (QWidget* control : m_read) {
            if (!read.contains(control)) {
                QAccessibleEvent hidden(control, QAccessible::ObjectHide);
                QAccessible::updateAccessibility(&hidden);
            }
        }
        m_read = read;
        return false;
    }

  private:
    QList<QWidget*> m_read;
};

// A window: a frame for the main window, a dialog for the others, whose
// children are read only while they are in the reading order.
class FormAccessible : public QAccessibleWidget {
  public:
    explicit FormAccessible(QWidget* form) : QAccessibleWidget(form, QAccessible::Window) {
        if (!form->findChild<QObject*>(QStringLiteral("AccessibleViewWatcher"),
                                       Qt::FindDirectChildrenOnly))
            new ViewWatcher(form);
    }

    QAccessible::Role role() const override {
        const bool main = Application && Application->MainForm() == widget();
        return main ? QAccessible::Window : QAccessible::Dialog;
    }

    int childCount() const override { return static_cast<int>(children().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> read = children();
        return index >= 0 && index < read.size() ? interfaceOf(read.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child)
            return -1;
        auto* control = qobject_cast<QWidget*>(child->object());
        return control ? static_cast<int>(children().indexOf(control)) : -1;
    }

  private:
    QList<QWidget*> children() const { return ViewWatcher::readChildren(widget()); }
};

// Read as a notification: assistive tools speak one as it is shown.
class AnnouncerAccessible : public QAccessibleWidget {
  public:
    explicit AnnouncerAccessible(QWidget* announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification) {}
};

bool is(const QString& className, const QMetaObject& meta) {
    return className == QLatin1String(meta.className());
}

} // namespace

bool makesOwnInterface(const QWidget* control) {
    return qobject_cast<const TLabel*>(control) || qobject_cast<const TProgressBar*>(control) ||
           qobject_cast<const TImage*>(control) || qobject_cast<const TAnimate*>(control) ||
           qobject_cast<const TForm*>(control) || qobject_cast<const TAnnouncer*>(control);
}

QAccessibleInterface* makeAccessibleInterface(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (is(className, TLabel::staticMetaObject))
        return new LabelAccessible(static_cast<QLabel*>(widget));
    if (is(className, TProgressBar::staticMetaObject))
        return new ProgressBarAccessible(static_cast<QProgressBar*>(widget));
    if (is(className, TImage::staticMetaObject))
        return new PictureAccessible(widget, QAccessible::Graphic);
    if (is(className, TAnimate::staticMetaObject))
        return new PictureAccessible(widget, QAccessible::Animation);
    if (is(className, TForm::staticMetaObject))
        return new FormAccessible(widget);
    if (is(className, TAnnouncer::staticMetaObject))
        return new AnnouncerAccessible(widget);
    return nullptr;
}
