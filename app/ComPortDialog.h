#pragma once
// The link's default way to ask for a COM port: the modal COM port dialog,
// parented to the active window when there is one. Without a QApplication (a
// headless tool, a test) there is nobody to ask and the choice counts as cancelled.

// True with `port` set when the operator confirmed a port.
bool showComPortDialog(int& port);
