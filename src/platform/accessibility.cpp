#include "platform/accessibility.h"

#include "platform/accessibleties.h"
#include "platform/pacer.h"
#include "platform/trayicon.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QHash>

namespace {

QHash<const QObject*, AccessibleTies>& registry() {
    static QHash<const QObject*, AccessibleTies> ties;
    return ties;
}

// Whether Qt's own interface reads this control, rather than one of ours
// that reads the ties whenever it is asked.
bool readByQt(const QWidget* control) {
    return !makesOwnInterface(control);
}

} // namespace

AccessibleTies& tiesOf(const QObject* object) {
    auto& ties = registry();
    if (!ties.contains(object))
        QObject::connect(object, &QObject::destroyed, [object] { registry().remove(object); });
    return ties[object];
}

const AccessibleTies* findTies(const QObject* object) {
    const auto& ties = registry();
    const auto found = ties.constFind(object);
    return found == ties.cend() ? nullptr : &*found;
}

QString shownText(const QWidget* source) {
    if (!source)
        return {};
    if (const auto* label = qobject_cast<const QLabel*>(source))
        return label->text();
    return source->isWindow() ? source->windowTitle() : QString();
}

void installAccessibility() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&makeAccessibleInterface);
}

void nameBy(QWidget* control, QLabel* caption) {
    tiesOf(control).caption = caption;
    tiesOf(caption).named.append(control);
    if (!readByQt(control))
        return;
    control->setAccessibleName(caption->text());
    // Qt's own controls learn the tie from the label's buddy: the relation
    // both ways, and the label of a drop-down list, whose name is its value.
    // Qt's item views take nothing from a buddy. A caption with "&" would
    // become an access key; the design has none.
    if (!qobject_cast<QAbstractItemView*>(control) && !caption->text().contains(u'&'))
        caption->setBuddy(control);
}

void describeBy(QWidget* control, QWidget* source) {
    tiesOf(control).describedBy = source;
    if (readByQt(control))
        control->setAccessibleDescription(shownText(source));
}

void setPictureWords(QWidget* picture, const QString& words) {
    tiesOf(picture).words = words;
}

void makeLink(QLabel* label, const QString& address, std::function<void()> open) {
    AccessibleTies& ties = tiesOf(label);
    ties.link = address;
    ties.open = std::move(open);
}

void hintBy(TTextTrayIcon* icon, QWidget* window) {
    const QPointer<QWidget> source(window);
    auto* pacer = new Pacer(
        kTellingMilliseconds,
        [icon, source](bool) {
            if (source)
                icon->SetHint(source->windowTitle());
        },
        icon);
    QObject::connect(window, &QWidget::windowTitleChanged, pacer, [pacer] { pacer->Changed(); });
    icon->SetHint(window->windowTitle());
}
