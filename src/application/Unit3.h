#pragma once

#include "platform/form.h"

// The about window: the banner and the link line to the maker's web site.
class TForm3 : public TForm {
    Q_OBJECT

  public:
    TForm3();
    ~TForm3() override;

    void FormClick();
    void Label1Click();
};

extern TForm3* Form3;
