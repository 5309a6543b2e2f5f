#pragma once
// The pictures the screenshot program can take, and what they share. Each
// takes its output (a file or a folder) and answers with an exit status.
#include <QString>

class QWidget;

namespace shots {

// The whole screen (the virtual X server's), as a PNG file.
int grabScreen(const QString& png);
// The COM port dialog, its opened port list and the progress dialog, into a folder.
int dialogs(const QString& folder);
// The main window on Process Data with continuous update running, as a PNG file.
int processData(const QString& png);
// The main window on Output Setup in factory mode, one picture per tab, into a folder.
int outputSetup(const QString& folder);

// The trend window after some seconds of readings, as a PNG file.
int trend(const QString& png);
// The confirmation of "Load Configuration..." listing two changed settings, as a PNG file.
int loadConfiguration(const QString& png);

// The station host's window before, during and after a run of the configured
// station, and its question and override dialogs, into a folder.
int station(const QString& folder);

// Lets the window system map and paint the windows.
void settle(int ms);
// Saves a picture of `window`; false (said on standard error) when it cannot.
bool save(QWidget& window, const QString& path);
// Makes `folder`; false (said) when it cannot.
bool makeFolder(const QString& folder);

} // namespace shots
