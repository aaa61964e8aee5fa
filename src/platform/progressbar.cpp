#include "platform/progressbar.h"

#include <QStyle>
#include <QStyleFactory>

#include <algorithm>

namespace {

// Fusion draws the bar's chunk as one continuous piece in every desktop;
// some native styles draw blocks.
QStyle* smoothStyle() {
    static QStyle* const style = QStyleFactory::create(QStringLiteral("Fusion"));
    return style;
}

} // namespace

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
    if (QStyle* style = smoothStyle())
        setStyle(style);
    setFocusPolicy(Qt::NoFocus);
    setTextVisible(false);
    setRange(0, 100);
    setValue(0);
}

void TProgressBar::SetMax(int32_t maximum) {
    const int32_t position = Position();
    // Qt resets a value that falls outside a new range to "no value";
    // the bar keeps its position instead, within the new maximum.
    setRange(0, std::max(maximum, 0));
    SetPosition(position);
}

void TProgressBar::SetPosition(int32_t position) {
    // With the range 0 to 0 Qt would take any value; the bar holds 0.
    setValue(std::clamp(position, 0, maximum()));
}
