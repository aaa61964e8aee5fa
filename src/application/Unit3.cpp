#include "application/Unit3.h"

#include "platform/accessibility.h"
#include "platform/application.h"
#include "platform/shell.h"
#include "transfer/maker.h"

#include <QColor>
#include <QFont>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>

TForm3* Form3 = nullptr;

namespace {

// The banner is embedded in the program; Qt's GIF reader decodes it.
const QString kBannerResource = QStringLiteral(":/banner.gif");

// The link line's own font: "Arial", 11 pixels, bold. Where Arial is not
// installed fontconfig gives its metric twin, Liberation Sans.
QFont linkFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    font.setBold(true);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void paintText(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// What the banner's lettering reads, for whoever cannot see it: the words
// are nowhere else in the window.
const QString kBannerWords = QStringLiteral("the internet -> your computer");

// The maker's web site, which the link line opens.
QString makerSiteAddress() {
    return QStringLiteral("http://%1/").arg(QLatin1String(kMakerDomain));
}

} // namespace

TForm3::TForm3() {
    SetCaption(QStringLiteral("Quarrow beta release"));
    SetClientSize(298, 135);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setFont(designFont());
    paintText(this, Qt::red);
    setCursor(Qt::ArrowCursor);

    Image1 = named(new TImage(this), "Image1");
    placeControl(Image1, 0, 0, 300, 100);
    Image1->SetAutoSize(true);
    Image1->SetPicture(QPixmap(kBannerResource));
    bindHandler(Image1, &TImage::clicked, [this] { FormClick(); });
    setPictureWords(Image1, kBannerWords);

    const QString domain = QLatin1String(kMakerDomain);
    Label1 = named(new TLabel(this, domain + QStringLiteral(" | support@") + domain), "Label1");
    Label1->setFont(linkFont());
    paintText(Label1, Qt::red);
    Label1->setCursor(Qt::WhatsThisCursor);
    Label1->AutoSizeAt(80, 112);
    Label1->installEventFilter(this);
    // Read as the link it is; a screen reader follows it as a click does.
    makeLink(Label1, makerSiteAddress(), [this] { Label1Click(); });
}

TForm3::~TForm3() = default;

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
    const bool mouse =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease;
    if (watched != Label1 || !mouse)
        return TForm::eventFilter(watched, event);
    const auto& click = static_cast<const QMouseEvent&>(*event);
    if (m_labelClick.Completes(click, Label1->rect()))
        Application->Dispatch([this] { Label1Click(); });
    // The label keeps its clicks: they never reach the window beneath.
    return true;
}

void TForm3::mousePressEvent(QMouseEvent* event) {
    m_surfaceClick.Completes(*event, rect());
}

void TForm3::mouseReleaseEvent(QMouseEvent* event) {
    if (m_surfaceClick.Completes(*event, rect()))
        Application->Dispatch([this] { FormClick(); });
}

void TForm3::FormClick() {
    Close();
}

void TForm3::Label1Click() {
    // Whether the desktop could open the site is not our concern.
    shellOpen(makerSiteAddress());
}
