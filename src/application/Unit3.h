#pragma once

#include "platform/controls.h"
#include "platform/form.h"
#include "platform/image.h"

class QEvent;
class QMouseEvent;

// The about window: the banner and the link line to the maker's web site.
// A click anywhere in it hides it, except on the link line, which opens the
// site. Nothing in it takes the keyboard focus, so no key does anything.
class TForm3 : public TForm {
    Q_OBJECT

  public:
    TForm3();
    ~TForm3() override;

    TImage* Image1;
    TLabel* Label1;

    void FormClick();
    void Label1Click();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    ClickTracker m_surfaceClick;
    ClickTracker m_labelClick;
};

extern TForm3* Form3;
