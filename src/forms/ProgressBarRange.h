#pragma once

class QProgressBar;

// Sets a bar to run from 0 to maximum. A maximum of 0 (nothing to count, or a length not
// known) gives an empty bar that stands still: Qt would show its range 0..0 as a busy
// indicator that keeps moving after the work has ended.
void SetProgressMaximum(QProgressBar& bar, int maximum);
