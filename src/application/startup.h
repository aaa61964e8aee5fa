#pragma once

class TApplication;

// Sets the title and creates the three windows, hidden, in their fixed
// order: the address window first (it becomes the main window), then the
// progress window, then the about window.
void startUp(TApplication& application);
