/*
 * A maximum of 0 or less gives the range 0..1 at value 0, so the bar shows empty and still.
 */
#include "forms/ProgressBarRange.h"

#include <QProgressBar>

void SetProgressMaximum(QProgressBar& bar, int maximum) {
    if (maximum > 0) {
        bar.setRange(0, maximum);
    } else {
        bar.setRange(0, 1);
        bar.setValue(0);
    }
}
