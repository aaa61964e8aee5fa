#include "application/Main.h"

#include "application/Unit3.h"
#include "downloading/downloading.h"
#include "platform/application.h"

// placeholder layout until the address window lands
TForm1* Form1 = nullptr;

TForm1::TForm1() {
    SetCaption(QStringLiteral("Quarrow beta by Tillane"));
    SetClientSize(466, 329);
    Label1 = new TLabel(this, QStringLiteral("Write the address of the file you want to download"));
    Edit1 = new TEdit(this);
    Label2 =
        new TLabel(this, QStringLiteral("Then select the path where you want the file locally"));
    Label3 = new TLabel(this, QStringLiteral("Finally click OK, and the download will begin"));
    Button1 = new TButton(this, QStringLiteral("OK"));
    DirectoryListBox1 = new TDirectoryListBox(this);
    Button2 = new TButton(this, QStringLiteral("About"));
    DriveComboBox1 = new TDriveComboBox(this);
    Button3 = new TButton(this, QStringLiteral("Close"));
    BindHandler(Button3, &TButton::clicked, [this] { Button3Click(); });
}

TForm1::~TForm1() = default;

void TForm1::DriveComboBox1Change() {}
void TForm1::Button1Click() {}
void TForm1::Button2Click() {
    Form3->Show();
}
void TForm1::Edit1Click() {}
void TForm1::FormShow() {}
void TForm1::Button3Click() {
    Application->Terminate();
}
