#include "downloading/downloading.h"

// placeholder until the progress window lands
TForm2* Form2 = nullptr;

TForm2::TForm2() {
    SetCaption(QStringLiteral("Initializing download... Please wait..."));
    SetClientSize(386, 193);
    Label1 = new TLabel(this, QStringLiteral("From:"));
    Label2 = new TLabel(this, QStringLiteral("To:"));
    Label4 = new TLabel(this, QString());
    Label5 = new TLabel(this, QString());
    Button1 = new TButton(this, QStringLiteral("Cancel"));
    IdHTTP1 = std::make_unique<TIdHTTP>();
    IdAntiFreeze1 = std::make_unique<TIdAntiFreeze>();
    GroupBox1 = new TGroupBox(this, QStringLiteral("Download has finished"));
    Button2 = new TButton(GroupBox1, QStringLiteral("Open file"));
    Button3 = new TButton(GroupBox1, QStringLiteral("Open directory"));
    Button4 = new TButton(GroupBox1, QStringLiteral("Download another file"));
    Button5 = new TButton(GroupBox1, QStringLiteral("Close"));
    TextTrayIcon1 = new TTextTrayIcon(this);
    Button6 = new TButton(this, QStringLiteral("Minimize"));
    Label3 = new TLabel(this, QStringLiteral("Downloading..."));
    Label6 = new TLabel(this, QStringLiteral("Quarrow"));
}

TForm2::~TForm2() = default;
