#include "application/Unit3.h"

// placeholder until the about window lands
TForm3* Form3 = nullptr;

TForm3::TForm3() {
    SetCaption(QStringLiteral("Quarrow beta release"));
    SetClientSize(298, 135);
}

TForm3::~TForm3() = default;

void TForm3::FormClick() {
    Close();
}
void TForm3::Label1Click() {}
