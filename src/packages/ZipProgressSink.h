#pragma once

#include <QString>

class TZip;

// What the progress window of an extraction shows. A form implements it; its cancel button
// calls TZip::Cancel and hides the window. Positions run from 0 to Maximum.
class ZipProgressSink {
public:
    static constexpr int Maximum = 65535;

    virtual ~ZipProgressSink() = default;
    virtual void ShowProgress(TZip& zip) = 0;
    virtual void ShowFileName(const QString& name) = 0;
    virtual void ShowPosition(int position) = 0;
    virtual void HideProgress() = 0;
};
