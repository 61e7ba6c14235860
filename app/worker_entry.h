// The installation worker's entry point. The progress window starts one worker
// thread, which calls this with the window, and the worker runs the whole
// installation (or removal) over the window's installation state. It ends by
// publishing the result (publishResult: 1, 2 or a negative code) and touches
// nothing of the state afterwards. It may show modal windows of its own with
// the progress window as owner; everything else it hands to the window through
// the state (texts with setStatus/setProgressText, the bars, the result).
#pragma once

class CSetupDlg;

void runInstallationWorker(CSetupDlg& dialog);
