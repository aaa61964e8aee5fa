/*
 * Prepares the application before its message loop runs; Form1's handlers reach Form2 and Form3
 * through their globals, so all three are created here.
 */
#include "application/startup.h"

#include "application/Main.h"
#include "application/Unit3.h"
#include "application/appicon.h"
#include "downloading/downloading.h"
#include "platform/application.h"

void StartUp(TApplication& application) {
    application.SetTitle(QStringLiteral("Quarrow"));
    application.setWindowIcon(ApplicationIcon());
    application.CreateForm(Form1);
    application.CreateForm(Form2);
    application.CreateForm(Form3);
}
