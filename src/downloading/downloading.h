#pragma once

#include "platform/controls.h"
#include "platform/form.h"
#include "platform/trayicon.h"
#include "transfer/idhttp.h"

#include <memory>

// The progress window: the transfer's progress, the save at its end, the
// finished panel, Cancel, Minimize and the tray icon.
class TForm2 : public TForm {
    Q_OBJECT

  public:
    TForm2();
    ~TForm2() override;

    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label4;
    TLabel* Label5;
    TButton* Button1;
    std::unique_ptr<TIdHTTP> IdHTTP1;
    std::unique_ptr<TIdAntiFreeze> IdAntiFreeze1;
    TGroupBox* GroupBox1;
    TButton* Button2;
    TButton* Button3;
    TButton* Button4;
    TButton* Button5;
    TTextTrayIcon* TextTrayIcon1;
    TButton* Button6;
    TLabel* Label3;
    TLabel* Label6;
};

extern TForm2* Form2;
