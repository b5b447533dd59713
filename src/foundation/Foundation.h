#pragma once

// Creates the process-wide objects (InstallParams, AppMessageBox) and applies the user's
// regional settings; call once at the start of every program, after QCoreApplication.
void InitFoundation();
void DoneFoundation();
