// The status line, the message-box exchange and error reports, each through the host
// connection given to Init; without a connection each does nothing.
#pragma once

#include "host/interfaces.h"

#include <cstdint>

// Shows the text in the host's status line; the text is handed on as it is.
void ShowStatusLine(IAddInDefBase* connection, const WCHAR_T* text);

// Asks the host's message box to confirm the host's application version, then tells the
// answer ("OK" or "Cancel") with an alert. Nothing happens below capability level 1, or when
// the host offers no message box, no platform information or no record of it.
void ExchangeMessageBox(IAddInDefBase* connection, int32_t capabilities);

// Files an error report: code 1004, source "AddInNative", with the description and result
// code given. The texts passed are the component's own copies.
void FileErrorReport(IAddInDefBase* connection, const WCHAR_T* description, int32_t resultCode);
