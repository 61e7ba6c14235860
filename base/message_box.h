// Message boxes of the setup: the text as given (narrow, ANSI code page) and
// the application's name as caption, the name of the running executable
// without its extension (the catalogue has no title of its own).
#pragma once

#include <windows.h>

#include <string>

std::string applicationName();

// MessageBox with the owner and style; returns the button pressed.
int showMessage(HWND owner, const std::string& text, UINT style);
